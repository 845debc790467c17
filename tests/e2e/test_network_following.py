"""The program while the network under it changes, and its announcement on the local network: run
as root inside network namespaces made here (veth pairs of their own), with a private system bus
and avahi-daemon for the mDNS cases."""
import contextlib
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
import uuid

from harness import PASSWORD, BINARY, Program, basic, can_make_namespaces, namespace_name
from mdns_namespace import MdnsNamespace, namespace as mdns_namespace


def ip(namespace, *args):
    subprocess.run(["ip", "-n", namespace, *args], check=True, capture_output=True, timeout=10)


def launcher(directory, lines):
    """An executable script that execs the program the way `lines` say (same pid, so signals reach it)."""
    path = os.path.join(directory, f"launch-{uuid.uuid4().hex[:6]}")
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + "\n".join(lines) + "\n")
    os.chmod(path, 0o755)
    return path


@unittest.skipUnless(can_make_namespaces(), "network namespaces cannot be made here (needs root and iproute2)")
class FollowingTheNetwork(unittest.TestCase):
    def setUp(self):
        self.ns = namespace_name()
        subprocess.run(["ip", "netns", "add", self.ns], check=True)
        self.addCleanup(subprocess.run, ["ip", "netns", "delete", self.ns])
        ip(self.ns, "link", "set", "lo", "up")
        for card, peer in (("lan0", "lan0p"), ("lan2", "lan2p")):
            ip(self.ns, "link", "add", card, "type", "veth", "peer", "name", peer)
            ip(self.ns, "link", "set", card, "up")
            ip(self.ns, "link", "set", peer, "up")
        ip(self.ns, "addr", "add", "192.0.2.10/24", "dev", "lan0")
        ip(self.ns, "route", "add", "default", "via", "192.0.2.1", "dev", "lan0")
        self.folder = tempfile.mkdtemp(prefix="tessaline-follow-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.share = os.path.join(self.folder, "share")
        os.mkdir(self.share)
        block = hashlib.sha256(b"tessaline").digest() * 2048  # 64 KiB
        with open(os.path.join(self.share, "big.bin"), "wb") as f:
            for _ in range(1024):  # 64 MiB
                f.write(block)
        self.big_digest = hashlib.sha256(block * 1024).hexdigest()

    def start(self):
        script = launcher(self.folder, [f"exec ip netns exec {self.ns} '{BINARY}' \"$@\""])
        program = Program(self.share, binary=script).wait_started().wait_ftp_ready()
        self.addCleanup(program.stop)
        return program

    def in_namespace(self, code, **kw):
        return subprocess.Popen(["ip", "netns", "exec", self.ns, sys.executable, "-c", code], **kw)

    def fetch_over_loopback(self, program):
        request = urllib.request.Request(f"http://127.0.0.1:{program.port}/api/list",
                                         headers={"Authorization": basic("user", PASSWORD)})
        code = (f"import urllib.request as u,time;t=time.monotonic();r=u.urlopen(u.Request({request.full_url!r},"
                f"headers={dict(request.header_items())!r}),timeout=10);r.read();print(r.status,time.monotonic()-t)")
        ran = self.in_namespace(code, stdout=subprocess.PIPE, text=True)
        out, _ = ran.communicate(timeout=30)
        return out.split()

    def test_links_follow_an_address_change_and_a_download_in_progress_completes(self):
        program = self.start()
        program.wait_for(r"^HTTP link: http://192\.0\.2\.10:")
        # A reader over EPSV on loopback that takes the first MiB, then waits for the go file: the
        # transfer is in progress through the changes below.
        go = os.path.join(self.folder, "go")
        download = self.in_namespace(
            "import ftplib,hashlib,os,time\n"
            f"f=ftplib.FTP();f.connect('127.0.0.1',{program.ftp_port},timeout=60);f.login('user','{PASSWORD}')\n"
            "f.sendcmd('TYPE I');h=hashlib.sha256();n=[0,0]\n"
            "def take(b):\n  h.update(b);n[0]+=len(b)\n"
            f"  if n[0]>=1<<20 and not n[1]:\n    n[1]=1;print('reading',flush=True);t=time.monotonic()\n"
            f"    while not os.path.exists({go!r}) and time.monotonic()-t<60: time.sleep(0.05)\n"
            "f.retrbinary('RETR big.bin',take,blocksize=65536);print(h.hexdigest());f.quit()",
            stdout=subprocess.PIPE, text=True)
        self.assertEqual(download.stdout.readline().strip(), "reading")
        mark = len(program.lines)
        # The laptop moves: a new address on another network, the old one goes.
        ip(self.ns, "addr", "add", "198.51.100.33/24", "dev", "lan0")
        ip(self.ns, "addr", "del", "192.0.2.10/24", "dev", "lan0")
        program.wait_for(r"\] info Network address changed: now 198\.51\.100\.33 \(lan0, Ethernet\)$", start=mark)
        program.wait_for(r"^HTTP link: http://198\.51\.100\.33:", start=mark)
        program.wait_for(r"^FTP link: ftp://user:\*\*\*\*@198\.51\.100\.33:", start=mark)
        self.assertIsNone(download.poll())
        open(go, "w").close()
        out, _ = download.communicate(timeout=120)
        self.assertEqual(out.strip(), self.big_digest)

        # No usable address: one error line, the servers keep serving; the links return with one.
        mark = len(program.lines)
        ip(self.ns, "addr", "del", "198.51.100.33/24", "dev", "lan0")
        program.wait_for(r"\] error No usable network address: ", start=mark)
        self.assertEqual(self.fetch_over_loopback(program)[0], "200")
        ip(self.ns, "addr", "add", "203.0.113.7/24", "dev", "lan2")
        program.wait_for(r"\] info Network address changed: now 203\.0\.113\.7 \(lan2, Ethernet\)$", start=mark)
        program.wait_for(r"^HTTP link: http://203\.0\.113\.7:", start=mark)
        errors = [m for level, m in program.log_messages() if level == "error"]
        self.assertEqual(len(errors), 1, errors)

    def test_addresses_that_flap_are_coalesced_and_the_program_answers(self):
        program = self.start()
        # 300 additions and removals of the links' own address within about a second.
        batch = os.path.join(self.folder, "flaps")
        with open(batch, "w") as f:
            for _ in range(300):
                f.write("addr add 192.0.2.99/24 dev lan2\naddr del 192.0.2.99/24 dev lan2\n"
                        "addr del 192.0.2.10/24 dev lan0\naddr add 192.0.2.10/24 dev lan0\n")
        flapping = subprocess.Popen(["ip", "-n", self.ns, "-batch", batch])
        answers = []
        while flapping.poll() is None and len(answers) < 20:
            answers.append(self.fetch_over_loopback(program))
        flapping.wait(60)
        self.assertTrue(answers and all(status == "200" and float(took) < 2 for status, took in answers), answers)
        # Settled: the links end on the address that stayed.
        ip(self.ns, "route", "replace", "default", "via", "192.0.2.1", "dev", "lan0")
        time.sleep(3)
        changes = [m for _, m in program.log_messages() if m.startswith(("Network address changed", "No usable network"))]
        self.assertLessEqual(len(changes), 12, changes)
        self.assertEqual(self.fetch_over_loopback(program)[0], "200")
        if changes:
            self.assertEqual(changes[-1], "Network address changed: now 192.0.2.10 (lan0, Ethernet)")

    def test_without_a_responder_one_line_says_so(self):
        program = self.start()
        program.wait_for(r"\] info Not announced on the local network: ")
        told = [m for _, m in program.log_messages() if m.startswith("Not announced")]
        self.assertEqual(told, ["Not announced on the local network: no mDNS responder runs here "
                                "(avahi-daemon is not running)"])


@unittest.skipUnless(can_make_namespaces() and shutil.which("avahi-daemon") and shutil.which("dbus-daemon")
                     and shutil.which("avahi-browse") and shutil.which("unshare"),
                     "needs root, network namespaces, avahi-daemon, avahi-utils and dbus-daemon")
class Announcement(unittest.TestCase):
    def test_both_services_are_announced_under_a_cleaned_name_and_withdrawn_at_stop(self):
        with contextlib.ExitStack() as stack:
            ns = stack.enter_context(mdns_namespace("tessaline-mdns"))
            mdns = stack.enter_context(MdnsNamespace(ns))
            folder = tempfile.mkdtemp(prefix="tessaline-mdns-")
            stack.callback(shutil.rmtree, folder, True)
            # A host name that is no DNS label, in a UTS namespace of the program's own.
            script = launcher(folder, [
                f"DBUS_SYSTEM_BUS_ADDRESS='{mdns.bus_address}'", "export DBUS_SYSTEM_BUS_ADDRESS",
                f"exec nsenter --target={mdns.holder_pid} --net --mount --wd=. -- unshare --uts {sys.executable} -c "
                "'import os,socket,sys; socket.sethostname(\"Kitchen_PC (2nd)\"); os.execv(sys.argv[1], sys.argv[1:])' "
                f"'{BINARY}' \"$@\""])
            program = Program(folder, binary=script).wait_started().wait_ftp_ready()
            stack.callback(program.stop)
            name = "Tessaline on Kitchen-PC-2nd"
            found = program.wait_for(r"\] info Announced on the local network as \"(.*)\": (.*)$")
            self.assertEqual(found.groups(), (name, f"http://{mdns.host_name}.local:{program.port}"))
            [http] = mdns.wait_for_service("_http._tcp", name)
            [ftp] = mdns.wait_for_service("_ftp._tcp", name)
            self.assertEqual((http.port, http.txt, http.host), (program.port, ["path=/"], f"{mdns.host_name}.local"))
            self.assertEqual(ftp.port, program.ftp_port)
            self.assertEqual(http.address, "10.213.0.1")

            # The responder restarts (an upgrade): the program says so and announces again.
            mark = len(program.lines)
            mdns.stop_avahi()
            program.wait_for(r"\] info Not announced on the local network: avahi-daemon stopped$", start=mark)
            mdns.start_avahi()
            program.wait_for(r"\] info Announced on the local network as ", start=mark)
            mdns.wait_for_service("_http._tcp", name)

            self.assertEqual(program.stop(), 0)
            mdns.wait_for_no_service("_http._tcp", name)
            mdns.wait_for_no_service("_ftp._tcp", name)


SYSTEM_PYTHON = "/usr/bin/python3"
FAKE_FIREWALLD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_firewalld.py")


def system_python_has_dbus():
    return os.path.exists(SYSTEM_PYTHON) and subprocess.run(
        [SYSTEM_PYTHON, "-c", "import dbus, dbus.mainloop.glib, gi.repository.GLib"], capture_output=True).returncode == 0


@unittest.skipUnless(can_make_namespaces() and shutil.which("dbus-daemon") and shutil.which("avahi-daemon")
                     and system_python_has_dbus(), "needs root, network namespaces, dbus-daemon and python3-dbus")
class FirewallCheck(unittest.TestCase):
    def test_closed_ports_are_said_with_the_command_and_a_hung_firewall_stays_quiet(self):
        with contextlib.ExitStack() as stack:
            ns = stack.enter_context(mdns_namespace("tessaline-fw"))
            mdns = stack.enter_context(MdnsNamespace(ns))
            folder = tempfile.mkdtemp(prefix="tessaline-fw-")
            stack.callback(shutil.rmtree, folder, True)
            state = os.path.join(folder, "firewall.json")
            with open(state, "w") as f:
                json.dump({"default": "public", "interfaces": {"mdns0": "home"}, "ports": {"home": ["8080/tcp"]}}, f)
            fake = mdns.popen([SYSTEM_PYTHON, FAKE_FIREWALLD, state], stdout=subprocess.PIPE, text=True)
            self.assertEqual(fake.stdout.readline().strip(), "ready")
            script = launcher(folder, [
                f"DBUS_SYSTEM_BUS_ADDRESS='{mdns.bus_address}'", "export DBUS_SYSTEM_BUS_ADDRESS",
                f"exec nsenter --target={mdns.holder_pid} --net --mount --wd=. -- '{BINARY}' \"$@\""])

            program = Program(folder, binary=script).wait_started().wait_ftp_ready()
            stack.callback(program.stop)
            http, ftp = program.port, program.ftp_port
            found = program.wait_for(r"\] error (Phones cannot reach this PC yet: .*)$")
            self.assertEqual(found.group(1),
                             f"Phones cannot reach this PC yet: firewalld's zone \"home\" (of mdns0) does not open ports "
                             f"{http} and {ftp}. To open the way: sudo firewall-cmd --permanent --zone=home "
                             f"--add-port={http}/tcp --add-port={ftp}/tcp && sudo firewall-cmd --reload")
            self.assertEqual(program.stop(), 0)

            # Both ports open in the zone: nothing is said.
            with open(state, "w") as f:
                # 8080 through firewalld's service for it, 2121 as a port.
                json.dump({"default": "public", "interfaces": {"mdns0": "home"}, "ports": {"home": ["2121/tcp"]},
                           "services": {"home": ["http-alt"]}}, f)
            program = Program(folder, "--http-port", "8080", "--ftp-port", "2121", binary=script)
            stack.callback(program.stop)
            program.wait_started().wait_ftp_ready()
            # What the check reads, printed by the same reader: the zone, and the ports open.
            check = subprocess.run([script, "--check-firewall", "--http-port", "8080", "--ftp-port", "2121"],
                                   capture_output=True, text=True, timeout=30, cwd=folder)
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
            self.assertIn("Firewall: firewalld, zone home\nPorts open: yes\nNothing known blocks phones.\n", check.stdout)
            time.sleep(2)
            self.assertFalse([m for _, m in program.log_messages() if m.startswith("Phones cannot")])
            self.assertEqual(program.stop(), 0)

            # A firewall service that hangs: the check gives up, says nothing, and serving never waits.
            with open(state, "w") as f:
                json.dump({"default": "public", "hang": True}, f)
            program = Program(folder, binary=script)
            stack.callback(program.stop)
            program.wait_started().wait_ftp_ready()
            auth = basic("user", PASSWORD)
            fetched = mdns.run([sys.executable, "-c",
                                "import time,urllib.request as u;t=time.monotonic();"
                                f"r=u.urlopen(u.Request('http://127.0.0.1:{program.port}/api/list',"
                                f"headers={{'Authorization':{auth!r}}}),timeout=10);print(r.status,time.monotonic()-t)"],
                               capture_output=True, text=True, timeout=30)
            status, took = fetched.stdout.split()
            self.assertEqual(status, "200")
            self.assertLess(float(took), 2)
            time.sleep(5)
            self.assertFalse([m for _, m in program.log_messages() if m.startswith("Phones cannot")])
            self.assertEqual(program.stop(), 0)


if __name__ == "__main__":
    unittest.main()
