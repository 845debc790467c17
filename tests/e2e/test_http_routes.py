"""The HTTP routes, access control and failure answers, driven over real sockets."""
import datetime
import http.client
import itertools
import json
import os
import shutil
import socket
import stat
import struct
import subprocess
import tempfile
import time
import unittest

from harness import PASSWORD, Program, basic

AUTH = basic("user", PASSWORD)
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def read_asset(key):
    with open(os.path.join(ROOT, key), "rb") as f:
        return f.read()


def make_tree(base):
    """shared/ with files of several kinds, a sibling whose name starts like it, and a secret."""
    shared = os.path.join(base, "data")
    files = {
        "a.txt": b"hello\n",
        "docs/readme.txt": b"read me",
        "docs/deeper/deep.bin": bytes(range(256)) * 4,
        "caf\u00e9 menu \u00fcml.pdf": "non-ascii \u00e9".encode(),
        "REPORT.PDF": b"%PDF-1.4",
        "PHOTO.JPG": b"\xff\xd8\xff",
        "noext": b"x",
        "pic.svg": b"<svg/>",
        ".hidden": b"h",
        "plus+sign.txt": b"plus",
    }
    for name, content in files.items():
        path = os.path.join(shared, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
    os.makedirs(os.path.join(shared, "empty"))
    os.makedirs(os.path.join(base, "data2"))
    with open(os.path.join(base, "data2", "secret.txt"), "wb") as f:
        f.write(b"secret")
    with open(os.path.join(base, "outside.txt"), "wb") as f:
        f.write(b"outside")
    return shared, files


_sources = itertools.count(1)


def next_source():
    """A loopback address of its own for each request (all of 127/8 is this machine): the tables
    below send many wrong credentials, which from one address would be slowed down."""
    n = next(_sources)
    return f"127.1.{n // 250 % 250}.{n % 250 + 1}"


def request(port, path, headers=None, method="GET"):
    """One request on its own connection; returns (status, headers as list, body)."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10, source_address=(next_source(), 0))
    try:
        connection.putrequest(method, path, skip_host=False, skip_accept_encoding=True)
        for name, value in (headers or []):
            connection.putheader(name, value)
        connection.endheaders()
        response = connection.getresponse()
        return response.status, response.getheaders(), response.read()
    finally:
        connection.close()


def header(headers, name):
    values = [v for k, v in headers if k.lower() == name.lower()]
    return values[0] if len(values) == 1 else values or None


class ProtectedRoutes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="tessaline-routes-")
        cls.shared, cls.files = make_tree(cls.base)
        cls.program = Program(cls.shared).wait_started()

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        shutil.rmtree(cls.base, ignore_errors=True)

    def get(self, path, auth=True, extra=None, method="GET"):
        headers = [("Authorization", AUTH)] if auth else []
        return request(self.program.port, path, headers + (extra or []), method)

    def assert_challenge(self, status, headers, body):
        self.assertEqual(status, 401)
        self.assertEqual(header(headers, "WWW-Authenticate"), 'Basic realm="Duvuri Ravi Rarez"')
        self.assertEqual(body, b"")

    def test_access_gate_refuses_missing_wrong_and_malformed_credentials(self):
        refused = [
            [],
            [("Authorization", basic("user", "wrong"))],
            [("Authorization", basic("USER", PASSWORD))],
            [("Authorization", basic("user", PASSWORD.lower()))],
            [("Authorization", "Bearer " + AUTH[6:])],
            [("Authorization", "basic " + AUTH[6:])],
            [("Authorization", "Basic %%%")],
            [("Authorization", "Basic " + AUTH[6:-1])],
            [("Authorization", AUTH), ("Authorization", AUTH)],
        ]
        for path in ["/", "/index.html", "/api/list", "/files/a.txt", "/server_file_manager.css", "/nothing"]:
            for headers in refused:
                with self.subTest(path=path, headers=headers):
                    self.assert_challenge(*self.get(path, auth=False, extra=headers))
        status, _, body = self.get("/files/a.txt", auth=False, extra=[("authorization", AUTH)])
        self.assertEqual((status, body), (200, b"hello\n"), "header names match in any case")

    def test_login_route(self):
        status, headers, body = self.get("/login")
        self.assertEqual(status, 302)
        self.assertEqual(header(headers, "Location"), "/")
        cookie = header(headers, "Set-Cookie")
        self.assertRegex(cookie, r"^auth_token=[A-Za-z0-9_-]{43}=; HttpOnly$")
        second = header(self.get("/login")[1], "Set-Cookie")
        self.assertNotEqual(cookie, second)
        for headers in ([], [("Authorization", basic("user", "nope"))], [("Authorization", "Basic !!")],
                        [("Authorization", AUTH), ("Authorization", AUTH)]):
            with self.subTest(headers=headers):
                self.assert_challenge(*self.get("/login", auth=False, extra=headers))
        # The cookie does not admit anyone: only the Authorization header counts.
        self.assert_challenge(*self.get("/api/list", auth=False, extra=[("Cookie", cookie.split(";")[0])]))

    def test_page_and_stylesheet(self):
        page = read_asset("lib/assets/server_file_manager.html")
        for path in ["/", "/index.html", "/%69ndex.html", "/?path=docs"]:
            with self.subTest(path=path):
                status, headers, body = self.get(path)
                self.assertEqual(status, 200)
                self.assertEqual(header(headers, "Content-Type"), "text/html; charset=utf-8")
                self.assertEqual(body, page)
        status, headers, body = self.get("/server_file_manager.css")
        self.assertEqual((status, header(headers, "Content-Type")), (200, "text/css"))
        self.assertEqual(body, read_asset("assets/server_file_manager.css"))
        for path in ["/INDEX.HTML", "/index.htm", "/login/", "/files", "/api/list/", "/api", "/server_file_manager.CSS"]:
            with self.subTest(path=path):
                self.assertEqual(self.get(path)[0::2], (404, b"Not found"))

    def listing(self, query):
        status, headers, body = self.get("/api/list" + query)
        self.assertEqual(status, 200, body)
        self.assertEqual(header(headers, "Content-Type"), "application/json; charset=utf-8")
        return json.loads(body, object_pairs_hook=list)

    def test_listing_entries(self):
        entries = self.listing("")
        self.assertEqual(sorted(dict(e)["name"] for e in entries),
                         sorted(["a.txt", "docs", "caf\u00e9 menu \u00fcml.pdf", "REPORT.PDF", "PHOTO.JPG", "noext",
                                 "pic.svg", ".hidden", "plus+sign.txt", "empty"]))
        for entry in entries:
            self.assertEqual([k for k, _ in entry], ["name", "isDirectory", "size", "lastModified"])
            entry = dict(entry)
            path = os.path.join(self.shared, entry["name"])
            if os.path.isdir(path):
                self.assertEqual((entry["isDirectory"], entry["size"]), (True, None))
            else:
                self.assertEqual((entry["isDirectory"], entry["size"]), (False, os.path.getsize(path)))
        self.assertEqual(self.listing("?path="), entries)
        self.assertEqual(self.listing("?path=empty"), [])
        self.assertEqual([dict(e)["name"] for e in self.listing("?path=docs%2Fdeeper")], ["deep.bin"])
        self.assertEqual([dict(e)["name"] for e in self.listing("?path=docs%5Cdeeper")], ["deep.bin"])
        self.assertEqual([dict(e)["name"] for e in self.listing("?path=docs/./deeper/")], ["deep.bin"])
        self.assertEqual(sorted(dict(e)["name"] for e in self.listing("?path=docs/deeper/..")), ["deeper", "readme.txt"])

    def test_listing_time_is_local_with_milliseconds(self):
        # The tests run with TZ=IST-5:30, so a UTC mix-up shows as a 5:30 shift.
        path = os.path.join(self.shared, "docs", "readme.txt")
        os.utime(path, ns=(1709647629_123000000, 1709647629_123000000))
        entry = next(dict(e) for e in self.listing("?path=docs") if dict(e)["name"] == "readme.txt")
        self.assertEqual(entry["lastModified"], "2024-03-05T19:37:09.123")
        os.utime(path, ns=(1709647629_123456000, 1709647629_123456000))
        entry = next(dict(e) for e in self.listing("?path=docs") if dict(e)["name"] == "readme.txt")
        self.assertEqual(entry["lastModified"], "2024-03-05T19:37:09.123456")

    def expected_listing(self, folder):
        """What a listing of `folder` must say, read from the file system now."""
        entries = []
        for name in os.listdir(folder):
            status = os.stat(os.path.join(folder, name))
            micro = status.st_mtime_ns // 1000
            when = datetime.datetime.fromtimestamp(micro // 10**6).strftime("%Y-%m-%dT%H:%M:%S")
            when += ".%03d" % (micro % 10**6 // 1000) + ("%03d" % (micro % 1000) if micro % 1000 else "")
            directory = stat.S_ISDIR(status.st_mode)
            entries.append({"name": name, "isDirectory": directory, "size": None if directory else status.st_size,
                            "lastModified": when})
        return sorted(entries, key=lambda e: e["name"])

    def test_listing_shows_every_change_made_before_it_was_asked(self):
        # Listings of small folders are answered from memory while nothing changes in them: each
        # change here comes right after two listings that were, and must show in the next one.
        outer = os.path.join(self.shared, "changing")
        folder = os.path.join(outer, "inner")
        os.makedirs(folder)
        self.addCleanup(shutil.rmtree, outer, ignore_errors=True)
        self.addCleanup(shutil.rmtree, outer + " before", ignore_errors=True)
        new = os.path.join(folder, "new.txt")

        def write(path, data, mode="wb"):
            with open(path, mode) as f:
                f.write(data)

        def replace_parent():
            os.rename(outer, outer + " before")
            os.makedirs(folder)
            write(os.path.join(folder, "other.txt"), b"another folder in its place")

        changes = [
            ("a new file", lambda: write(new, b"first")),
            ("bytes added", lambda: write(new, b" and more", "ab")),
            ("cut short", lambda: os.truncate(new, 2)),
            ("both times set", lambda: os.utime(new, (1_000_000_000, 1_000_000_000))),
            ("the modification time set", lambda: os.utime(new, ns=(os.stat(new).st_atime_ns, 1_700_000_000_123_456_000))),
            ("renamed", lambda: os.rename(new, new + ".old")),
            ("replaced from elsewhere", lambda: (write(os.path.join(self.shared, "tmp.part"), b"landed"),
                                                 os.replace(os.path.join(self.shared, "tmp.part"), new + ".old"))),
            ("a new subfolder", lambda: os.mkdir(os.path.join(folder, "sub"))),
            ("a subfolder removed", lambda: os.rmdir(os.path.join(folder, "sub"))),
            ("removed", lambda: os.remove(new + ".old")),
            ("the folder removed and made again", lambda: (os.rmdir(folder), os.mkdir(folder),
                                                           write(os.path.join(folder, "fresh"), b"x"))),
            ("its parent renamed and another put in its place", replace_parent),
        ]
        for what, change in changes:
            for order in ("", "&order=name"):
                self.listing("?path=changing/inner" + order)
                self.listing("?path=changing/inner" + order)
            change()
            for order in ("", "&order=name"):
                with self.subTest(change=what, order=order):
                    listed = [dict(e) for e in self.listing("?path=changing/inner" + order)]
                    self.assertEqual(sorted(listed, key=lambda e: e["name"]), self.expected_listing(folder))

    def test_listing_of_a_file_changed_unseen_is_fresh_within_half_a_second(self):
        # A file written through a hard link in another folder: the OS tells the other folder only.
        folder = os.path.join(self.shared, "linked")
        os.makedirs(folder)
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        elsewhere = os.path.join(self.base, "elsewhere.txt")
        with open(elsewhere, "wb") as f:
            f.write(b"short")
        self.addCleanup(os.remove, elsewhere)
        os.link(elsewhere, os.path.join(folder, "shared.txt"))
        self.assertEqual([dict(e)["size"] for e in self.listing("?path=linked")], [5])
        with open(elsewhere, "ab") as f:
            f.write(b" and longer")
        time.sleep(0.6)
        self.assertEqual([dict(e) for e in self.listing("?path=linked")], self.expected_listing(folder))
        self.assertEqual(self.expected_listing(folder)[0]["size"], 16)

    def test_listing_refusals(self):
        cases = {
            "?path=..": (403, b"Access denied"),
            "?path=%2e%2e": (403, b"Access denied"),
            "?path=..%2Fdata2": (403, b"Access denied"),
            "?path=..%5Cdata2": (403, b"Access denied"),
            "?path=docs/../../data2": (403, b"Access denied"),
            "?path=/etc": (403, b"Access denied"),
            "?path=%2Fetc": (403, b"Access denied"),
            "?path=" + self.base.replace("/", "%2F") + "%2Fdata2": (403, b"Access denied"),
            "?path=..%00": (403, b"Access denied"),
            "?path=docs%2F..%00": (403, b"Access denied"),
            "?path=missing": (404, b"Directory not found"),
            "?path=a.txt": (404, b"Directory not found"),
            "?path=DOCS": (404, b"Directory not found"),
        }
        for query, expected in cases.items():
            with self.subTest(query=query):
                self.assertEqual(self.get("/api/list" + query)[0::2], expected)

    def test_downloads(self):
        cases = [
            ("/files/a.txt", "a.txt", "text/plain; charset=utf-8"),
            ("/files/docs/deeper/deep.bin", "docs/deeper/deep.bin", "application/octet-stream"),
            ("/files/docs%2Fdeeper%2Fdeep.bin", "docs/deeper/deep.bin", "application/octet-stream"),
            ("/files/docs%5Cdeeper%5Cdeep.bin", "docs/deeper/deep.bin", "application/octet-stream"),
            ("/files/caf%C3%A9%20menu%20%C3%BCml.pdf", "caf\u00e9 menu \u00fcml.pdf", "application/pdf"),
            ("/files/REPORT.PDF", "REPORT.PDF", "application/pdf"),
            ("/files/PHOTO.JPG", "PHOTO.JPG", "image/jpeg"),
            ("/files/noext", "noext", "application/octet-stream"),
            ("/files/pic.svg", "pic.svg", "application/octet-stream"),
            ("/files/.hidden", ".hidden", "application/octet-stream"),
            ("/files/plus+sign.txt", "plus+sign.txt", "text/plain; charset=utf-8"),
        ]
        for path, name, content_type in cases:
            with self.subTest(path=path):
                status, headers, body = self.get(path)
                self.assertEqual(status, 200)
                self.assertEqual(body, self.files[name])
                encoded = {
                    "caf\u00e9 menu \u00fcml.pdf": "caf%C3%A9%20menu%20%C3%BCml.pdf",
                    "plus+sign.txt": "plus%2Bsign.txt",
                }.get(os.path.basename(name), os.path.basename(name))
                expected = [
                    ("Content-Type", content_type),
                    ("X-Content-Type-Options", "nosniff"),
                    ("Content-Security-Policy", "default-src 'self'"),
                    ("X-Frame-Options", "SAMEORIGIN"),
                    ("Content-Disposition", f"attachment; filename=\"{encoded}\"; filename*=UTF-8''{encoded}"),
                    ("Cache-Control", "private, no-cache, no-store, must-revalidate"),
                    ("Pragma", "no-cache"),
                    ("Expires", "0"),
                ]
                listed = [(k, v) for k, v in headers if k in dict(expected)]
                self.assertEqual(listed, expected, "each header once, in this order")

    def test_download_refusals(self):
        cases = {
            "/files/%FF": (500, b"Error serving file"),
            "/files/a%C3": (500, b"Error serving file"),
            "/files/": (404, b"File not found"),
            "/files/docs": (404, b"File not found"),
            "/files/missing.txt": (404, b"File not found"),
            "/files/A.TXT": (404, b"File not found"),
            "/files/../outside.txt": (403, b"Access denied"),
            "/files/%2e%2e/outside.txt": (403, b"Access denied"),
            "/files/..%2Foutside.txt": (403, b"Access denied"),
            "/files/..%5Coutside.txt": (403, b"Access denied"),
            "/files/docs/../../data2/secret.txt": (403, b"Access denied"),
            "/files/..%2Fdata2%2Fsecret.txt": (403, b"Access denied"),
            "/files//etc/passwd": (403, b"Access denied"),
            "/files/%2Fetc%2Fpasswd": (403, b"Access denied"),
            "/files/%5Cetc%5Cpasswd": (403, b"Access denied"),
            "/files/a.txt%00.jpg": (403, b"Access denied"),
        }
        for path, expected in cases.items():
            with self.subTest(path=path):
                self.assertEqual(self.get(path)[0::2], expected)

    def test_request_log_line_and_methods(self):
        start = len(self.program.lines)
        self.get("/api/list?path=docs")
        self.get("/files/a.txt", method="POST")
        self.get("/nothing?x=1", auth=False)
        self.program.wait_for(r"HTTP Request: GET /nothing$", start=start)
        messages = [m for _, m in self.program.log_messages() if m.startswith("HTTP Request")]
        self.assertIn("HTTP Request: GET /api/list", messages)
        self.assertIn("HTTP Request: POST /files/a.txt", messages)
        self.assertNotIn(PASSWORD, "\n".join(self.program.lines))
        status, _, body = self.get("/files/a.txt", method="POST")
        self.assertEqual((status, body), (200, b"hello\n"), "the method does not change the route")

    def test_head_and_keep_alive(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.program.port, timeout=10)
        for method, path in [("HEAD", "/files/a.txt"), ("GET", "/files/a.txt"), ("HEAD", "/"), ("GET", "/api/list")]:
            connection.request(method, path, headers={"Authorization": AUTH})
            response = connection.getresponse()
            body = response.read()
            self.assertEqual(response.status, 200)
            if method == "HEAD":
                self.assertEqual(body, b"")
                self.assertGreater(int(response.getheader("Content-Length")), 0)
        connection.close()

    def test_curl_downloads_with_its_own_file_name(self):
        out = tempfile.mkdtemp(prefix="tessaline-curl-")
        try:
            subprocess.run(["curl", "-sS", "--fail", "-u", f"user:{PASSWORD}", "-OJ",
                            f"http://127.0.0.1:{self.program.port}/files/caf%C3%A9%20menu%20%C3%BCml.pdf"],
                           cwd=out, check=True, timeout=30)
            names = os.listdir(out)
            self.assertEqual(len(names), 1)
            with open(os.path.join(out, names[0]), "rb") as f:
                self.assertEqual(f.read(), self.files["caf\u00e9 menu \u00fcml.pdf"])
        finally:
            shutil.rmtree(out)

    def test_clients_resetting_mid_download_leave_the_server_up(self):
        path = os.path.join(self.shared, "reset.bin")
        with open(path, "wb") as f:
            f.truncate(64 << 20)
        self.addCleanup(os.remove, path)
        for _ in range(20):
            with socket.create_connection(("127.0.0.1", self.program.port), timeout=10) as s:
                s.sendall(f"GET /files/reset.bin HTTP/1.1\r\nHost: 127.0.0.1:{self.program.port}\r\nAuthorization: {AUTH}\r\n\r\n".encode())
                s.recv(65536)
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.assertIsNone(self.program.process.poll(), "the program survived the resets")
        self.assertEqual(self.get("/files/a.txt")[0::2], (200, b"hello\n"))

    def test_malformed_requests_get_an_answer_and_the_server_stays_up(self):
        for raw in [b"GARBAGE\r\n\r\n", b"GET /a b c HTTP/1.1\r\n\r\n", b"GET / HTTP/1.1\r\n" + b"X: " + b"y" * 20000 + b"\r\n\r\n"]:
            with socket.create_connection(("127.0.0.1", self.program.port), timeout=10) as s:
                s.sendall(raw)
                s.shutdown(socket.SHUT_WR)
                while s.recv(65536):
                    pass
        self.assertEqual(self.get("/files/a.txt")[0], 200)


class AnonymousAccess(unittest.TestCase):
    def test_every_route_is_open_and_login_is_not_found(self):
        base = tempfile.mkdtemp(prefix="tessaline-anon-")
        try:
            shared, files = make_tree(base)
            with Program(shared, "--anonymous") as program:
                self.assertEqual(request(program.port, "/files/a.txt")[0::2], (200, b"hello\n"))
                self.assertEqual(request(program.port, "/")[0], 200)
                self.assertEqual(request(program.port, "/server_file_manager.css")[0], 200)
                self.assertEqual(request(program.port, "/api/list?path=empty")[0::2], (200, b"[]"))
                self.assertEqual(request(program.port, "/login")[0::2], (404, b"Not found"))
                self.assertEqual(request(program.port, "/login", [("Authorization", AUTH)])[0::2], (404, b"Not found"))
                self.assertEqual(request(program.port, "/files/%2e%2e/outside.txt")[0::2], (403, b"Access denied"))
        finally:
            shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
