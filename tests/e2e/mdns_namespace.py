"""A private mDNS responder for end-to-end tests of the program's LAN
announcements, kept entirely inside a network namespace made by the test.

`MdnsNamespace(namespace)` runs, inside an existing network namespace and a
private mount namespace of its own:

* a dbus-daemon with a system-bus-like policy (only root may own
  org.freedesktop.Avahi, anyone may call it), listening on a unix socket in a
  temporary folder, and
* avahi-daemon talking to that bus, with a tmpfs over /run/avahi-daemon (its
  pid file and socket) and an empty tmpfs over /etc/avahi/services (so no
  static service of this machine is announced).

Nothing is started in the machine's own network namespace and no host
interface is touched; the machine's own D-Bus and avahi-daemon (if any) are
never contacted by anything started through the fixture.

The namespace
-------------
avahi-daemon only uses an interface that is UP, not loopback, has the
MULTICAST flag and carries an IPv4 address (with use-ipv6=no).  A `dummy`
interface with `multicast on` would do, but the `dummy` driver is often not
available (no kernel module in containers), so `create_namespace()` uses a
veth pair whose two ends both live in the new namespace: `mdns0`
(10.213.0.1/24, the one avahi uses) and its peer `mdns0p` (UP, no IPv4
address, so avahi ignores it).  Both ends are created directly inside the
namespace and never appear in the host's.  Multicast sent by the daemon is
looped back to itself, so services published by one client of the daemon are
browsable by every other client of the same daemon.

    with namespace() as ns, MdnsNamespace(ns) as mdns:
        publisher = mdns.popen(["avahi-publish", "-s", "X", "_http._tcp", "80"])
        [service] = mdns.wait_for_service("_http._tcp", "X")

Talking to the daemon
---------------------
A client of libavahi-client (the program, avahi-browse, avahi-publish) only
talks to avahi-daemon over D-Bus, so it needs nothing but
DBUS_SYSTEM_BUS_ADDRESS from `mdns.env`: it does not need the private mount
namespace, nor even the network namespace (the bus socket is a path on the
shared file system).  It should still run inside the network namespace
(`mdns.run` / `mdns.popen` do that), because the interface indexes the daemon
reports are only meaningful there: avahi-browse run outside prints the host's
interface name that happens to have the same index.

When no daemon answers, every libavahi-client client fails at
avahi_client_new() with AVAHI_ERR_NO_DAEMON (-26, "Daemon not running"),
whether the bus is up without avahi-daemon, the bus socket is missing, or
DBUS_SYSTEM_BUS_ADDRESS is unset on a machine without a system bus; even with
AVAHI_CLIENT_NO_FAIL when there is no bus at all.  avahi-browse and
avahi-publish then print "Failed to create client object: Daemon not running"
on stderr and exit with status 1 (avahi-browse -f waits for the daemon
instead).  With AVAHI_CLIENT_NO_FAIL and the bus up, avahi_client_new()
succeeds in AVAHI_CLIENT_CONNECTING and moves to S_REGISTERING, then
S_RUNNING once the daemon starts (`start_avahi`).  A running client whose
daemon stops (`stop_avahi`) gets AVAHI_CLIENT_FAILURE with
AVAHI_ERR_DISCONNECTED (-23, "Daemon connection failed") and has to be freed
and created again to see a new daemon.

For the program under test, `mdns.launcher(binary)` writes a script that can
stand in for the binary (e.g. harness.Program(binary=...)): it runs the
binary inside the namespaces with the private bus address set.

Cleanup
-------
Leaving the `with` block (normally or through an exception, including a
failed start) stops every process the fixture started (SIGTERM, then SIGKILL
after a bounded wait) and removes the temporary folder.  The daemons also get
SIGKILL if the test process dies without cleaning up (parent-death signal, so
start the fixture from a thread that outlives it, such as the main thread),
and the process holding the mount namespace exits when its stdin pipe closes.
Every wait in this file is bounded in time.

Needs root, `ip`, `nsenter`, `setpriv` and `unshare` (util-linux),
dbus-daemon, avahi-daemon and avahi-utils.
"""
import collections
import contextlib
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

# READY_WITHIN: the ceiling for a daemon to be ready and for an announcement to be seen or withdrawn.
from harness import READY_WITHIN, namespace_name

AVAHI_RUN_DIR = "/run/avahi-daemon"
AVAHI_SERVICES_DIR = "/etc/avahi/services"
DEFAULT_INTERFACE = "mdns0"
DEFAULT_ADDRESS = "10.213.0.1/24"
NO_DAEMON_MESSAGE = "Failed to create client object: Daemon not running"


class MdnsError(RuntimeError):
    """The private responder could not be started or asked something."""


# One resolved service, as avahi-browse -rpkt prints it on a "=" line, with
# name, type, domain and host unescaped, port as an int and txt as a list of
# strings ("key=value").
Resolved = collections.namedtuple(
    "Resolved", "interface protocol name type domain host address port txt")


def _ip(*args, timeout=10):
    subprocess.run(["ip", *args], check=True, timeout=timeout,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def create_namespace(name, interface=DEFAULT_INTERFACE, address=DEFAULT_ADDRESS):
    """Creates network namespace `name` with lo up and a veth pair living
    entirely inside it: `interface` (UP, multicast, IPv4 `address`) and its
    peer `interface`+"p" (UP, no address).  Never touches the host's
    interfaces.  Removes the namespace again if a step fails."""
    _ip("netns", "add", name)
    try:
        _ip("-n", name, "link", "set", "lo", "up")
        _ip("-n", name, "link", "add", interface, "type", "veth",
            "peer", "name", interface + "p")
        _ip("-n", name, "link", "set", interface, "multicast", "on", "up")
        _ip("-n", name, "link", "set", interface + "p", "up")
        _ip("-n", name, "addr", "add", address, "dev", interface)
    except BaseException:
        delete_namespace(name)
        raise


def delete_namespace(name):
    """Deletes network namespace `name` (its veth pair goes with it).  Any
    process still inside keeps the namespace alive until it exits."""
    subprocess.run(["ip", "netns", "del", name], timeout=10,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


@contextlib.contextmanager
def namespace(prefix="tessaline-mdns", interface=DEFAULT_INTERFACE,
              address=DEFAULT_ADDRESS):
    """A fresh network namespace (see create_namespace) named after `prefix`
    and this test run (harness.namespace_name), deleted on exit; yields its
    name."""
    name = namespace_name(prefix)
    create_namespace(name, interface, address)
    try:
        yield name
    finally:
        delete_namespace(name)


def unescape_label(text):
    """Undoes avahi's label escaping: "\\DDD" (a decimal byte) and "\\c"."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        digits = text[i + 1:i + 4]
        if c == "\\" and len(digits) == 3 and digits.isdigit():
            out.append(int(digits))
            i += 4
        elif c == "\\" and i + 1 < len(text):
            out += text[i + 1].encode()
            i += 2
        else:
            out += c.encode()
            i += 1
    return out.decode("utf-8", "replace")


def parse_txt(text):
    """Splits avahi-browse's TXT field ('"a=b" "c"') into ["a=b", "c"],
    undoing the backslash escapes of '"', '\\' and "\\DDD" bytes."""
    items = []
    i = 0
    while i < len(text):
        if text[i] != '"':
            i += 1
            continue
        i += 1
        item = bytearray()
        while i < len(text) and text[i] != '"':
            digits = text[i + 1:i + 4]
            if text[i] == "\\" and len(digits) == 3 and digits.isdigit():
                item.append(int(digits))
                i += 4
            elif text[i] == "\\" and i + 1 < len(text):
                item += text[i + 1].encode()
                i += 2
            else:
                item += text[i].encode()
                i += 1
        items.append(item.decode("utf-8", "replace"))
        i += 1
    return items


def parse_browse(output):
    """The "=" (resolved) lines of `avahi-browse -rpkt` output as Resolved."""
    found = []
    for line in output.splitlines():
        if not line.startswith("=;"):
            continue
        fields = line.split(";", 9)
        if len(fields) != 10:
            continue
        _, interface, protocol, name, stype, domain, host, address, port, txt = fields
        found.append(Resolved(interface, protocol, unescape_label(name),
                              unescape_label(stype), unescape_label(domain),
                              unescape_label(host), address, int(port),
                              parse_txt(txt)))
    return found


class _Daemon:
    """A process started by the fixture whose stderr is collected line by line."""

    def __init__(self, name, process):
        self.name = name
        self.process = process
        self.lines = []
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.process.stderr:
            with self._lock:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def log(self):
        with self._lock:
            return list(self.lines)

    def stop(self, timeout=5):
        _stop_process(self.process, timeout)
        self._reader.join(timeout=2)


def _stop_process(process, timeout=5):
    """SIGTERM, then SIGKILL if still alive after `timeout` seconds; reaps it."""
    if process.poll() is None:
        with contextlib.suppress(ProcessLookupError):
            process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            with contextlib.suppress(ProcessLookupError):
                process.kill()
            process.wait(timeout=5)
    for stream in (process.stdin, process.stdout, process.stderr):
        if stream:
            with contextlib.suppress(OSError):
                stream.close()


def _read_line(stream, timeout):
    """One line from a pipe, or None after `timeout` seconds or at EOF."""
    deadline = time.monotonic() + timeout
    data = b""
    fd = stream.fileno()
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return None
        chunk = os.read(fd, 1)
        if not chunk:
            return None
        data += chunk
    return data.decode("utf-8", "replace").strip()


class MdnsNamespace:
    """A private D-Bus system bus and avahi-daemon inside network namespace
    `namespace` (which must already exist, see create_namespace) and a
    private mount namespace.  Use as a context manager.

    Attributes once entered:
      env          os.environ plus DBUS_SYSTEM_BUS_ADDRESS of the private bus
      bus_address  that address ("unix:path=/tmp/.../system_bus_socket")
      directory    the temporary folder holding the configs and the socket
      holder_pid   pid of the process whose network and mount namespaces
                   every command joins
    Methods: command, popen, run, launcher, browse, wait_for_service,
    wait_for_no_service, stop_avahi, start_avahi, avahi_running, avahi_log.
    """

    def __init__(self, namespace, interfaces=(DEFAULT_INTERFACE,),
                 host_name="tessaline-test", start_timeout=READY_WITHIN):
        self.namespace = namespace
        self.interfaces = tuple(interfaces)
        self.host_name = host_name
        self.start_timeout = start_timeout
        self.directory = None
        self.env = None
        self.bus_address = None
        self.holder_pid = None
        self._holder = None
        self._bus = None
        self._avahi = None
        self._children = []

    # ---- lifetime -------------------------------------------------------

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self._cleanup()
            raise
        return self

    def __exit__(self, *exc):
        self._cleanup()
        return False

    def _start(self):
        if not os.path.exists(f"/run/netns/{self.namespace}"):
            raise MdnsError(f"no network namespace {self.namespace!r}; "
                            "create it first (create_namespace)")
        self.directory = tempfile.mkdtemp(prefix="mdns-")
        os.chmod(self.directory, 0o755)
        socket_path = os.path.join(self.directory, "system_bus_socket")
        self.bus_address = f"unix:path={socket_path}"
        self.env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.bus_address)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self._write_configs(socket_path)
        self._start_holder()
        self._start_bus(socket_path)
        self.start_avahi()

    def _write_configs(self, socket_path):
        with open(os.path.join(self.directory, "bus.conf"), "w") as f:
            f.write(_BUS_CONFIG.format(socket=socket_path))
        with open(os.path.join(self.directory, "avahi-daemon.conf"), "w") as f:
            f.write(_AVAHI_CONFIG.format(host_name=self.host_name,
                                         interfaces=",".join(self.interfaces)))

    def _start_holder(self):
        # The mount point must exist in the shared file system before a tmpfs
        # can cover it in the private mount namespace; an empty folder is all
        # that is ever left behind (the same one the installed daemon uses).
        os.makedirs(AVAHI_RUN_DIR, mode=0o755, exist_ok=True)
        script = (
            "set -e\n"
            f"mount -t tmpfs -o mode=0755,size=1m mdns-run {AVAHI_RUN_DIR}\n"
            f"if [ -d {AVAHI_SERVICES_DIR} ]; then\n"
            f"  mount -t tmpfs -o mode=0755,size=1m mdns-services {AVAHI_SERVICES_DIR}\n"
            "fi\n"
            "echo ready\n"
            # Holds the namespaces until the fixture closes this pipe (or dies).
            "exec cat >/dev/null\n")
        # `ip netns exec` joins the network namespace and makes a new mount
        # namespace whose mounts never propagate back; `unshare --propagation
        # private` makes that explicit.
        self._holder = subprocess.Popen(
            ["ip", "netns", "exec", self.namespace,
             "unshare", "--mount", "--propagation", "private", "--",
             "sh", "-c", script],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = _read_line(self._holder.stdout, READY_WITHIN)
        if line != "ready":
            _stop_process(self._holder, 2)
            err = self._holder.stderr.read().decode("utf-8", "replace") if self._holder.stderr else ""
            raise MdnsError(f"could not prepare the mount namespace: {line!r} {err.strip()}")
        # `ip`, `unshare` and the shell exec, so the Popen's pid is the
        # process in the namespaces; make sure before anything joins them.
        self.holder_pid = self._holder.pid
        for kind in ("net", "mnt"):
            if os.readlink(f"/proc/{self.holder_pid}/ns/{kind}") == os.readlink(f"/proc/self/ns/{kind}"):
                raise MdnsError(f"holder process is in this process's {kind} namespace")

    def _start_bus(self, socket_path):
        process = self._spawn_daemon([
            "dbus-daemon", f"--config-file={self.directory}/bus.conf",
            "--nofork", "--nopidfile", "--print-address=1"], stdout=subprocess.PIPE)
        self._bus = _Daemon("dbus-daemon", process)
        line = _read_line(process.stdout, READY_WITHIN)
        if not line or not line.startswith(self.bus_address) or not os.path.exists(socket_path):
            raise MdnsError(f"dbus-daemon did not start: {line!r} {self._bus.log()}")

    def _spawn_daemon(self, args, stdout=subprocess.DEVNULL):
        # setpriv sets the parent-death signal, then nsenter joins the holder's
        # namespaces; both exec, so the daemon keeps the Popen's pid.
        return subprocess.Popen(
            ["setpriv", "--pdeathsig", "KILL", "--",
             *self.command(args, cwd=self.directory)],
            cwd=self.directory, env=self.env, stdin=subprocess.DEVNULL,
            stdout=stdout, stderr=subprocess.PIPE)

    def start_avahi(self):
        """Starts avahi-daemon (again) and waits until it serves the bus and
        uses at least one of the allowed interfaces."""
        if self.avahi_running():
            return
        # A pid file left by a killed daemon would stop the new one.
        with contextlib.suppress(FileNotFoundError):
            os.unlink(f"/proc/{self.holder_pid}/root{AVAHI_RUN_DIR}/pid")
        process = self._spawn_daemon([
            "avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits",
            "--no-proc-title", "-f", f"{self.directory}/avahi-daemon.conf"])
        self._avahi = _Daemon("avahi-daemon", process)
        deadline = time.monotonic() + self.start_timeout
        wanted = tuple(f"New relevant interface {name}.IPv4" for name in self.interfaces)
        while time.monotonic() < deadline:
            log = self._avahi.log()
            ready = any(line.startswith("Server startup complete") for line in log)
            used = any(line.startswith(wanted) for line in log)
            if ready and used:
                return
            if ready:
                # Interfaces are enumerated before startup completes, so give
                # up soon when none of the allowed ones is usable.
                deadline = min(deadline, time.monotonic() + 2)
            if process.poll() is not None:
                break
            time.sleep(0.05)
        log = "\n".join(self._avahi.log())
        self._avahi.stop(2)
        self._avahi = None
        raise MdnsError(f"avahi-daemon did not become ready on {self.interfaces} "
                        f"(needs an UP, multicast interface with an IPv4 address):\n{log}")

    def stop_avahi(self, timeout=5):
        """Stops avahi-daemon, leaving the bus up (clients then fail with
        "Daemon not running")."""
        if self._avahi:
            self._avahi.stop(timeout)
            self._avahi = None

    def avahi_running(self):
        return bool(self._avahi and self._avahi.process.poll() is None)

    def avahi_log(self):
        """What avahi-daemon printed so far (its log goes to stderr)."""
        return self._avahi.log() if self._avahi else []

    def _cleanup(self):
        for process in reversed(self._children):
            with contextlib.suppress(Exception):
                _stop_process(process, 3)
        self._children = []
        with contextlib.suppress(Exception):
            self.stop_avahi()
        if self._bus:
            with contextlib.suppress(Exception):
                self._bus.stop()
            self._bus = None
        if self._holder:
            with contextlib.suppress(Exception):
                self._holder.stdin.close()
                self._holder.wait(timeout=3)
            with contextlib.suppress(Exception):
                _stop_process(self._holder, 2)
            self._holder = None
        if self.directory:
            shutil.rmtree(self.directory, ignore_errors=True)
            self.directory = None

    # ---- running commands in the namespace ------------------------------

    def command(self, args, cwd=None):
        """`args` prefixed so that they run in the fixture's network and mount
        namespaces (pass env=self.env for the bus)."""
        if self.holder_pid is None:
            raise MdnsError("the fixture is not running")
        wd = os.path.abspath(cwd or os.getcwd())
        return ["nsenter", f"--target={self.holder_pid}", "--net", "--mount",
                f"--wd={wd}", "--", *args]

    def launcher(self, binary, name="in-mdns-namespace"):
        """Writes an executable script that runs `binary` with its arguments in
        the fixture's namespaces, in the caller's working folder, with the
        private bus address set whatever environment it is given (e.g. for
        harness.Program(binary=...)).  Every program in the chain execs, so
        the script's pid is the program's.  Returns the script's path."""
        path = os.path.join(self.directory, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n"
                    f"DBUS_SYSTEM_BUS_ADDRESS='{self.bus_address}'\n"
                    "export DBUS_SYSTEM_BUS_ADDRESS\n"
                    f"exec nsenter --target={self.holder_pid} --net --mount"
                    f" --wd=. -- '{binary}' \"$@\"\n")
        os.chmod(path, 0o755)
        return path

    def popen(self, args, env=None, cwd=None, **kw):
        """subprocess.Popen of `args` inside the namespaces, with the private
        bus in its environment (extra `env` entries are added to self.env).
        The process is stopped on exit if still running."""
        process = subprocess.Popen(self.command(args, cwd), cwd=cwd,
                                   env=dict(self.env, **(env or {})), **kw)
        self._children.append(process)
        return process

    def run(self, args, env=None, cwd=None, timeout=30, **kw):
        """subprocess.run of `args` inside the namespaces, with the private
        bus in its environment; `timeout` is mandatory and bounded."""
        return subprocess.run(self.command(args, cwd), cwd=cwd,
                              env=dict(self.env, **(env or {})),
                              timeout=timeout, **kw)

    # ---- browsing -------------------------------------------------------

    def browse(self, service_type, timeout=READY_WITHIN):
        """Resolved services of `service_type` as avahi-browse -rpkt reports
        them right now (it exits after "all for now" and the resolutions).
        Raises MdnsError if avahi-browse fails (e.g. "Daemon not running")."""
        result = self.run(["avahi-browse", "-r", "-p", "-k", "-t", service_type],
                          timeout=timeout, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            raise MdnsError(f"avahi-browse exited {result.returncode}: "
                            f"{result.stderr.strip()}")
        return parse_browse(result.stdout)

    def wait_for_service(self, service_type, name, timeout=READY_WITHIN):
        """Polls browse() until a service called `name` is resolved; returns
        its Resolved records (one per interface/protocol)."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            found = [s for s in self.browse(service_type, timeout=max(left, 5))
                     if s.name == name]
            if found:
                return found
            if time.monotonic() >= deadline:
                raise MdnsError(f"{name!r} ({service_type}) not announced "
                                f"within {timeout} s")
            time.sleep(0.2)

    def wait_for_no_service(self, service_type, name, timeout=READY_WITHIN):
        """Polls browse() until no service called `name` is resolved."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if not any(s.name == name for s in self.browse(service_type, timeout=max(left, 5))):
                return
            if time.monotonic() >= deadline:
                raise MdnsError(f"{name!r} ({service_type}) still announced "
                                f"after {timeout} s")
            time.sleep(0.2)


_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
    <deny send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus" send_member="UpdateActivationEnvironment"/>
    <allow send_destination="org.freedesktop.Avahi"/>
    <allow receive_sender="org.freedesktop.Avahi"/>
    <allow send_destination="org.fedoraproject.FirewallD1"/>
    <allow receive_sender="org.fedoraproject.FirewallD1"/>
  </policy>
  <policy user="root">
    <allow own="org.freedesktop.Avahi"/>
    <!-- tests/e2e/fake_firewalld.py answers as the firewall service does -->
    <allow own="org.fedoraproject.FirewallD1"/>
  </policy>
</busconfig>
"""

_AVAHI_CONFIG = """[server]
host-name={host_name}
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces={interfaces}
enable-dbus=yes
disallow-other-stacks=no
ratelimit-interval-usec=1000000
ratelimit-burst=1000

[wide-area]
enable-wide-area=no

[publish]
publish-addresses=yes
publish-hinfo=no
publish-workstation=no
publish-domain=no
publish-aaaa-on-ipv4=no
publish-a-on-ipv6=no

[reflector]
enable-reflector=no

[rlimits]
"""


def _self_test():
    """Publishes a service with avahi-publish, finds it, withdraws it, then
    checks what clients report once the daemon is gone."""
    name = "Tessaline on test"
    with namespace() as ns, MdnsNamespace(ns) as mdns:
        publisher = mdns.popen(["avahi-publish", "-s", name, "_http._tcp", "8080", "path=/"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        found = mdns.wait_for_service("_http._tcp", name)
        service = found[0]
        assert service.port == 8080, service
        assert service.txt == ["path=/"], service
        assert service.type == "_http._tcp" and service.domain == "local", service
        assert service.interface == DEFAULT_INTERFACE and service.protocol == "IPv4", service
        assert service.address == DEFAULT_ADDRESS.split("/")[0], service
        assert service.host == "tessaline-test.local", service
        assert mdns.browse("_ftp._tcp") == []
        print("found:", service)

        _stop_process(publisher, 5)
        mdns.wait_for_no_service("_http._tcp", name)
        print("withdrawn after the publisher stopped")

        mdns.stop_avahi()
        result = mdns.run(["avahi-browse", "-rpkt", "_http._tcp"], timeout=15,
                          capture_output=True, text=True)
        assert result.returncode == 1, result
        assert result.stderr.strip() == NO_DAEMON_MESSAGE, result
        print("without avahi-daemon:", result.returncode, result.stderr.strip())
        try:
            mdns.browse("_http._tcp")
            raise AssertionError("browse() without a daemon should fail")
        except MdnsError as error:
            assert "Daemon not running" in str(error), error

        mdns.start_avahi()
        assert mdns.browse("_http._tcp") == []
        print("daemon restarted")
        holder = mdns.holder_pid
        directory = mdns.directory
    assert not os.path.exists(directory), directory
    assert not os.path.exists(f"/proc/{holder}") or _is_zombie(holder), holder
    assert not os.path.exists(f"/run/netns/{ns}"), ns
    print("self-test passed")


def _is_zombie(pid):
    with contextlib.suppress(OSError):
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    return True


if __name__ == "__main__":
    if os.geteuid() != 0:
        sys.exit("needs root (network and mount namespaces)")
    _self_test()
