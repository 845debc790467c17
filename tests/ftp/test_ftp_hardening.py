"""The FTP server against careless and hostile clients: sessions bounded in memory and time, a
cap on sessions, transfers that stall, uploads that cannot be stored, and active-mode data
connections aimed at other services or other hosts."""
import os
import re
import select
import shutil
import socket
import subprocess
import time
import unittest

from ftp_harness import Control, FtpServerProcess, SharedFolder, read_all


def can_mount_tmpfs():
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return False
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                            "mount -t tmpfs -o size=64k tmpfs /mnt"], capture_output=True)
    return probe.returncode == 0


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def closed_within(sock, seconds):
    """Reads until the server closes the connection; the bytes read, or None after `seconds`."""
    sock.settimeout(0.5)
    received = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            continue
        except ConnectionResetError:
            return received
        if not chunk:
            return received
        received += chunk
    return None


class BoundedSessions(unittest.TestCase):
    def setUp(self):
        self.folder = SharedFolder()
        self.addCleanup(self.folder.remove)
        self.folder.write("a.txt", b"hello")
        self.folder.write("big.bin", os.urandom(32 << 20))

    def start(self, *args):
        server = FtpServerProcess(self.folder.path, args=list(args))
        self.addCleanup(server.stop)
        return server

    def connect(self, server, login=True):
        control = Control(server.port)
        self.addCleanup(control.close)
        return control.login() if login else control

    def check_serves_others(self, server):
        control = self.connect(server)
        data = control.epsv_data()
        self.assertEqual(control.command("RETR a.txt"), "150 Opening data connection")
        self.assertEqual(read_all(data), b"hello")
        self.assertEqual(control.line(), "226 Transfer complete")

    def test_a_client_that_never_reads_cannot_grow_the_server(self):
        server = self.start("--stall-timeout-ms", "4000")
        before = rss_kib(server.process.pid)
        flood = socket.create_connection(("127.0.0.1", server.port))
        self.addCleanup(flood.close)
        flood.setblocking(False)
        line = b"USER " + b"x" * 8000 + b"\r\n"
        sent, deadline = 0, time.monotonic() + 10
        while sent < (100 << 20) and time.monotonic() < deadline:
            try:
                sent += flood.send(line)
            except BlockingIOError:
                time.sleep(0.01)
            except OSError:
                break
        grown_mib = (rss_kib(server.process.pid) - before) / 1024
        self.assertLess(grown_mib, 48, f"RSS grew {grown_mib:.1f} MiB after {sent >> 20} MiB of USER lines")
        self.check_serves_others(server)
        # It stops reading its replies, so after the stall timeout its session is gone.
        flood.setblocking(True)
        self.assertIsNotNone(closed_within(flood, 15), "the session of a client that never reads ends")

    def test_idle_and_pre_login_timeouts(self):
        server = self.start("--idle-timeout-ms", "2000", "--login-timeout-ms", "1000")
        silent = socket.create_connection(("127.0.0.1", server.port))
        self.addCleanup(silent.close)
        started = time.monotonic()
        received = closed_within(silent, 10)
        self.assertIsNotNone(received)
        self.assertEqual(received, b"220 Welcome to the FTP server\r\n421 Timeout.\r\n")
        self.assertLess(time.monotonic() - started, 5)

        control = self.connect(server)
        self.assertEqual(control.command("NOOP")[:3], "200")
        started = time.monotonic()
        self.assertEqual(control.line(), "421 Timeout.")
        self.assertGreater(time.monotonic() - started, 1.5, "logged in: the longer timeout")
        self.assertIsNotNone(closed_within(control.sock, 5))

    def test_a_transfer_outlives_the_idle_timeout(self):
        server = self.start("--idle-timeout-ms", "1000", "--stall-timeout-ms", "5000")
        control = self.connect(server)
        data = control.epsv_data()
        self.assertEqual(control.command("RETR big.bin"), "150 Opening data connection")
        received = 0
        while True:
            chunk = data.recv(1 << 16)
            if not chunk:
                break
            received += len(chunk)
            time.sleep(0.002)  # a slow client: the download takes longer than the idle timeout
        self.assertEqual(received, 32 << 20)
        self.assertEqual(control.line(), "226 Transfer complete")

    def test_stalled_transfers_end_with_426(self):
        server = self.start("--stall-timeout-ms", "1500")
        control = self.connect(server)
        data = control.epsv_data()
        self.assertEqual(control.command("STOR slow.bin"), "150 Opening data connection")
        data.sendall(b"x" * 1000)  # then nothing more
        started = time.monotonic()
        self.assertEqual(control.line(), "426 Connection closed; transfer aborted")
        self.assertLess(time.monotonic() - started, 8)
        data.close()

        data = control.epsv_data()
        data.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.assertEqual(control.command("RETR big.bin"), "150 Opening data connection")
        data.recv(1000)  # then stop reading
        self.assertEqual(control.line(), "426 Connection closed; transfer aborted")
        data.close()
        self.check_serves_others(server)

    def test_quit_ends_the_session_of_a_client_that_does_not_read(self):
        server = self.start("--stall-timeout-ms", "2000")
        control = self.connect(server)
        control.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        control.sock.settimeout(5)
        try:
            for _ in range(2000):
                control.send("USER " + "y" * 4000)
        except (socket.timeout, OSError):
            pass
        try:
            control.send("QUIT")
        except (socket.timeout, OSError):
            pass
        self.assertIsNotNone(closed_within(control.sock, 15))
        self.check_serves_others(server)

    def test_sessions_beyond_the_cap_are_turned_away(self):
        server = self.start("--max-sessions", "3")
        kept = [self.connect(server) for _ in range(3)]
        extra = socket.create_connection(("127.0.0.1", server.port))
        self.addCleanup(extra.close)
        self.assertEqual(closed_within(extra, 10), b"421 Too many connections.\r\n")
        for control in kept:
            self.assertEqual(control.command("PWD"), '257 "\\Shared" is current directory')
        kept[0].command("QUIT")
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            probe = Control(server.port)
            greeting = probe.line()
            probe.close()
            if greeting.startswith("220"):
                break
            time.sleep(0.2)
        self.assertTrue(greeting.startswith("220"), "a place frees up when a session ends")


class LoginThrottle(unittest.TestCase):
    def test_wrong_passwords_are_slowed_for_that_address_only(self):
        folder = SharedFolder()
        self.addCleanup(folder.remove)
        folder.write("a.txt", b"hello")
        server = FtpServerProcess(folder.path)
        self.addCleanup(server.stop)
        guesser = Control(server.port)
        self.addCleanup(guesser.close)
        self.assertTrue(guesser.line().startswith("220"))

        def attempt(password):
            guesser.command("USER user")
            started = time.monotonic()
            reply = guesser.command("PASS " + password)
            return reply, time.monotonic() - started

        for _ in range(5):
            self.assertEqual(attempt("wrong")[0], "530 Not logged in")
        reply, waited = attempt("wrong")
        self.assertEqual(reply, "530 Not logged in")
        self.assertGreaterEqual(waited, 1.0, "the sixth try waits")
        reply, waited = attempt("wrong")
        self.assertGreaterEqual(waited, 2.0, "and the wait grows")

        # While a guess from 127.0.0.1 waits (4 s now), a client from 127.0.0.2 logs in and
        # downloads: the wait holds up nobody else.
        guesser.send("USER user")
        guesser.line()
        guesser.send("PASS wrong")
        other = socket.create_connection(("127.0.0.1", server.port), source_address=("127.0.0.2", 0))
        other_control = Control.__new__(Control)
        other_control.sock, other_control.buffer = other, b""
        self.addCleanup(other.close)
        other_control.login()
        port = int(re.search(r"\(\|\|\|(\d+)\|\)", other_control.command("EPSV")).group(1))
        data = socket.create_connection(("127.0.0.1", port), source_address=("127.0.0.2", 0))
        self.assertEqual(other_control.command("RETR a.txt"), "150 Opening data connection")
        self.assertEqual(read_all(data), b"hello")
        self.assertEqual(other_control.line(), "226 Transfer complete")
        guesser.sock.setblocking(False)
        try:
            self.assertEqual(guesser.sock.recv(100), b"", "the guess is still waiting")
        except BlockingIOError:
            pass
        guesser.sock.setblocking(True)
        self.assertEqual(guesser.line(), "530 Not logged in")

        # The right password (after its wait) clears the address.
        self.assertEqual(attempt("Ab3x")[0], "230 User logged in, proceed")
        reply, waited = attempt("wrong")
        self.assertEqual(reply, "530 Not logged in")
        self.assertLess(waited, 1.0)
        server.stop()
        reports = [line for line in server.output.splitlines() if "failed logins" in line]
        self.assertEqual(reports, ["error: Too many failed logins from 127.0.0.1; further attempts are slowed"])
        self.assertNotIn("wrong", server.output)


def low_port_listener():
    """A listener on 127.0.0.1 below 1024 (only root may open one), or None."""
    if os.geteuid() != 0:
        return None
    for port in range(1023, 900, -1):
        listener = socket.socket()
        try:
            listener.bind(("127.0.0.1", port))
        except OSError:
            listener.close()
            continue
        listener.listen(4)
        return listener
    return None


def saw_a_connection(listener, wait=0.5):
    """Whether anything connected to the listener, waiting `wait` seconds more for one."""
    readable, _, _ = select.select([listener], [], [], wait)
    return bool(readable)


class ActiveModeGoesOnlyToTheClient(unittest.TestCase):
    """PORT and EPRT connect only to the client's own address and only to ports from 1024: else
    the server would deliver a stored file as a request to another service (an FTP bounce)."""

    def setUp(self):
        self.folder = SharedFolder()
        self.addCleanup(self.folder.remove)
        self.folder.write("a.txt", b"hello")
        self.server = FtpServerProcess(self.folder.path)
        self.addCleanup(self.server.stop)
        self.listeners = {}
        low = low_port_listener()
        if low:
            self.listeners["low"] = low
        other = socket.socket()
        other.bind(("127.0.0.2", 0))  # another host of the loopback network
        other.listen(4)
        self.listeners["other host"] = other
        own = socket.socket()
        own.bind(("127.0.0.1", 0))
        own.listen(4)
        self.listeners["client"] = own
        for listener in self.listeners.values():
            self.addCleanup(listener.close)

    def port_of(self, which):
        return self.listeners[which].getsockname()[1]

    def connect(self):
        control = Control(self.server.port)
        self.addCleanup(control.close)
        return control.login()

    def test_refused_targets_see_no_connection(self):
        control = self.connect()
        rows = []
        if "low" in self.listeners:
            low = self.port_of("low")
            rows += [("low", f"PORT 127,0,0,1,{low // 256},{low % 256}", "500 Illegal PORT command."),
                     ("low", f"EPRT |1|127.0.0.1|{low}|", "500 Illegal EPRT command.")]
        else:
            print("not root: no listener below 1024, the low ports are tried without one")
        for port in (21, 25, 80, 139, 445, 1023, 0):
            rows += [(None, f"PORT 127,0,0,1,{port // 256},{port % 256}", "500 Illegal PORT command."),
                     (None, f"EPRT |1|127.0.0.1|{port}|", "500 Illegal EPRT command.")]
        other = self.port_of("other host")
        rows += [
            ("other host", f"PORT 127,0,0,2,{other // 256},{other % 256}", "425 Can't enter active mode"),
            ("other host", f"EPRT |1|127.0.0.2|{other}|", "425 Can't enter active mode"),
            ("other host", f"EPRT |2|::ffff:127.0.0.2|{other}|", "522 Network protocol not supported, use (1)"),
            ("client", f"EPRT |2|::1|{self.port_of('client')}|", "522 Network protocol not supported, use (1)"),
            ("client", f"EPRT |1|127.0.0.1|{self.port_of('client')}", "501 Syntax error in EPRT argument"),
            ("client", f"EPRT |1|127.0.0.1.1|{self.port_of('client')}|", "501 Syntax error in EPRT argument"),
            ("client", f"EPRT |1|localhost|{self.port_of('client')}|", "501 Syntax error in EPRT argument"),
            ("client", f"EPRT |1|127.0.0.1|{self.port_of('client')}|x|", "501 Syntax error in EPRT argument"),
            ("client", "EPRT |1|127.0.0.1|70000|", "501 Syntax error in EPRT argument"),
            ("client", "EPRT", "501 Syntax error in EPRT argument"),
            ("client", "PORT 127,0,0,1,1", "425 Can't enter active mode"),
        ]
        for which, command, expected in rows:
            with self.subTest(command=command):
                self.assertEqual(control.command(command), expected)
                for name, listener in self.listeners.items():
                    self.assertFalse(saw_a_connection(listener, 0.3 if name == which else 0),
                                     f"{command}: the listener of the {name} saw a connection")
                # No data connection is left over for the next transfer.
                self.assertEqual(control.command("LIST"), "425 Can't open data connection")

    def test_eprt_to_the_client_and_epsv_all(self):
        control = self.connect()
        own = self.port_of("client")
        self.assertEqual(control.command(f"EPRT |1|127.0.0.1|{own}|"), "200 Active mode connection established")
        data, _ = self.listeners["client"].accept()
        self.assertEqual(control.command("RETR a.txt"), "150 Opening data connection")
        self.assertEqual(read_all(data), b"hello")
        self.assertEqual(control.line(), "226 Transfer complete")
        self.assertEqual(control.command("FEAT"), "211-Features:")
        features = [control.line() for _ in range(6)]
        self.assertEqual(features, [" SIZE", " MDTM", " EPSV", " PASV", " UTF8", "211 End"])

        self.assertEqual(control.command("EPSV ALL"), "200 EPSV ALL ok")
        for command, expected in [(f"PORT 127,0,0,1,{own // 256},{own % 256}", "503 PORT not allowed after EPSV ALL"),
                                  (f"EPRT |1|127.0.0.1|{own}|", "503 EPRT not allowed after EPSV ALL"),
                                  ("PASV", "503 PASV not allowed after EPSV ALL")]:
            with self.subTest(command=command):
                self.assertEqual(control.command(command), expected)
                self.assertFalse(saw_a_connection(self.listeners["client"]))
        data = control.epsv_data()
        self.assertEqual(control.command("RETR a.txt"), "150 Opening data connection")
        self.assertEqual(read_all(data), b"hello")
        self.assertEqual(control.line(), "226 Transfer complete")


class StoreTellsTheTruth(unittest.TestCase):
    @unittest.skipUnless(can_mount_tmpfs(), "needs root and mount namespaces for a small tmpfs")
    def test_stor_onto_a_full_filesystem_answers_451(self):
        folder = SharedFolder()
        self.addCleanup(folder.remove)
        # The server alone sees a 1 MiB tmpfs mounted over the shared folder.
        wrapper = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                   f'mount -t tmpfs -o size=1m tmpfs "{folder.path}" && exec "$0" "$@"']
        server = FtpServerProcess(folder.path, wrapper=wrapper)
        self.addCleanup(server.stop)
        control = Control(server.port)
        self.addCleanup(control.close)
        control.login()

        data = control.epsv_data()
        self.assertEqual(control.command("STOR small.bin"), "150 Opening data connection")
        data.sendall(b"s" * 1000)
        data.close()
        self.assertEqual(control.line(), "226 Transfer complete")

        data = control.epsv_data()
        self.assertEqual(control.command("STOR big.bin"), "150 Opening data connection")
        try:
            data.sendall(os.urandom(3 << 20))
        except OSError:
            pass  # the server may stop reading once the disk is full
        data.close()
        reply = control.line()
        self.assertTrue(reply.startswith("451 Failed to store file: No space left on device"), reply)
        self.assertIn("big.bin", reply)
        self.assertNotIn(folder.path, reply)
        # The session goes on; the small file is intact.
        data = control.epsv_data()
        self.assertEqual(control.command("RETR small.bin"), "150 Opening data connection")
        self.assertEqual(read_all(data), b"s" * 1000)
        self.assertEqual(control.line(), "226 Transfer complete")
        server.stop()
        self.assertIn("error: Upload failed: No space left on device: big.bin", server.output)


if __name__ == "__main__":
    unittest.main()
