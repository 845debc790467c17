"""One address crowding both servers: parallel password guesses over HTTP and FTP take turns at
one gate, and one address's connections (idle ones, guesses, downloads) leave room for others."""
import os
import resource
import socket
import tempfile
import threading
import time
import unittest
import urllib.request

from harness import PASSWORD, PeakRss, Program, basic

GUESSES_PER_PROTOCOL = 150
WINDOW = 30.0  # seconds in which the verdicts are counted


def raise_descriptor_limit(test, wanted):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard < wanted:
        test.skipTest("this process may not open enough sockets")
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, wanted), hard))


def http_request(port, credentials, source="127.0.0.1", path="/api/list", timeout=10.0, keep_alive=False):
    """A GET from `source` on a connection of its own: its status, "closed" when the server closed
    the connection without an answer, or "pending" when none came within `timeout`."""
    try:
        connection = socket.create_connection(("127.0.0.1", port), timeout=timeout, source_address=(source, 0))
    except OSError:
        return "closed"
    try:
        request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
        if not keep_alive:
            request += "Connection: close\r\n"
        if credentials:
            request += f"Authorization: {basic(*credentials)}\r\n"
        connection.sendall((request + "\r\n").encode())
        head = b""
        while b"\r\n" not in head:
            chunk = connection.recv(4096)
            if not chunk:
                return "closed"
            head += chunk
        return int(head.split(b" ", 2)[1])
    except socket.timeout:
        return "pending"
    except OSError:
        return "closed"
    finally:
        connection.close()


class FtpLine:
    """A raw FTP control connection that reads one reply line at a time."""

    def __init__(self, port, source="127.0.0.1", timeout=10.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout, source_address=(source, 0))
        self.buffer = b""

    def line(self):
        while b"\r\n" not in self.buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionResetError("closed")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line.decode()

    def send(self, command):
        self.sock.sendall(command.encode() + b"\r\n")

    def greeting(self):
        line = self.line()
        while not line.startswith("220"):
            line = self.line()
        return line

    def close(self):
        self.sock.close()


def ftp_login(port, password, source="127.0.0.1", timeout=10.0):
    """A login over a new control connection: the reply code to PASS, "closed" or "pending"."""
    try:
        control = FtpLine(port, source, timeout)
    except OSError:
        return "closed"
    try:
        control.greeting()
        control.send("USER user")
        if not control.line().startswith("331"):
            return "closed"
        control.send(f"PASS {password}")
        return int(control.line()[:3])
    except socket.timeout:
        return "pending"
    except OSError:
        return "closed"
    finally:
        control.close()


def still_open(connection):
    """Whether the server has not closed the connection (what it sent before is read and dropped)."""
    connection.setblocking(False)
    try:
        while connection.recv(65536):
            pass
        return False
    except BlockingIOError:
        return True
    except OSError:
        return False
    finally:
        connection.setblocking(True)


class ParallelGuesses(unittest.TestCase):
    def test_parallel_guesses_over_both_servers_take_turns_and_others_are_served(self):
        raise_descriptor_limit(self, 2048)
        folder = tempfile.mkdtemp(prefix="tessaline-crowd-")
        with open(os.path.join(folder, "a.txt"), "w") as f:
            f.write("a")
        with Program(folder) as program:
            program.wait_ftp_ready()
            started = time.monotonic()
            deadline = started + WINDOW
            outcomes = []
            lock = threading.Lock()

            def guess(protocol, password):
                remaining = max(0.5, deadline - time.monotonic())
                if protocol == "http":
                    outcome = http_request(program.port, ("user", password), timeout=remaining)
                else:
                    outcome = ftp_login(program.ftp_port, password, timeout=remaining)
                with lock:
                    outcomes.append((protocol, outcome, time.monotonic() - started))

            threads = []
            for i in range(GUESSES_PER_PROTOCOL):
                # The right password among the wrong ones, on both servers.
                password = PASSWORD if i == GUESSES_PER_PROTOCOL // 2 else f"wrong{i}"
                for protocol in ("http", "ftp"):
                    threads.append(threading.Thread(target=guess, args=(protocol, password)))
            with PeakRss(program.process.pid) as memory:
                for thread in threads:
                    thread.start()
                time.sleep(3)
                # Meanwhile another address signs in at once on both servers, and a typo from a
                # third one is answered at once too.
                for source, password, http_status, ftp_code in (("127.0.0.2", PASSWORD, 200, 230),
                                                                ("127.0.0.3", "typo", 401, 530)):
                    asked = time.monotonic()
                    self.assertEqual(http_request(program.port, ("user", password), source=source, timeout=10),
                                     http_status)
                    self.assertEqual(ftp_login(program.ftp_port, password, source=source, timeout=10), ftp_code)
                    # Held behind the crowd's queue, it would wait for minutes; a few seconds leave
                    # room for a slow, busy machine.
                    self.assertLess(time.monotonic() - asked, 5.0, source)
                for thread in threads:
                    thread.join(WINDOW + 10)
            verdicts = [o for o in outcomes if o[1] in (200, 401, 230, 530) and o[2] <= WINDOW]
            summary = {}
            for protocol, outcome, _ in outcomes:
                summary[(protocol, outcome)] = summary.get((protocol, outcome), 0) + 1
            # Two at a time, each after a delay that doubles: about a dozen in 30 s. Unpaced, all
            # 300 got theirs within seconds.
            self.assertLessEqual(len(verdicts), 70, summary)
            self.assertGreaterEqual(len(verdicts), 5, summary)  # the free failures are answered
            self.assertTrue(any(o[0] == "http" and o[1] == 401 for o in verdicts), summary)
            # The FTP guesses reached the same gate: answered, or refused as too many waiting.
            self.assertTrue(any(o[0] == "ftp" and o[1] in (530, 421) for o in outcomes), summary)
            self.assertLess(memory.growth_kib, 64 * 1024, "memory stays bounded")
            reports = [m for level, m in program.log_messages()
                       if "failed logins from 127.0.0.1" in m.lower()]
            # One gate for both servers: one run of failures, told once.
            self.assertEqual(len(reports), 1, reports)
            self.assertIn(reports[0], ["HTTP Server: too many failed logins from 127.0.0.1; further attempts are slowed",
                                       "FTP Server error: Too many failed logins from 127.0.0.1; further attempts are slowed"])
            self.assertIsNone(program.process.poll())


    def test_the_verdict_is_the_credentials_not_the_route_answer(self):
        with Program(None) as program:
            for _ in range(5):
                self.assertEqual(http_request(program.port, ("user", "wrong")), 401)
            # Wrong credentials on a target the server cannot parse are answered 400, and are
            # still a failure: they neither clear the address nor skip its wait.
            asked = time.monotonic()
            self.assertEqual(http_request(program.port, ("user", "wrong"), path="/%zz"), 400)
            self.assertGreaterEqual(time.monotonic() - asked, 1.0)
            asked = time.monotonic()
            self.assertEqual(http_request(program.port, ("user", "wrong")), 401)
            self.assertGreaterEqual(time.monotonic() - asked, 2.0, "still slowed, one failure more")


class CrowdedSlots(unittest.TestCase):
    def test_idle_http_connections_of_one_address_leave_room_for_others_and_itself(self):
        raise_descriptor_limit(self, 4096)
        with Program(None) as program:
            idle = []
            try:
                for _ in range(1500):
                    idle.append(socket.create_connection(("127.0.0.1", program.port), timeout=10,
                                                         source_address=("127.0.0.1", 0)))
                time.sleep(1)
                # Another address is served, and so is a new request from the crowding one: its
                # idle connections make way.
                self.assertEqual(http_request(program.port, ("user", PASSWORD), source="127.0.0.2", timeout=5), 200)
                self.assertEqual(http_request(program.port, ("user", PASSWORD), source="127.0.0.1", timeout=5), 200)
                open_ones = sum(1 for connection in idle if still_open(connection))
                self.assertLessEqual(open_ones, 128, "one address holds at most 128 connections")
                self.assertGreaterEqual(open_ones, 100, "its newest ones stay open")
            finally:
                for connection in idle:
                    connection.close()
            self.assertIsNone(program.process.poll())

    def test_idle_ftp_connections_of_one_address_leave_room_for_others_and_itself(self):
        raise_descriptor_limit(self, 4096)
        with Program(None) as program:
            program.wait_ftp_ready()
            idle = []
            try:
                for _ in range(600):
                    idle.append(FtpLine(program.ftp_port))
                time.sleep(1)
                self.assertEqual(ftp_login(program.ftp_port, PASSWORD, source="127.0.0.2", timeout=5), 230)
                self.assertEqual(ftp_login(program.ftp_port, PASSWORD, source="127.0.0.1", timeout=5), 230)
                open_ones = sum(1 for connection in idle if still_open(connection.sock))
                self.assertLessEqual(open_ones, 32, "one address holds at most 32 control connections")
                self.assertGreaterEqual(open_ones, 20, "its newest ones stay open")
            finally:
                for connection in idle:
                    connection.close()
            self.assertIsNone(program.process.poll())

    def test_64_parallel_downloads_from_one_address_all_complete(self):
        folder = tempfile.mkdtemp(prefix="tessaline-downloads-")
        payload = os.urandom(8 * 1024 * 1024)
        with open(os.path.join(folder, "big.bin"), "wb") as f:
            f.write(payload)
        with Program(folder) as program:
            results = []
            lock = threading.Lock()

            def download():
                request = urllib.request.Request(f"http://127.0.0.1:{program.port}/files/big.bin")
                request.add_header("Authorization", basic("user", PASSWORD))
                try:
                    with urllib.request.urlopen(request, timeout=60) as reply:
                        body = b""
                        while True:
                            chunk = reply.read(65536)
                            if not chunk:
                                break
                            body += chunk
                            time.sleep(0.005)  # a slow reader, so that all 64 run at once
                    ok = body == payload
                except OSError as failure:
                    ok = repr(failure)
                with lock:
                    results.append(ok)

            threads = [threading.Thread(target=download) for _ in range(64)]
            idle = []
            try:
                for thread in threads:
                    thread.start()
                time.sleep(0.5)
                # Idle connections of the same address beyond its bound make room among
                # themselves: the downloads are busy and stay.
                for _ in range(100):
                    idle.append(socket.create_connection(("127.0.0.1", program.port), timeout=10))
                for thread in threads:
                    thread.join(90)
            finally:
                for connection in idle:
                    connection.close()
            self.assertEqual(results, [True] * 64)


class FirstRequestAndLoginTimes(unittest.TestCase):
    def test_an_http_connection_without_a_whole_request_is_closed_after_10_s(self):
        with Program(None) as program:
            silent = socket.create_connection(("127.0.0.1", program.port), timeout=30)
            trickling = socket.create_connection(("127.0.0.1", program.port), timeout=30)
            served = socket.create_connection(("127.0.0.1", program.port), timeout=30)
            try:
                opened = time.monotonic()
                served.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{program.port}\r\n\r\n".encode())
                self.assertTrue(served.recv(4096).startswith(b"HTTP/1.1 "))
                trickling.sendall(b"GET / HTTP/1.1\r\n")
                closed = {}
                while len(closed) < 2 and time.monotonic() - opened < 20:
                    time.sleep(0.5)
                    for name, connection in (("silent", silent), ("trickling", trickling)):
                        if name in closed:
                            continue
                        if name == "trickling":
                            try:
                                connection.sendall(b"X")  # one byte of a header every half second
                            except OSError:
                                pass
                        if not still_open(connection):
                            closed[name] = time.monotonic() - opened
                self.assertEqual(sorted(closed), ["silent", "trickling"], "both closed within 20 s")
                for name, after in closed.items():
                    self.assertGreater(after, 8.0, name)
                    self.assertLess(after, 14.0, name)
                # A connection that was answered waits for its next request as long as before.
                self.assertTrue(still_open(served))
                served.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{program.port}\r\n\r\n".encode())
                self.assertTrue(served.recv(4096).startswith(b"HTTP/1.1 "))
            finally:
                for connection in (silent, trickling, served):
                    connection.close()

    def test_an_ftp_client_not_logged_in_within_30_s_is_closed_whatever_it_sends(self):
        with Program(None) as program:
            program.wait_ftp_ready()
            control = FtpLine(program.ftp_port, timeout=5)
            try:
                opened = time.monotonic()
                control.greeting()
                last = None
                while time.monotonic() - opened < 45:
                    try:
                        control.send("NOOP")
                        last = control.line()
                    except OSError:
                        break
                    if last.startswith("421"):
                        break
                    time.sleep(2)
                after = time.monotonic() - opened
                self.assertEqual(last, "421 Timeout.")
                self.assertGreater(after, 28.0)
                self.assertLess(after, 36.0)
            finally:
                control.close()


if __name__ == "__main__":
    unittest.main()
