"""Starts the real program for end-to-end tests and reads what it prints."""
import base64
import hashlib
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import uuid

BINARY = os.environ.get("TESSALINE_BINARY", "")
PASSWORD = "Ab3x"
# How long a program may take to be ready (to print that its servers started, to stop): a ceiling
# that costs nothing when it is quick, and wide enough for a sanitizer build on a machine whose
# every core is busy with tests beside it.
READY_WITHIN = 60


# Carried by the name of every network namespace a test makes: tests/contained.py, which runs the
# test and sets it, deletes the namespaces with its tag that the test left.
RUN_TAG = os.environ.get("TESSALINE_RUN_TAG") or f"p{os.getpid()}"


def namespace_name(prefix="tessaline"):
    """A name for a new network namespace of this test."""
    return f"{prefix}-{RUN_TAG}-{uuid.uuid4().hex[:8]}"


def can_make_namespaces():
    """Whether this run may make network namespaces of its own (root, iproute2)."""
    if os.geteuid() != 0 or not shutil.which("ip"):
        return False
    name = namespace_name("tessaline-probe")
    made = subprocess.run(["ip", "netns", "add", name], capture_output=True).returncode == 0
    if made:
        subprocess.run(["ip", "netns", "delete", name], capture_output=True)
    return made


def _ephemeral_ports():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = map(int, f.read().split())
            return range(low, high + 1)
    except (OSError, ValueError):
        return range(32768, 61000)


def free_port():
    """A port free now, outside the range the system hands out for port 0 and for client sockets:
    a program started on it later cannot find it taken meanwhile by another test's program (which
    would then take it for a leftover copy of itself holding its port, and end it)."""
    ephemeral = _ephemeral_ports()
    rng = random.Random()
    for _ in range(200):
        port = rng.randrange(10000, 65536)
        if port in ephemeral:
            continue
        with socket.socket() as probe:
            try:
                probe.bind(("0.0.0.0", port))
                return port
            except OSError:
                continue
    with socket.socket() as probe:
        probe.bind(("0.0.0.0", 0))
        return probe.getsockname()[1]


def rss_kib(pid):
    """A process's resident memory now, in KiB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


class PeakRss:
    """Samples a process's resident memory every 50 ms while the `with` block runs;
    `growth_kib` is then its peak above what it was at the start."""

    def __init__(self, pid):
        self.pid = pid
        self.growth_kib = 0

    def __enter__(self):
        self._baseline = self._peak = rss_kib(self.pid)
        self._done = threading.Event()
        self._sampler = threading.Thread(target=self._sample)
        self._sampler.start()
        return self

    def _sample(self):
        while not self._done.wait(0.05):
            self._peak = max(self._peak, rss_kib(self.pid))

    def __exit__(self, *exc):
        self._done.set()
        self._sampler.join()
        self.growth_kib = self._peak - self._baseline


def basic(user, password):
    return "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


def tree_digest(root):
    """Every path under root with the SHA-256 of each file, links as their target."""
    tree = {}
    for directory, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(directory, name)
            key = os.path.relpath(path, root)
            if os.path.islink(path):
                tree[key] = "link:" + os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    tree[key] = hashlib.sha256(f.read()).hexdigest()
            else:
                tree[key] = "dir"
    return tree


def small_disk_launcher(base, folder, size, test):
    """A launcher that runs the program in a mount namespace of its own, with a tmpfs of `size`
    (as mount takes it: "8m", "400k") mounted on `folder`. Skips the test where no namespace can
    be made. The program sees the tmpfs at /proc/<pid>/root<folder>."""
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"], capture_output=True)
    if probe.returncode != 0:
        test.skipTest("cannot make a mount namespace here: " + probe.stderr.decode().strip())
    wrapper = os.path.join(base, "in-small-disk")
    with open(wrapper, "w") as f:
        f.write(f"#!/bin/sh\nmount -t tmpfs -o size={size} tessaline-test \"{folder}\" || exit 1\n"
                f"exec \"{BINARY}\" \"$@\"\n")
    os.chmod(wrapper, 0o755)
    launcher = os.path.join(base, "launch")
    with open(launcher, "w") as f:
        f.write(f"#!/bin/sh\nexec unshare --mount --propagation private \"{wrapper}\" \"$@\"\n")
    os.chmod(launcher, 0o755)
    return launcher


class Program:
    """The program (headless, or with its window when `window` is set and a display is there) on a
    free HTTP port, with its own HOME and settings."""

    def __init__(self, folder, *extra_args, password=PASSWORD, binary=None, cwd=None, env=None, ftp_port=None,
                 window=False):
        self.home = tempfile.mkdtemp(prefix="tessaline-home-")
        # Each program has its own runtime folder, so instances of parallel tests never meet.
        self.runtime = os.path.join(self.home, "runtime")
        os.mkdir(self.runtime, 0o700)
        environment = dict(os.environ)
        environment.update({"HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"), "XDG_RUNTIME_DIR": self.runtime})
        environment.pop("TESSALINE_PASSWORD", None)
        if password is not None:
            environment["TESSALINE_PASSWORD"] = password
        environment.update(env or {})
        self.ftp_port = ftp_port or free_port()
        mode = [] if window else ["--headless"]
        args = [binary or BINARY, *mode, "--http-port", "0", "--ftp-port", str(self.ftp_port), *extra_args]
        if folder is not None:
            args.append(folder)
        self.lines = []
        self._eof = False
        self._changed = threading.Condition()
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        cwd=cwd or self.home, env=environment)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.port = None

    def _read(self):
        for raw in self.process.stdout:
            with self._changed:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self._changed.notify_all()
        with self._changed:
            self._eof = True
            self._changed.notify_all()

    def wait_for(self, pattern, timeout=READY_WITHIN, start=0):
        """Waits for a printed line matching the regular expression; returns its match."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for line in self.lines[start:]:
                    found = regex.search(line)
                    if found:
                        return found
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self._eof:
                    raise AssertionError(f"no line matching {pattern!r}; output:\n" + "\n".join(self.lines))
                self._changed.wait(min(remaining, 0.2))

    def _wait_ready(self, pattern):
        """wait_for(pattern); a program that never gets there is stopped before the failure is
        told, with all it printed until it ended."""
        try:
            return self.wait_for(pattern, timeout=READY_WITHIN)
        except AssertionError:
            try:
                self.stop()
            except subprocess.TimeoutExpired:
                pass
            raise AssertionError(f"no line matching {pattern!r}; the program was stopped; output:\n" +
                                 "\n".join(self.lines)) from None

    def wait_started(self):
        found = self._wait_ready(r"HTTP Server started on [\d.]+:(\d+)|Server start failed: (.*)")
        self.start_line = found.group(0)
        if found.group(2) is not None:
            if "Could not determine local IP address" in found.group(2):
                self.stop()
                raise unittest.SkipTest("this machine has no LAN IPv4 address, so the program cannot start")
            self.stop()
            raise AssertionError("start failed: " + found.group(0))
        self.port = int(found.group(1))
        return self

    def wait_ftp_ready(self):
        self._wait_ready(r"\] info Username: |FTP Server error: ")
        return self

    def launch_again(self, *args, timeout=READY_WITHIN):
        """A second launch in the same user session; returns its completed process."""
        env = dict(os.environ, HOME=self.home, XDG_RUNTIME_DIR=self.runtime,
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"), TESSALINE_PASSWORD=PASSWORD)
        return subprocess.run([BINARY, *args], capture_output=True, text=True, env=env, timeout=timeout)

    def log_messages(self):
        """The activity-log entries printed so far, as (level, message)."""
        with self._changed:
            lines = list(self.lines)
        entries = []
        for line in lines:
            found = re.match(r"\[\d\d:\d\d:\d\d\] (info|success|error) (.*)$", line)
            if found:
                entries.append((found.group(1), found.group(2)))
        return entries

    def stop(self, sig=signal.SIGTERM, timeout=READY_WITHIN):
        """Ends the program with `sig` (SIGKILL after `timeout` seconds, then raises); returns its
        exit code."""
        try:
            if self.process.poll() is None:
                self.process.send_signal(sig)
            try:
                return self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                raise
        finally:
            # Its output read to the end (unless a child of it still holds the pipe), the pipe closes.
            self._reader.join(5)
            if not self._reader.is_alive():
                self.process.stdout.close()
            shutil.rmtree(self.home, ignore_errors=True)

    def __enter__(self):
        return self.wait_started()

    def __exit__(self, *exc):
        self.stop()
