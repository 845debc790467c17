"""The HTTP server against guessing and crowding clients: wrong credentials slowed per address
while others are served, and a cap on connections that never takes the program down."""
import resource
import socket
import threading
import time
import unittest
import urllib.request

from harness import PASSWORD, Program, basic


def get(port, path, credentials, source="127.0.0.1"):
    """A GET from `source` (any 127/8 address is this machine); (status, seconds taken)."""
    connection = socket.create_connection(("127.0.0.1", port), timeout=60, source_address=(source, 0))
    try:
        started = time.monotonic()
        request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n"
        if credentials:
            request += f"Authorization: {basic(*credentials)}\r\n"
        connection.sendall((request + "\r\n").encode())
        head = b""
        while b"\r\n" not in head:
            chunk = connection.recv(4096)
            if not chunk:
                break
            head += chunk
        return int(head.split(b" ", 2)[1]), time.monotonic() - started
    finally:
        connection.close()


class HostileHttpClients(unittest.TestCase):
    def test_wrong_credentials_are_slowed_for_that_address_only(self):
        with Program(None) as program:
            for _ in range(5):
                self.assertEqual(get(program.port, "/api/list", ("user", "wrong"))[0], 401)
            status, waited = get(program.port, "/api/list", ("user", "wrong"))
            self.assertEqual(status, 401)
            self.assertGreaterEqual(waited, 1.0)
            # A request without credentials (a browser's first) is not an attempt.
            self.assertLess(get(program.port, "/", None)[1], 1.0)

            # While a guess from 127.0.0.1 waits (2 s), 127.0.0.2 is served at once.
            guess = {}
            thread = threading.Thread(target=lambda: guess.update(
                result=get(program.port, "/api/list", ("user", "wrong"))))
            thread.start()
            time.sleep(0.2)
            status, _ = get(program.port, "/api/list", ("user", PASSWORD), source="127.0.0.2")
            self.assertEqual(status, 200)
            self.assertTrue(thread.is_alive(), "the guess is still waiting")
            thread.join(30)
            self.assertEqual(guess["result"][0], 401)
            self.assertGreaterEqual(guess["result"][1], 2.0)

            # The right password, after its wait, clears the address.
            self.assertEqual(get(program.port, "/api/list", ("user", PASSWORD))[0], 200)
            self.assertLess(get(program.port, "/api/list", ("user", "wrong"))[1], 1.0)
            errors = [m for level, m in program.log_messages() if level == "error"]
            self.assertEqual(errors, ["HTTP Server: too many failed logins from 127.0.0.1; further attempts are slowed"])
            self.assertFalse(any("wrong" in line for line in program.lines))

    def test_connections_beyond_the_cap_are_closed_and_the_server_lives(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard < 2400:
            self.skipTest("this process may not open enough sockets")
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, 2400), hard))
        with Program(None) as program:
            idle = []
            try:
                # From ten addresses, each within its own bound of 128.
                for i in range(1100):
                    idle.append(socket.create_connection(("127.0.0.1", program.port), timeout=10,
                                                         source_address=(f"127.0.0.{1 + i % 10}", 0)))
                time.sleep(1)
                closed = 0
                for connection in idle:
                    connection.setblocking(False)
                    try:
                        if connection.recv(1) == b"":
                            closed += 1
                    except BlockingIOError:
                        pass
                    except ConnectionResetError:
                        closed += 1
                self.assertGreaterEqual(closed, 1100 - 1024, "connections beyond the cap are closed")
                self.assertLess(closed, 1100 - 1000, "those within it stay open")
            finally:
                for connection in idle:
                    connection.close()
            # With the crowd gone, the server serves again.
            deadline = time.monotonic() + 10
            while True:
                try:
                    request = urllib.request.Request(f"http://127.0.0.1:{program.port}/api/list")
                    request.add_header("Authorization", basic("user", PASSWORD))
                    with urllib.request.urlopen(request, timeout=5) as reply:
                        self.assertEqual(reply.status, 200)
                    break
                except OSError:
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(0.2)
            self.assertIsNone(program.process.poll())


if __name__ == "__main__":
    unittest.main()
