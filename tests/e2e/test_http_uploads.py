"""Uploads over HTTP against the real program: PUT with curl, resumable uploads with raw requests,
folders, the switch that turns them on, hostile names, links that lead out of the share, requests
from other sites, a full disk, and what an unfinished upload leaves on disk."""
import base64
import ftplib
import http.client
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from harness import PASSWORD, READY_WITHIN, Program, basic, small_disk_launcher, tree_digest

AUTH = basic("user", PASSWORD)
WORKSPACE = ".tessaline-uploads"


def metadata(**pairs):
    return ",".join(f"{key} {base64.b64encode(value.encode('utf-8', 'surrogateescape')).decode()}"
                    for key, value in pairs.items())


class Client:
    """Requests to one program, with its login unless told otherwise."""

    def __init__(self, port):
        self.port = port

    def request(self, method, path, body=None, headers=None, auth=AUTH):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            sent = {"Authorization": auth} if auth else {}
            sent.update(headers or {})
            connection.request(method, path, body=body, headers=sent)
            response = connection.getresponse()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
        finally:
            connection.close()

    def tus(self, method, path, body=None, headers=None, **kwargs):
        return self.request(method, path, body, {"Tus-Resumable": "1.0.0", **(headers or {})}, **kwargs)

    def create(self, length, **meta):
        status, headers, body = self.tus("POST", "/api/upload",
                                         headers={"Upload-Length": str(length), "Upload-Metadata": metadata(**meta)})
        if status != 201:
            raise AssertionError(f"create answered {status}: {body!r}")
        return headers["location"]

    def patch(self, location, offset, data, **kwargs):
        return self.tus("PATCH", location, data, {"Content-Type": "application/offset+octet-stream",
                                                  "Upload-Offset": str(offset)}, **kwargs)

    def offset(self, location):
        status, headers, _ = self.tus("HEAD", location)
        return int(headers["upload-offset"]) if status == 200 else None

    def curl_put(self, url_path, source, *extra):
        result = subprocess.run(["curl", "-sS", "-u", f"user:{PASSWORD}", "-T", source, *extra,
                                 "-w", "\n%{http_code}", f"http://127.0.0.1:{self.port}{url_path}"],
                                capture_output=True, timeout=60)
        body, _, code = result.stdout.rpartition(b"\n")
        return int(code), body


class UploadsTestCase(unittest.TestCase):
    arguments = ("--allow-uploads",)

    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="tessaline-uploads-")
        self.share = os.path.join(self.base, "share")
        self.outside = os.path.join(self.base, "outside")
        os.makedirs(os.path.join(self.share, "Pictures"))
        os.makedirs(self.outside)
        with open(os.path.join(self.share, "keep.txt"), "wb") as f:
            f.write(b"keep")
        with open(os.path.join(self.outside, "secret.txt"), "wb") as f:
            f.write(b"secret")
        os.symlink(self.outside, os.path.join(self.share, "leads-out"))
        self.program = Program(self.share, *self.arguments).wait_started()
        self.client = Client(self.program.port)

    def tearDown(self):
        self.program.stop()
        shutil.rmtree(self.base, ignore_errors=True)

    def local(self, *parts):
        return os.path.join(self.share, *parts)

    def read(self, *parts):
        with open(self.local(*parts), "rb") as f:
            return f.read()

    def write_source(self, name, data):
        path = os.path.join(self.base, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def wait_logged(self, level, text, timeout=READY_WITHIN):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if (level, text) in self.program.log_messages():
                return
            time.sleep(0.05)
        self.fail(f"no {level} log entry {text!r}; log: {self.program.log_messages()[-10:]}")


class UploadsTurnedOff(UploadsTestCase):
    arguments = ()

    def test_every_writing_route_is_refused_and_the_share_is_unchanged(self):
        before = tree_digest(self.base)
        status, _, body = self.client.request("GET", "/api/settings")
        settings = json.loads(body)
        self.assertEqual((status, settings["uploadsAllowed"], settings["thumbnails"]), (200, False, True))
        location = "/api/upload/" + "a" * 32
        attempts = [
            ("PUT", "/files/new.txt", b"data", {}),
            ("PUT", "/files/keep.txt", b"replaced", {}),
            ("PUT", "/files/Pictures/", b"data", {}),
            ("POST", "/api/mkdir?path=made", None, {}),
            ("POST", "/api/upload", None, {"Tus-Resumable": "1.0.0", "Upload-Length": "4",
                                           "Upload-Metadata": metadata(filename="new.txt")}),
            ("OPTIONS", "/api/upload", None, {}),
            ("HEAD", location, None, {"Tus-Resumable": "1.0.0"}),
            ("PATCH", location, b"data", {"Tus-Resumable": "1.0.0", "Upload-Offset": "0",
                                          "Content-Type": "application/offset+octet-stream"}),
            ("DELETE", location, None, {"Tus-Resumable": "1.0.0"}),
        ]
        for method, path, body, headers in attempts:
            with self.subTest(method=method, path=path):
                status, _, answer = self.client.request(method, path, body, headers)
                self.assertEqual(status, 403)
                if method != "HEAD":
                    self.assertEqual(answer, b"Uploads are turned off")
        code, answer = self.client.curl_put("/files/", self.write_source("curl.txt", b"x" * 3_000_000))
        self.assertEqual((code, answer), (403, b"Uploads are turned off"))
        os.remove(os.path.join(self.base, "curl.txt"))
        self.assertEqual(tree_digest(self.base), before)
        self.assertNotIn(("info", "Browser uploads enabled"), self.program.log_messages())
        # The reading routes answer as they always did, whatever the method.
        status, _, body = self.client.request("DELETE", "/files/keep.txt")
        self.assertEqual((status, body), (200, b"keep"))


class PlainUploads(UploadsTestCase):
    def test_curl_put_lands_whole_and_never_overwrites(self):
        self.wait_logged("info", "Browser uploads enabled")
        data = os.urandom(5 * 1024 * 1024 + 123)
        source = self.write_source("photo.jpg", data)
        self.assertEqual(self.client.curl_put("/files/Pictures/", source), (201, b"photo.jpg\n"))
        self.assertEqual(self.client.curl_put("/files/Pictures/", source), (201, b"photo (1).jpg\n"))
        self.assertEqual(self.client.curl_put("/files/Pictures/named%20here.jpg", source), (201, b"named here.jpg\n"))
        for name in ("photo.jpg", "photo (1).jpg", "named here.jpg"):
            self.assertEqual(self.read("Pictures", name), data, name)
        # An existing file keeps its bytes; the new one gets the next free name.
        self.assertEqual(self.client.curl_put("/files/keep.txt", self.write_source("k", b"new")), (201, b"keep (1).txt\n"))
        self.assertEqual(self.read("keep.txt"), b"keep")
        status, headers, _ = self.client.request("PUT", "/files/Pictures/caf%C3%A9.txt", b"x")
        self.assertEqual((status, headers["location"]), (201, "/files/Pictures/caf%C3%A9.txt"))
        self.wait_logged("info", f"HTTP upload finished: photo (1).jpg ({len(data)} bytes) in /Pictures")
        self.assertFalse(os.path.exists(self.local(WORKSPACE)))

    def test_uploads_of_one_name_at_once_all_keep_their_bytes(self):
        bodies = [bytes([i]) * (2 * 1024 * 1024) for i in range(6)]
        results = [None] * len(bodies)

        def send(i):
            results[i] = self.client.request("PUT", "/files/Pictures/same.bin", bodies[i])

        threads = [threading.Thread(target=send, args=(i,)) for i in range(len(bodies))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(60)
        names = sorted(r[2].decode().strip() for r in results)
        self.assertEqual([r[0] for r in results], [201] * len(bodies))
        self.assertEqual(names, sorted(["same.bin"] + [f"same ({i}).bin" for i in range(1, len(bodies))]))
        landed = sorted(self.read("Pictures", name) for name in names)
        self.assertEqual(landed, sorted(bodies))

    def test_folders_are_made_once(self):
        cases = [
            ("made", 201), ("made", 409), ("made/deeper/deepest", 201), ("made/deeper", 409),
            ("keep.txt", 409), ("keep.txt/below", 409), ("", 400), ("..", 400), ("../escape", 400),
            ("leads-out/new", 403), ("bad%01name", 400), ("a" * 256, 400),
        ]
        for path, expected in cases:
            with self.subTest(path=path):
                status, _, body = self.client.request("POST", "/api/mkdir?path=" + path)
                self.assertEqual(status, expected, body)
        self.assertTrue(os.path.isdir(self.local("made", "deeper", "deepest")))
        self.assertEqual(os.listdir(self.outside), ["secret.txt"])
        self.assertFalse(os.path.exists(os.path.join(self.base, "escape")))
        self.wait_logged("info", "HTTP folder created: /made/deeper/deepest")

    def test_hostile_names_and_paths_write_nothing_anywhere(self):
        before = tree_digest(self.base)
        cases = [
            ("/files/..%2f..%2fescape.txt", 403), ("/files/%2e%2e/escape.txt", 403),
            ("/files/Pictures/..%2f..%2f..%2fescape.txt", 403), ("/files/leads-out/x.txt", 403),
            ("/files/Pictures/", 400), ("/files/", 400), ("/files/a%00b.txt", 400),
            ("/files/new%0aline.txt", 400), ("/files/tab%09.txt", 400), ("/files/" + "n" * 256, 400),
            ("/files/%ff%fe.txt", 400), ("/files/missing/x.txt", 404), ("/files/keep.txt/x.txt", 404),
            (f"/files/{WORKSPACE}/x.part", 403), ("/files/.", 400),
        ]
        for path, expected in cases:
            with self.subTest(path=path):
                status, _, body = self.client.request("PUT", path, b"payload")
                self.assertEqual(status, expected, body)
                self.assertTrue(body, "a refusal says why")
        self.assertEqual(tree_digest(self.base), before)

    def test_requests_from_other_sites_and_wrong_logins_write_nothing(self):
        before = tree_digest(self.base)
        host = f"127.0.0.1:{self.program.port}"
        refused = [
            {"Origin": "http://evil.example"}, {"Origin": "null"}, {"Sec-Fetch-Site": "cross-site"},
            {"Sec-Fetch-Site": "same-site"}, {"Origin": f"http://127.0.0.1:{self.program.port + 1}"},
            {"Origin": f"http://{host}", "Sec-Fetch-Site": "cross-site"},
        ]
        for headers in refused:
            with self.subTest(headers=headers):
                status, answer_headers, body = self.client.request("PUT", "/files/x.txt", b"x", headers)
                self.assertEqual(status, 403, body)
                self.assertFalse(any(k.startswith("access-control-") for k in answer_headers))
                status, _, _ = self.client.request("POST", "/api/mkdir?path=x", None, headers)
                self.assertEqual(status, 403)
                status, _, _ = self.client.tus("POST", "/api/upload", None,
                                               {"Upload-Length": "1", "Upload-Metadata": metadata(filename="x"), **headers})
                self.assertEqual(status, 403)
        for auth in (basic("user", "wrong"), basic("someone", PASSWORD), None):
            status, _, _ = self.client.request("PUT", "/files/x.txt", b"x", auth=auth)
            self.assertEqual(status, 401)
        self.assertEqual(tree_digest(self.base), before)
        # This server's own page and plain clients may write.
        status, _, _ = self.client.request("PUT", "/files/x.txt", b"x",
                                           {"Origin": f"http://{host}", "Sec-Fetch-Site": "same-origin"})
        self.assertEqual(status, 201)

    def test_an_uploaded_page_or_script_is_never_run_from_the_share(self):
        active = ("text/html", "image/svg+xml", "application/javascript", "text/javascript", "application/xhtml+xml")
        for name in ("page.html", "page.HTM", "image.svg", "script.js", "page.xhtml"):
            status, _, _ = self.client.request("PUT", "/files/" + name, b"<script>alert(1)</script>")
            self.assertEqual(status, 201)
            for route in ("/view/", "/files/"):
                status, headers, _ = self.client.request("GET", route + name)
                self.assertEqual(status, 200)
                shown_as = headers["content-type"].split(";")[0]
                inline = headers["content-disposition"].startswith("inline")
                self.assertFalse(inline and shown_as in active, (name, route, headers))
                self.assertEqual(headers["x-content-type-options"], "nosniff")
                self.assertIn("default-src 'self'", headers["content-security-policy"])

    def test_a_body_cut_short_leaves_nothing(self):
        with socket.create_connection(("127.0.0.1", self.program.port)) as sock:
            sock.sendall((f"PUT /files/cut.bin HTTP/1.1\r\nHost: 127.0.0.1:{self.program.port}\r\nAuthorization: {AUTH}\r\n"
                          "Content-Length: 1000000\r\n\r\n").encode() + b"x" * 300_000)
        self.wait_logged("error", "HTTP upload failed: cut.bin: the connection ended before the whole file arrived")
        self.assertFalse(os.path.exists(self.local("cut.bin")))
        self.assertFalse(os.path.exists(self.local(WORKSPACE)))
        # The server goes on serving.
        self.assertEqual(self.client.request("GET", "/files/keep.txt")[2], b"keep")


class ResumableUploads(UploadsTestCase):
    def test_options_announce_the_protocol(self):
        status, headers, _ = self.client.request("OPTIONS", "/api/upload")
        self.assertEqual(status, 204)
        self.assertEqual(headers["tus-resumable"], "1.0.0")
        self.assertEqual(headers["tus-version"], "1.0.0")
        self.assertEqual(set(headers["tus-extension"].split(",")), {"creation", "termination"})

    def test_an_upload_resumes_from_the_bytes_the_server_has(self):
        data = os.urandom(3 * 1024 * 1024 + 17)
        location = self.client.create(len(data), filename="Ünïcødé фото.jpg", folder="Pictures")
        self.assertTrue(location.startswith("/api/upload/"))
        self.assertEqual(self.client.offset(location), 0)
        # A chunk cut off part-way: what arrived counts.
        with socket.create_connection(("127.0.0.1", self.program.port)) as sock:
            sock.sendall((f"PATCH {location} HTTP/1.1\r\nHost: 127.0.0.1:{self.program.port}\r\nAuthorization: {AUTH}\r\nTus-Resumable: 1.0.0\r\n"
                          "Content-Type: application/offset+octet-stream\r\nUpload-Offset: 0\r\n"
                          f"Content-Length: {len(data)}\r\n\r\n").encode() + data[:1_000_000])
            time.sleep(0.3)
        deadline = time.monotonic() + 5
        while self.client.offset(location) != 1_000_000 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.client.offset(location), 1_000_000)
        # Nothing under the final name yet, in HTTP or FTP listings.
        status, _, listing = self.client.request("GET", "/api/list?path=Pictures")
        self.assertEqual(json.loads(listing), [])
        status, _, listing = self.client.request("GET", "/api/list")
        self.assertNotIn(WORKSPACE, listing.decode())
        self.assertEqual(self.client.request("GET", f"/api/list?path={WORKSPACE}")[0], 403)
        self.assertEqual(self.client.request("GET", f"/files/{WORKSPACE}/x")[0], 403)
        # The FTP server starts on its own thread, after HTTP: it may still be on its way.
        self.program.wait_ftp_ready()
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.program.ftp_port, timeout=10)
        ftp.login("user", PASSWORD)
        ftp.cwd("/share")
        self.assertNotIn(WORKSPACE, ftp.nlst())
        self.assertEqual(ftp.nlst("Pictures"), [])
        ftp.quit()
        # A wrong offset writes nothing and says where the upload is.
        status, headers, _ = self.client.patch(location, 0, b"zzzz")
        self.assertEqual((status, headers["upload-offset"]), (409, "1000000"))
        status, headers, _ = self.client.patch(location, 1_000_000, data[1_000_000:2_000_000])
        self.assertEqual((status, headers["upload-offset"]), (204, "2000000"))
        self.assertFalse(os.listdir(self.local("Pictures")))
        status, headers, _ = self.client.patch(location, 2_000_000, data[2_000_000:])
        saved_as = "/files/Pictures/%C3%9Cn%C3%AFc%C3%B8d%C3%A9%20%D1%84%D0%BE%D1%82%D0%BE.jpg"
        self.assertEqual((status, headers["upload-offset"], headers["upload-saved-as"]), (204, str(len(data)), saved_as))
        self.assertEqual(self.read("Pictures", "Ünïcødé фото.jpg"), data)
        # A client that missed that answer learns that the upload is complete, and where it went.
        status, headers, _ = self.client.tus("HEAD", location)
        self.assertEqual((status, headers["upload-offset"], headers["upload-length"], headers["upload-saved-as"]),
                         (200, str(len(data)), str(len(data)), saved_as))
        self.assertEqual(self.client.patch(location, len(data), b"")[0], 204)
        self.assertEqual(self.client.patch(location, 0, b"again")[0], 409)
        self.assertEqual(self.client.request("GET", saved_as)[2], data)
        self.assertFalse(os.path.exists(self.local(WORKSPACE)))
        self.wait_logged("info", f"HTTP upload finished: Ünïcødé фото.jpg ({len(data)} bytes) in /Pictures")
        # One entry for the upload, none for its chunks and offset checks.
        requests = [m for _, m in self.program.log_messages() if m.startswith("HTTP Request: ")]
        self.assertIn("HTTP Request: POST /api/upload", requests)
        self.assertFalse([m for m in requests if m.startswith(("HTTP Request: PATCH", "HTTP Request: HEAD"))], requests)

    def test_a_client_that_stops_sending_is_ended_and_its_bytes_count(self):
        location = self.client.create(1_000_000, filename="stalled.bin")
        with socket.create_connection(("127.0.0.1", self.program.port)) as sock:
            sock.sendall((f"PATCH {location} HTTP/1.1\r\nHost: 127.0.0.1:{self.program.port}\r\nAuthorization: {AUTH}\r\nTus-Resumable: 1.0.0\r\n"
                          "Content-Type: application/offset+octet-stream\r\nUpload-Offset: 0\r\n"
                          "Content-Length: 1000000\r\n\r\n").encode() + b"s" * 400_000)
            time.sleep(0.5)
            # One request writes an upload at a time.
            status, _, _ = self.client.patch(location, 400_000, b"t" * 10)
            self.assertEqual(status, 423)
            sock.settimeout(90)
            started = time.monotonic()
            ended = False
            while not ended:  # whatever the server says last, it then closes the connection
                try:
                    ended = sock.recv(65536) == b""
                except ConnectionResetError:
                    ended = True
            self.assertLess(time.monotonic() - started, 75)
        self.assertEqual(self.client.offset(location), 400_000)
        self.assertEqual(self.client.patch(location, 400_000, b"t" * 600_000)[0], 204)
        self.assertEqual(self.read("stalled.bin"), b"s" * 400_000 + b"t" * 600_000)

    def test_bad_requests_are_answered_and_write_nothing(self):
        location = self.client.create(10, filename="ten.bin")
        upload_cases = [
            ("missing protocol header", lambda: self.client.request(
                "PATCH", location, b"x", {"Upload-Offset": "0", "Content-Type": "application/offset+octet-stream"}), 412),
            ("wrong content type", lambda: self.client.tus(
                "PATCH", location, b"x", {"Upload-Offset": "0", "Content-Type": "text/plain"}), 415),
            ("offset not a number", lambda: self.client.tus(
                "PATCH", location, b"x", {"Upload-Offset": "-1", "Content-Type": "application/offset+octet-stream"}), 400),
            ("beyond the length", lambda: self.client.patch(location, 0, b"x" * 11), 400),
            ("unknown upload", lambda: self.client.patch("/api/upload/" + "0" * 32, 0, b"x"), 404),
            ("not an id", lambda: self.client.patch("/api/upload/..%2f..%2fkeep.txt", 0, b"x"), 404),
        ]
        for name, send, expected in upload_cases:
            with self.subTest(name):
                status, _, body = send()
                self.assertEqual(status, expected, body)
        self.assertEqual(self.client.offset(location), 0)
        creation_cases = [
            ({"Upload-Length": "-5", "Upload-Metadata": metadata(filename="a")}, 400),
            ({"Upload-Length": "99999999999999999999999", "Upload-Metadata": metadata(filename="a")}, 400),
            ({"Upload-Length": str(1 << 62), "Upload-Metadata": metadata(filename="a")}, 507),
            ({"Upload-Metadata": metadata(filename="a")}, 400),
            ({"Upload-Length": "1", "Upload-Defer-Length": "1", "Upload-Metadata": metadata(filename="a")}, 400),
            ({"Upload-Length": "1", "Upload-Metadata": "filename !!!notbase64"}, 400),
            ({"Upload-Length": "1"}, 400),
            ({"Upload-Length": "1", "Upload-Metadata": metadata(filename="a", folder="../outside")}, 403),
            ({"Upload-Length": "1", "Upload-Metadata": metadata(filename="a", folder="leads-out")}, 403),
            ({"Upload-Length": "1", "Upload-Metadata": metadata(filename="a", folder="missing")}, 404),
            ({"Upload-Length": "1", "Upload-Metadata": metadata(filename="a", folder=WORKSPACE)}, 403),
        ]
        for name in ["", ".", "..", "a/b", "a\\b", "a\x00b", "a\x07b", "a\x7fb", "n" * 256, "bad\udcff.txt"]:
            creation_cases.append(({"Upload-Length": "1", "Upload-Metadata": metadata(filename=name)}, 400))
        before = tree_digest(self.base)
        for headers, expected in creation_cases:
            with self.subTest(headers=headers):
                status, _, body = self.client.tus("POST", "/api/upload", None, headers)
                self.assertEqual(status, expected, body)
                self.assertTrue(body)
        self.assertEqual(tree_digest(self.base), before)

    def test_cancelling_removes_the_data(self):
        location = self.client.create(100, filename="gone.bin")
        self.assertEqual(self.client.patch(location, 0, b"x" * 40)[0], 204)
        status, headers, _ = self.client.tus("DELETE", location)
        self.assertEqual((status, headers["tus-resumable"]), (204, "1.0.0"))
        self.assertIsNone(self.client.offset(location))
        self.assertFalse(os.path.exists(self.local(WORKSPACE)))
        self.assertEqual(self.client.tus("DELETE", location)[0], 404)

    def test_an_empty_file_and_a_name_taken_meanwhile(self):
        first = self.client.create(3, filename="same.txt")
        second = self.client.create(3, filename="same.txt")
        self.client.create(0, filename="empty.txt")
        self.assertEqual(self.read("empty.txt"), b"")
        self.assertEqual(self.client.patch(second, 0, b"two")[0], 204)
        self.assertEqual(self.client.patch(first, 0, b"one")[0], 204)
        self.assertEqual((self.read("same.txt"), self.read("same (1).txt")), (b"two", b"one"))
        self.assertEqual(self.client.tus("HEAD", first)[1]["upload-saved-as"], "/files/same%20(1).txt")

    def test_a_folder_removed_during_the_upload_fails_cleanly(self):
        os.mkdir(self.local("Trip"))
        location = self.client.create(8, filename="a.bin", folder="Trip")
        self.assertEqual(self.client.patch(location, 0, b"1234")[0], 204)
        os.rmdir(self.local("Trip"))
        status, _, body = self.client.patch(location, 4, b"5678")
        self.assertEqual(status, 409)
        self.assertEqual(body, b"The target folder /Trip no longer exists")
        self.wait_logged("error", "HTTP upload failed: a.bin: The target folder /Trip no longer exists")
        self.assertFalse(os.path.exists(self.local("Trip")))
        self.assertFalse(os.path.exists(self.local(WORKSPACE)))

    def test_unfinished_uploads_are_capped_per_address_and_expire_when_idle(self):
        locations = [self.client.create(10, filename=f"f{i}.bin") for i in range(32)]
        status, _, body = self.client.tus("POST", "/api/upload", None,
                                          {"Upload-Length": "10", "Upload-Metadata": metadata(filename="more.bin")})
        self.assertEqual(status, 429, body)
        self.assertEqual(self.client.tus("DELETE", locations.pop())[0], 204)
        locations.append(self.client.create(10, filename="more.bin"))
        # Data untouched for more than a day goes at the next upload; the rest stays.
        stale = locations[0]
        part = self.local(WORKSPACE, stale.rsplit("/", 1)[1] + ".part")
        two_days_ago = time.time() - 2 * 86400
        os.utime(part, (two_days_ago, two_days_ago))
        self.client.create(1, filename="trigger.bin")
        self.assertIsNone(self.client.offset(stale))
        self.assertEqual(self.client.offset(locations[1]), 0)
        remaining = os.listdir(self.local(WORKSPACE))
        stale_id = stale.rsplit("/", 1)[1]
        self.assertFalse([name for name in remaining if name.startswith(stale_id)])
        self.assertEqual(len(remaining), 2 * len(locations))  # the others and the trigger, each .part and .info

    def test_a_new_shared_folder_never_receives_an_upload_for_the_old_one(self):
        location = self.client.create(8, filename="moved.bin")
        self.assertEqual(self.client.patch(location, 0, b"1234")[0], 204)
        other = os.path.join(self.base, "other")
        os.mkdir(other)
        seen = len(self.program.lines)
        self.program.launch_again(other)
        started = self.program.wait_for(r"HTTP Server started on [\d.]+:(\d+)", start=seen)
        self.program.wait_for(r"Shared directory: .*other$", start=seen)
        # Started again on a port of its own choosing (the tests ask for any free one).
        self.client.port = int(started.group(1))
        status, _, _ = self.client.patch(location, 4, b"5678")
        self.assertEqual(status, 404)
        self.assertEqual(os.listdir(other), [])
        self.assertFalse(os.path.exists(self.local("moved.bin")))


class FullDisk(unittest.TestCase):
    """The program in a mount namespace of its own, sharing a small tmpfs."""

    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="tessaline-full-")
        self.addCleanup(shutil.rmtree, self.base, ignore_errors=True)
        self.share = os.path.join(self.base, "small")
        os.mkdir(self.share)
        launcher = small_disk_launcher(self.base, self.share, "8m", self)
        self.program = Program(self.share, "--allow-uploads", binary=launcher).wait_started()
        self.client = Client(self.program.port)
        # The tmpfs as the program sees it.
        self.seen = f"/proc/{self.program.process.pid}/root{self.share}"

    def tearDown(self):
        self.program.stop()
        shutil.rmtree(self.base, ignore_errors=True)

    def test_a_full_disk_fails_the_upload_with_507_and_removes_its_data(self):
        status, _, body = self.client.request("PUT", "/files/big.bin", b"x" * (12 * 1024 * 1024))
        self.assertEqual((status, body), (507, b"Not enough free space on the PC for this file"))
        location = "unused"
        status, _, body = self.client.tus("POST", "/api/upload", None,
                                          {"Upload-Length": str(12 << 20), "Upload-Metadata": metadata(filename="b")})
        self.assertEqual(status, 507, body)
        # A length that fits when it is announced, and then does not: another file took the room.
        location = self.client.create(6 << 20, filename="late.bin")
        self.assertEqual(self.client.request("PUT", "/files/filler.bin", b"f" * (5 << 20))[0], 201)
        status, _, body = self.client.patch(location, 0, os.urandom(6 << 20))
        self.assertEqual(status, 507, body)
        self.assertEqual(body, b"Not enough free space on the PC: the upload was stopped and its data removed")
        # Sent without a length (chunked), the failure comes while writing.
        chunked = subprocess.run(["curl", "-sS", "-u", f"user:{PASSWORD}", "-T", "-", "-H", "Transfer-Encoding: chunked",
                                  "-w", "\n%{http_code}", f"http://127.0.0.1:{self.program.port}/files/stream.bin"],
                                 input=os.urandom(6 << 20), capture_output=True, timeout=60)
        self.assertTrue(chunked.stdout.endswith(b"\n507"), chunked.stdout[-200:])
        self.assertIn(("error", "HTTP upload failed: late.bin: the PC's disk is full"), self.program.log_messages())
        self.assertEqual(sorted(os.listdir(self.seen)), ["filler.bin"])
        self.assertEqual(self.client.request("GET", "/files/filler.bin")[0], 200)


if __name__ == "__main__":
    unittest.main()
