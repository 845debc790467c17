"""Both servers together: restarts, handoff from a second launch, FTP failures, port reclamation
and the LAN address in a network namespace of the test's own."""
import ftplib
import hashlib
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from harness import BINARY, PASSWORD, READY_WITHIN, Program, basic, can_make_namespaces, free_port, namespace_name

AUTH = {"Authorization": basic("user", PASSWORD)}


def make_folder(name, files):
    parent = tempfile.mkdtemp(prefix="tessaline-core-")
    folder = os.path.join(parent, name)
    os.makedirs(folder)
    for relative, content in files.items():
        with open(os.path.join(folder, relative), "wb") as f:
            f.write(content)
    return parent, folder


def ftp_list(port):
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", port, timeout=20)
    ftp.login("user", PASSWORD)
    names = [line.split(" ", 8)[8] for line in _lines(ftp)]
    ftp.quit()
    return names


def _lines(ftp):
    lines = []
    ftp.retrlines("LIST", lines.append)
    return lines


def port_holder(port, name=None):
    """A separate process listening on the port, optionally under another program name."""
    code = ("import socket,sys,time;s=socket.socket();"
            f"s.bind(('0.0.0.0',{port}));s.listen();print('ready',flush=True);time.sleep(120)")
    process = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)
    assert process.stdout.readline().strip() == "ready"
    return process


class WholeCore(unittest.TestCase):
    def setUp(self):
        self.parent, self.folder = make_folder("first", {"one.txt": b"1"})
        self.addCleanup(shutil.rmtree, self.parent, True)

    def test_handoff_restarts_both_servers_on_the_forwarded_folder(self):
        other_parent, other = make_folder("d\u00e9j\u00e0 vu \u65e5\u672c", {"two.txt": b"2"})
        self.addCleanup(shutil.rmtree, other_parent, True)
        program = Program(self.folder).wait_started().wait_ftp_ready()
        self.addCleanup(program.stop)
        self.assertEqual(ftp_list(program.ftp_port), ["one.txt"])

        start = len(program.lines)
        second = program.launch_again("--headless", other)
        self.assertEqual(second.returncode, 0, second.stderr)
        program.wait_for(re.escape(f"] info Shared directory: {other}") + "$", start=start)
        self.assertEqual(ftp_list(program.ftp_port), ["two.txt"])
        new_port = int(program.wait_for(r"HTTP Server started on [\d.]+:(\d+)", start=start).group(1))
        connection = http.client.HTTPConnection("127.0.0.1", new_port, timeout=10)
        connection.request("GET", "/files/two.txt", headers=AUTH)
        self.assertEqual(connection.getresponse().read(), b"2")
        messages = [m for _, m in program.log_messages()]
        restart = messages[messages.index("Stopping servers...", len(messages) - 14):]
        self.assertEqual(restart[:4], ["Stopping servers...", "Server stopped", "All connections closed",
                                       "FTP worker event port closed"])

        # Without a folder a second launch changes nothing.
        time.sleep(0.5)
        start = len(program.lines)
        self.assertEqual(program.launch_again("--headless").returncode, 0)
        time.sleep(1)
        self.assertEqual(program.lines[start:], [])

    def test_no_answering_instance_prints_no_existing_window_found(self):
        import fcntl
        runtime = tempfile.mkdtemp(prefix="tessaline-runtime-")
        self.addCleanup(shutil.rmtree, runtime, True)
        os.chmod(runtime, 0o700)
        os.mkdir(os.path.join(runtime, "tessaline"), 0o700)
        # Another process holds the instance lock but takes no folders.
        with open(os.path.join(runtime, "tessaline", "instance.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            result = subprocess.run([BINARY, "--headless", self.folder], capture_output=True, text=True, timeout=20,
                                    env=dict(os.environ, XDG_RUNTIME_DIR=runtime))
        self.assertEqual((result.returncode, result.stdout), (0, "No existing window found.\n"))

    def test_forwards_arrive_in_order(self):
        folders = []
        for n in range(3):
            parent, folder = make_folder(f"f{n}", {f"{n}.txt": b"x"})
            self.addCleanup(shutil.rmtree, parent, True)
            folders.append(folder)
        program = Program(self.folder).wait_started().wait_ftp_ready()
        self.addCleanup(program.stop)
        start = len(program.lines)
        for folder in folders:
            self.assertEqual(program.launch_again("--headless", folder).returncode, 0)
        program.wait_for(re.escape(f"Shared directory: {folders[-1]}"), start=start)
        shared = [m for _, m in program.log_messages() if m.startswith("Shared directory: ")]
        self.assertEqual(shared[-3:], [f"Shared directory: {f}" for f in folders])
        self.assertFalse(any("failed" in m for _, m in program.log_messages()))
        self.assertEqual(ftp_list(program.ftp_port), ["2.txt"])

    def test_download_in_progress_survives_a_restart(self):
        with open(os.path.join(self.folder, "big.bin"), "wb") as f:
            f.truncate(256 << 20)
            f.seek(100 << 20)
            f.write(os.urandom(1 << 20))
        with open(os.path.join(self.folder, "big.bin"), "rb") as f:
            expected = hashlib.sha256(f.read()).hexdigest()
        program = Program(self.folder).wait_started().wait_ftp_ready()
        self.addCleanup(program.stop)
        connection = http.client.HTTPConnection("127.0.0.1", program.port, timeout=30)
        connection.request("GET", "/files/big.bin", headers=AUTH)
        response = connection.getresponse()
        digest = hashlib.sha256(response.read(1 << 20))
        start = len(program.lines)
        self.assertEqual(program.launch_again("--headless", self.folder).returncode, 0)
        program.wait_for(r"\] info Username: ", start=start)
        while chunk := response.read(4 << 20):
            digest.update(chunk)
        self.assertEqual(digest.hexdigest(), expected)
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", program.port), timeout=5).close()

    def test_foreign_holder_of_the_ftp_port_gives_one_error_and_ends_a_headless_start(self):
        port = free_port()
        holder = port_holder(port)
        self.addCleanup(holder.kill)
        program = Program(self.folder, ftp_port=port).wait_started()
        self.addCleanup(program.stop)
        program.wait_for(r"FTP Server error: ")
        # Headless, a start that cannot listen ends the program, for the script that started it.
        self.assertEqual(program.process.wait(READY_WITHIN), 1)
        errors = [m for level, m in program.log_messages() if level == "error"]
        self.assertEqual(len(errors), 1, errors)
        self.assertRegex(errors[0], r"^FTP Server error: Address already in use")
        self.assertIsNone(holder.poll(), "a process of another program is never ended")

    def test_port_reclamation_ends_only_a_leftover_copy_of_the_program(self):
        port = free_port()
        copies = tempfile.mkdtemp(prefix="tessaline-copies-")
        self.addCleanup(shutil.rmtree, copies, True)
        # A differently named program on the port stays: the new start reports the port as taken.
        renamed = os.path.join(copies, "not-tessaline")
        shutil.copy2(BINARY, renamed)
        other = Program(self.folder, binary=renamed, ftp_port=port).wait_started().wait_ftp_ready()
        self.addCleanup(other.stop)
        program = Program(self.folder, ftp_port=port).wait_started()
        self.addCleanup(program.stop)
        program.wait_for(r"FTP Server error: Address already in use")
        self.assertIsNone(other.process.poll())
        program.stop()
        other.stop()

        # A leftover copy with this program's own name is ended before the FTP server binds.
        os.makedirs(os.path.join(copies, "old"))
        leftover_binary = os.path.join(copies, "old", os.path.basename(BINARY))
        shutil.copy2(BINARY, leftover_binary)
        leftover = Program(self.folder, binary=leftover_binary, ftp_port=port).wait_started().wait_ftp_ready()
        self.addCleanup(leftover.stop)
        program = Program(self.folder, ftp_port=port).wait_started()
        self.addCleanup(program.stop)
        program.wait_for(rf"\] success Server started on port {port}$")
        self.assertEqual(leftover.process.wait(10), -signal.SIGKILL)
        self.assertEqual(ftp_list(port), ["one.txt"])

    def test_port_reclamation_never_ends_a_copy_whose_connection_merely_uses_the_port(self):
        # Copy A sends a file over an active-mode data connection, which leaves from a port E of
        # the range the system hands out; copy B is then started with E as its FTP port.
        size = 64 << 20
        with open(os.path.join(self.folder, "big.bin"), "wb") as f:
            f.truncate(size)
        sender = Program(self.folder).wait_started().wait_ftp_ready()
        self.addCleanup(sender.stop)
        control = ftplib.FTP()
        control.connect("127.0.0.1", sender.ftp_port, timeout=30)
        control.login("user", PASSWORD)
        control.voidcmd("TYPE I")
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            port = listener.getsockname()[1]
            control.voidcmd(f"PORT 127,0,0,1,{port // 256},{port % 256}")
            self.assertTrue(control.sendcmd("RETR big.bin").startswith("150"))
            data, _ = listener.accept()
        with data:
            # Not read yet: the transfer stays under way, its connection open from port E.
            leaving_port = data.getpeername()[1]
            second = Program(self.folder, ftp_port=leaving_port).wait_started()
            self.addCleanup(second.stop)
            second.wait_for(rf"(Server started on port {leaving_port}|FTP Server error)")
            self.assertIsNone(sender.process.poll(), "the copy whose connection used the port was ended")
            received = 0
            data.settimeout(60)
            while chunk := data.recv(1 << 20):
                received += len(chunk)
        self.assertEqual(received, size)
        self.assertEqual(control.voidresp(), "226 Transfer complete")
        control.quit()


@unittest.skipUnless(can_make_namespaces(), "network namespaces cannot be made here (needs root and iproute2)")
class LanAddress(unittest.TestCase):
    def namespace(self, *addresses, routed=None):
        """A namespace whose card lan0 has `addresses`; with `routed` ("address/len", "gateway"), a
        second card lan2 has that address and holds the default route."""
        name = namespace_name()
        subprocess.run(["ip", "netns", "add", name], check=True)
        self.addCleanup(subprocess.run, ["ip", "netns", "delete", name])
        run = lambda *args: subprocess.run(["ip", "-n", name, *args], check=True)
        run("link", "set", "lo", "up")
        # veth pairs inside the namespace: network cards of its own, reaching nothing outside.
        cards = [("lan0", "lan1", addresses)] if addresses else []
        if routed:
            cards.append(("lan2", "lan3", (routed[0],)))
        for card, peer, card_addresses in cards:
            run("link", "add", card, "type", "veth", "peer", "name", peer)
            for address in card_addresses:
                run("addr", "add", address, "dev", card)
            run("link", "set", card, "up")
            run("link", "set", peer, "up")
        if routed:
            run("route", "add", "default", "via", routed[1], "dev", "lan2")
        return name

    def run_in(self, namespace, folder, *options):
        parent, shared = make_folder("lan", {"a.txt": b"a"})
        self.addCleanup(shutil.rmtree, parent, True)
        home = tempfile.mkdtemp(prefix="tessaline-netns-")
        self.addCleanup(shutil.rmtree, home, True)
        os.mkdir(os.path.join(home, "run"), 0o700)
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=os.path.join(home, "run"), TESSALINE_PASSWORD=PASSWORD)
        process = subprocess.Popen(["ip", "netns", "exec", namespace, BINARY, "--headless", "--ftp-port", "2121",
                                    *options, shared], stdout=subprocess.PIPE, text=True, env=env)
        self.addCleanup(lambda: (process.terminate(), process.wait(10)))
        return process

    def read_until_ready(self, process):
        lines = []
        for line in process.stdout:
            lines.append(line)
            if "info Username: " in line or "error" in line:
                break
        return "".join(lines)

    def passive_reply(self, namespace, address):
        client = (f"import ftplib;f=ftplib.FTP();f.connect('{address}',2121,timeout=10);"
                  f"f.login('user','{PASSWORD}');print(f.sendcmd('PASV'));f.quit()")
        return subprocess.run(["ip", "netns", "exec", namespace, sys.executable, "-c", client],
                              capture_output=True, text=True, timeout=30).stdout

    def test_without_a_default_route_the_first_address_is_used(self):
        namespace = self.namespace("198.51.100.7/24", "192.0.2.50/24")
        text = self.read_until_ready(self.run_in(namespace, None))
        self.assertIn("HTTP link: http://198.51.100.7:8080\n", text)
        self.assertIn("FTP link: ftp://user:****@198.51.100.7:2121\n", text)
        self.assertIn("success HTTP Server started on 198.51.100.7:8080\n", text)

    def test_links_follow_the_default_route_and_pasv_the_address_reached(self):
        # A virtual adapter listed first, the real network (with the default route) second.
        namespace = self.namespace("198.51.100.7/24", routed=("203.0.113.20/24", "203.0.113.1"))
        text = self.read_until_ready(self.run_in(namespace, None))
        self.assertIn("HTTP link: http://203.0.113.20:8080\n", text)
        self.assertIn("FTP link: ftp://user:****@203.0.113.20:2121\n", text)
        # PASV names the address the client reached the server on.
        self.assertRegex(self.passive_reply(namespace, "198.51.100.7"), r"^227 Entering Passive Mode \(198,51,100,7,\d+,\d+\)")
        self.assertRegex(self.passive_reply(namespace, "203.0.113.20"), r"^227 Entering Passive Mode \(203,0,113,20,\d+,\d+\)")
        self.assertRegex(self.passive_reply(namespace, "127.0.0.1"), r"^227 Entering Passive Mode \(127,0,0,1,\d+,\d+\)")

    def test_the_lan_is_chosen_over_container_vm_and_vpn_interfaces(self):
        # Real interfaces of each shape, named as Docker, libvirt, containers and VPNs name theirs:
        # (name, type, address) in the order they are made (and listed), the interface holding the
        # default route, the address the links must use.
        layouts = [
            ("a Docker bridge listed before the cable",
             [("docker0", "bridge", "172.17.0.1/16"), ("enp3s0", "veth", "192.168.1.20/24")], None, "192.168.1.20"),
            ("a VPN tunnel holds the default route",
             [("tun0", "tun", "10.8.0.6/24"), ("enp3s0", "veth", "192.168.1.20/24")], "tun0", "192.168.1.20"),
            ("a TAP and a container's veth, no route",
             [("tap0", "tap", "10.9.0.2/24"), ("veth1a2b3c", "veth", "172.18.0.1/16")], None, "172.18.0.1"),
            ("a virtual machines' bridge and a VPN with the route",
             [("tun0", "tun", "10.8.0.6/24"), ("virbr0", "bridge", "192.168.122.1/24")], "tun0", "192.168.122.1"),
            ("only a VPN", [("tun0", "tun", "10.8.0.6/24")], "tun0", "10.8.0.6"),
        ]
        for layout, cards, routed, expected in layouts:
            with self.subTest(layout=layout):
                name = namespace_name()
                subprocess.run(["ip", "netns", "add", name], check=True)
                self.addCleanup(subprocess.run, ["ip", "netns", "delete", name])
                run = lambda *args: subprocess.run(["ip", "-n", name, *args], check=True, capture_output=True)
                run("link", "set", "lo", "up")
                for index, (card, kind, address) in enumerate(cards):
                    if kind == "veth":
                        run("link", "add", card, "type", "veth", "peer", "name", f"peer{index}")
                        run("link", "set", f"peer{index}", "up")
                    elif kind == "bridge":
                        run("link", "add", card, "type", "bridge")
                    else:
                        run("tuntap", "add", "dev", card, "mode", kind)
                    run("addr", "add", address, "dev", card)
                    run("link", "set", card, "up")
                if routed:
                    run("route", "add", "default", "dev", routed)
                text = self.read_until_ready(self.run_in(name, None))
                self.assertIn(f"HTTP link: http://{expected}:8080\n", text)

    def test_the_user_chooses_the_address_and_sees_the_others(self):
        namespace = self.namespace("198.51.100.7/24", "192.0.2.50/24", routed=("203.0.113.20/24", "203.0.113.1"))
        cases = [  # options, the address the links use, the others printed under them
            ((), "203.0.113.20", ["198.51.100.7 (lan0, Ethernet)", "192.0.2.50 (lan0, Ethernet)"]),
            (("--address", "192.0.2.50"), "192.0.2.50", ["203.0.113.20 (lan2, Ethernet)", "198.51.100.7 (lan0, Ethernet)"]),
            (("--interface", "LAN0"), "198.51.100.7", ["203.0.113.20 (lan2, Ethernet)", "192.0.2.50 (lan0, Ethernet)"]),
        ]
        for options, chosen, others in cases:
            with self.subTest(options=options):
                process = self.run_in(namespace, None, *options)
                text = self.read_until_ready(process)
                process.terminate()
                process.wait(10)
                self.assertIn(f"HTTP link: http://{chosen}:8080\n", text)
                self.assertEqual(re.findall(r"^Also reachable at (.*)$", text, re.M), others)
        for options, error in (
                (("--address", "10.9.9.9"), "No usable address of this PC is 10.9.9.9"),
                (("--interface", "wlan7"), "No usable network interface of this PC is named wlan7")):
            with self.subTest(options=options):
                out = ""
                process = self.run_in(namespace, None, *options)
                for line in process.stdout:
                    out += line
                    if "Server start failed" in line:
                        break
                process.terminate()
                process.wait(10)
                self.assertIn(f"] error Server start failed: {error}; the usable ones: 203.0.113.20 (lan2, Ethernet), "
                              "198.51.100.7 (lan0, Ethernet), 192.0.2.50 (lan0, Ethernet)\n", out)
                self.assertNotIn("HTTP link", out)

    def test_each_device_that_connects_is_told_once_and_this_pc_never(self):
        # The program in one namespace, a "phone" with two addresses in another, linked by a veth pair.
        server, phone = (namespace_name() for _ in range(2))
        for name in (server, phone):
            subprocess.run(["ip", "netns", "add", name], check=True)
            self.addCleanup(subprocess.run, ["ip", "netns", "delete", name])
            subprocess.run(["ip", "-n", name, "link", "set", "lo", "up"], check=True)
        subprocess.run(["ip", "link", "add", "lan0", "netns", server, "type", "veth", "peer", "name", "wlan0", "netns",
                        phone], check=True)
        for name, card, addresses in ((server, "lan0", ["192.0.2.1/24"]), (phone, "wlan0", ["192.0.2.2/24", "192.0.2.3/24"])):
            for address in addresses:
                subprocess.run(["ip", "-n", name, "addr", "add", address, "dev", card], check=True)
            subprocess.run(["ip", "-n", name, "link", "set", card, "up"], check=True)
        process = self.run_in(server, None)
        self.read_until_ready(process)
        android = ("Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) "
                   "Chrome/126.0.0.0 Mobile Safari/537.36")
        requests = [  # namespace, Python code of the client
            (phone, f"import http.client as h;c=h.HTTPConnection('192.0.2.1',8080,timeout=10,source_address=('192.0.2.2',0))\n"
                    f"for _ in range(3): c.request('GET','/',headers={{'User-Agent':{android!r}}}); c.getresponse().read()"),
            (phone, "import ftplib;f=ftplib.FTP(source_address=('192.0.2.3',0));f.connect('192.0.2.1',2121,timeout=10);f.quit()"),
            (phone, "import ftplib;f=ftplib.FTP(source_address=('192.0.2.2',0));f.connect('192.0.2.1',2121,timeout=10);f.quit()"),
            (server, "import urllib.request as u\nfor a in ('127.0.0.1','192.0.2.1'):\n"
                     "  try: u.urlopen(f'http://{a}:8080/',timeout=10)\n  except Exception: pass"),
            (server, "import ftplib;f=ftplib.FTP();f.connect('192.0.2.1',2121,timeout=10);f.quit()"),
        ]
        for namespace, code in requests:
            ran = subprocess.run(["ip", "netns", "exec", namespace, sys.executable, "-c", code], capture_output=True,
                                 text=True, timeout=60)
            self.assertEqual(ran.returncode, 0, ran.stderr)
        # A last request from the phone marks the end: every line before it has been written.
        subprocess.run(["ip", "netns", "exec", phone, sys.executable, "-c",
                        "import urllib.request as u\ntry: u.urlopen('http://192.0.2.1:8080/api/end',timeout=10)\n"
                        "except Exception: pass"], check=True, timeout=60)
        told = []
        for line in process.stdout:
            if "Device connected: " in line:
                told.append(line.split("] info ", 1)[1].rstrip("\n"))
            if "/api/end" in line:
                break
        self.assertEqual(told, ["Device connected: 192.0.2.2 (Android phone, Chrome)",
                                "Device connected: 192.0.2.3 (FTP client)"])

    def test_only_loopback_fails_the_start(self):
        process = self.run_in(self.namespace(), None)
        lines = []
        for line in process.stdout:
            lines.append(line.rstrip("\n"))
            if "Server start failed" in line:
                break
        errors = [l.split("] error ", 1)[1] for l in lines if "] error " in l]
        self.assertEqual(errors, ["Could not determine local IP address",
                                  "Server start failed: Could not determine local IP address"])
        self.assertFalse(any("HTTP link" in l for l in lines))


if __name__ == "__main__":
    unittest.main()
