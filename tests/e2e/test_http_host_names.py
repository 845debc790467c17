"""The Host header against the real program: names that are not this PC's get nothing of the share
(what a page whose name was made to lead here, DNS rebinding, would send), this PC's own names
pass; and the small framing rules: a transfer coding other than chunked, an upload larger than
the disk's free space answered before its body."""
import json
import os
import shutil
import socket
import tempfile
import unittest

from harness import PASSWORD, Program, basic

AUTH = basic("user", PASSWORD)


def exchange(port, request, timeout=10):
    """Sends raw request bytes; returns (status, reason, headers, body, closed) of the first answer."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        sock.sendall(request)
        data = b""
        while b"\r\n\r\n" not in data:
            piece = sock.recv(65536)
            if not piece:
                break
            data += piece
        head, _, body = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        _, status, reason = (lines[0].split(" ", 2) + [""])[:3]
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get("content-length", "0"))
        while len(body) < length:
            piece = sock.recv(65536)
            if not piece:
                break
            body += piece
        # Whether the server closes the connection after this answer.
        sock.settimeout(3)
        try:
            closed = sock.recv(65536) == b""
        except (socket.timeout, ConnectionResetError):
            closed = False
        return int(status), reason, headers, body, closed


class HostNames(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="tessaline-hosts-")
        cls.share = os.path.join(cls.base, "share")
        os.makedirs(cls.share)
        with open(os.path.join(cls.share, "note.txt"), "wb") as f:
            f.write(b"from the share")
        config = os.path.join(cls.base, "config")
        os.makedirs(os.path.join(config, "tessaline"))
        with open(os.path.join(config, "tessaline", "settings.json"), "w") as f:
            json.dump({"defaultPassword": PASSWORD, "allowedHosts": ["nas.example.lan"]}, f)
        # Anonymous sharing with uploads on: what a rebinding page would find most open.
        cls.program = Program(cls.share, "--anonymous", "--allow-uploads", "--allow-host", "files.example.lan",
                              "--allow-host", "other.example.lan", password=None,
                              env={"XDG_CONFIG_HOME": config}).wait_started()
        cls.port = cls.program.port
        cls.hostname = socket.gethostname()

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        shutil.rmtree(cls.base, ignore_errors=True)

    def get(self, host_lines, target="/files/note.txt", version="HTTP/1.1"):
        request = f"GET {target} {version}\r\n{host_lines}Connection: close\r\n\r\n"
        return exchange(self.port, request.encode())

    def test_names_that_are_not_this_pcs_get_421_and_nothing_of_the_share(self):
        for host in ("evil.example", "evil.example:8080", f"evil.example:{self.port}", "10.9.9.9",
                     f"10.9.9.9:{self.port}", "[2001:db8::1]", f"{self.hostname}.evil.example", "localhost.evil.example",
                     "127.1", "2130706433"):
            for target in ("/files/note.txt", "/api/list?path=", "/", "/api/zip?path="):
                with self.subTest(host=host, target=target):
                    status, reason, headers, body, _ = self.get(f"Host: {host}\r\n", target)
                    self.assertEqual((status, reason, body), (421, "Misdirected Request", b""))
                    self.assertEqual(headers.get("content-length"), "0")
        # Each of them is in the activity log all the same.
        self.program.wait_for(r"\] info HTTP Request: GET /api/zip$")

    def test_malformed_hosts_are_bad_requests(self):
        cases = {"empty": "Host: \r\n", "repeated": "Host: 127.0.0.1\r\nHost: 127.0.0.1\r\n",
                 "two names": "Host: 127.0.0.1\r\nHost: evil.example\r\n", "user part": "Host: user@127.0.0.1\r\n",
                 "user and password": f"Host: user:{PASSWORD}@127.0.0.1:{self.port}\r\n",
                 "zone": "Host: [fe80::1%25lo]\r\n", "raw zone": f"Host: [fe80::1%lo]:{self.port}\r\n",
                 "none in HTTP/1.1": ""}
        for name, lines in cases.items():
            with self.subTest(name):
                status, _, _, body, _ = self.get(lines)
                self.assertEqual(status, 400, body)
                self.assertNotIn(b"from the share", body)

    def test_this_pcs_names_and_addresses_pass(self):
        hosts = ["127.0.0.1", f"127.0.0.1:{self.port}", "127.0.0.2", f"[::1]:{self.port}", "[::1]", "localhost",
                 f"LOCALHOST:{self.port}", self.hostname, f"{self.hostname.upper()}:{self.port}",
                 f"{self.hostname}.local", f"{self.hostname}.local.:{self.port}", "files.example.lan",
                 f"Other.Example.Lan:{self.port}", "nas.example.lan"]
        for host in hosts:
            with self.subTest(host=host):
                status, _, _, body, _ = self.get(f"Host: {host}\r\n")
                self.assertEqual((status, body), (200, b"from the share"))
        status, _, _, body, _ = self.get("", version="HTTP/1.0")
        self.assertEqual((status, body), (200, b"from the share"), "HTTP/1.0 may leave Host out")

    def test_a_rebinding_page_cannot_write(self):
        for host, origin in (("evil.example", "http://evil.example"), (f"evil.example:{self.port}",
                                                                       f"http://evil.example:{self.port}")):
            with self.subTest(host=host):
                body = b"written by another site"
                request = (f"PUT /files/rebound.txt HTTP/1.1\r\nHost: {host}\r\nOrigin: {origin}\r\n"
                           f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode() + body
                status, _, _, answer, _ = exchange(self.port, request)
                self.assertEqual((status, answer), (421, b""))
                self.assertFalse(os.path.exists(os.path.join(self.share, "rebound.txt")))
        # The same write from this PC's own page passes: Origin is compared with the Host that passed.
        body = b"from the page"
        request = (f"PUT /files/own.txt HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\nOrigin: http://127.0.0.1:{self.port}\r\n"
                   f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode() + body
        self.assertEqual(exchange(self.port, request)[0], 201)
        # A page of another site aimed at an accepted name is still refused by the cross-site check.
        request = (f"PUT /files/crossed.txt HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\nOrigin: http://evil.example\r\n"
                   f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode() + body
        self.assertEqual(exchange(self.port, request)[0], 403)
        self.assertEqual(sorted(os.listdir(self.share)), ["note.txt", "own.txt"])
        os.remove(os.path.join(self.share, "own.txt"))

    def test_transfer_codings_other_than_chunked_are_501_and_close_the_connection(self):
        smuggled = f"GET /files/note.txt HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n\r\n"
        for coding in ("gzip", "gzip, chunked", "chunked, gzip", "chunked, chunked", "identity", "x-custom"):
            with self.subTest(coding=coding):
                chunked_body = f"{len(smuggled):x}\r\n{smuggled}\r\n0\r\n\r\n"
                body = smuggled if coding in ("gzip", "identity", "x-custom") else chunked_body
                request = (f"PUT /files/coded.txt HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n"
                           f"Transfer-Encoding: {coding}\r\n\r\n{body}").encode()
                status, _, headers, _, closed = exchange(self.port, request)
                self.assertEqual(status, 501)
                self.assertEqual(headers.get("connection"), "close")
                self.assertTrue(closed, "what follows is never taken for a request")
                self.assertFalse(os.path.exists(os.path.join(self.share, "coded.txt")))
        # Plain chunked stays as it is.
        request = (f"PUT /files/coded.txt HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\nTransfer-Encoding: chunked\r\n"
                   f"Connection: close\r\n\r\n5\r\nhello\r\n0\r\n\r\n").encode()
        self.assertEqual(exchange(self.port, request)[0], 201)
        with open(os.path.join(self.share, "coded.txt"), "rb") as f:
            self.assertEqual(f.read(), b"hello")
        os.remove(os.path.join(self.share, "coded.txt"))

    def test_an_upload_beyond_the_free_space_is_refused_before_its_body(self):
        too_large = shutil.disk_usage(self.share).free + (1 << 40)
        for request in (f"PUT /files/huge.bin HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\nContent-Length: {too_large}\r\n\r\n",
                        f"POST /api/upload HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\nTus-Resumable: 1.0.0\r\n"
                        f"Upload-Length: {too_large}\r\nUpload-Metadata: filename aHVnZS5iaW4=\r\n"
                        f"Content-Length: 0\r\n\r\n"):
            with self.subTest(request=request.split(" ", 2)[:2]):
                # No byte of the body is sent: the answer must come all the same.
                status, _, _, body, _ = exchange(self.port, request.encode(), timeout=5)
                self.assertEqual(status, 507, body)
        self.assertEqual(sorted(os.listdir(self.share)), ["note.txt"])


class HostNamesAndLogins(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="tessaline-hosts-")
        self.program = Program(self.base).wait_started()
        self.addCleanup(shutil.rmtree, self.base, ignore_errors=True)
        self.addCleanup(self.program.stop)

    def test_wrong_credentials_behind_a_refused_host_still_count_as_guesses(self):
        # A rebinding page guesses with the attacker's name in Host: its 421 must not pass for a login.
        wrong = basic("user", "wrong")
        for _ in range(3):
            for host, expected in (("127.0.0.1", 401), ("evil.example", 421)):
                with socket.create_connection(("127.0.0.1", self.program.port), timeout=30,
                                              source_address=("127.0.0.7", 0)) as sock:
                    sock.sendall(f"GET /api/list HTTP/1.1\r\nHost: {host}\r\nAuthorization: {wrong}\r\n"
                                 "Connection: close\r\n\r\n".encode())
                    self.assertEqual(int(sock.recv(4096).split(b" ", 2)[1]), expected)
        self.program.wait_for(r"too many failed logins from 127\.0\.0\.7")


if __name__ == "__main__":
    unittest.main()
