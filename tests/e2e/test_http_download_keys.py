"""Download keys against the real program: what a key opens without the login, and the table of
what it does not (another file or folder, the listing, a search, writing methods, altered, expired
by a restart, beside a wrong login), bad keys paced like wrong passwords, and no key anywhere in
what the program prints."""
import http.client
import json
import os
import shutil
import tempfile
import threading
import time
import unittest
import urllib.parse

from harness import PASSWORD, Program, basic

MANAGER = "AndroidDownloadManager/13 (Linux; U; Android 13)"


def request(port, method, target, headers=None, body=None, source="127.0.0.1"):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60, source_address=(source, 0))
    try:
        connection.request(method, target, body=body,
                           headers={"Host": f"127.0.0.1:{port}", "User-Agent": MANAGER, **(headers or {})})
        response = connection.getresponse()
        return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
    finally:
        connection.close()


LOGIN = {"Authorization": basic("user", PASSWORD)}


def write(share, relative, data):
    path = os.path.join(share, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class KeysOfOneRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.share = tempfile.mkdtemp(prefix="tessaline-keys-")
        write(cls.share, "Docs/a.pdf", b"A" * 1000)
        write(cls.share, "Docs/b.pdf", b"B" * 10)
        write(cls.share, "Docs/gone.txt", b"soon gone")
        write(cls.share, "Docs/Sub/deep.txt", b"deep")
        write(cls.share, "Other/c.txt", b"other")
        write(cls.share, "top.txt", b"top")
        cls.program = Program(cls.share).wait_started()
        cls.port = cls.program.port

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        shutil.rmtree(cls.share, ignore_errors=True)

    def keys_of(self, folder):
        status, headers, _ = request(self.port, "GET", "/api/list?path=" + urllib.parse.quote(folder), LOGIN)
        self.assertEqual(status, 200)
        return headers["x-download-key"], headers["x-archive-key"]

    def zip_key(self, query):
        status, _, body = request(self.port, "GET", "/api/zip-key?" + query, LOGIN)
        self.assertEqual(status, 200)
        return json.loads(body)["key"]

    def search_keys(self, q):
        status, _, body = request(self.port, "GET", "/api/search?q=" + q, LOGIN)
        self.assertEqual(status, 200)
        lines = [json.loads(line) for line in body.decode().splitlines()]
        return {line["path"]: line.get("key") for line in lines if "path" in line}

    def test_a_key_serves_what_it_was_made_for_to_a_client_without_the_login(self):
        docs, docs_zip = self.keys_of("Docs")
        top, _ = self.keys_of("")
        found = self.search_keys("deep")
        self.assertEqual(set(found), {"Docs/Sub/deep.txt"})
        chosen = self.zip_key("path=Docs&name=b.pdf&name=a.pdf")
        cases = [
            ("GET", f"/files/Docs/a.pdf?key={docs}", {}, 200, b"A" * 1000),
            ("HEAD", f"/files/Docs/a.pdf?key={docs}", {}, 200, b""),
            ("GET", f"/files/Docs/a.pdf?key={docs}", {"Range": "bytes=990-"}, 206, b"A" * 10),
            ("GET", f"/view/Docs/b.pdf?key={docs}", {}, 200, b"B" * 10),
            ("GET", f"/files/top.txt?key={top}", {}, 200, b"top"),
            ("GET", f"/files/Docs/Sub/deep.txt?key={found['Docs/Sub/deep.txt']}", {}, 200, b"deep"),
            # The address may spell the path otherwise and still name the same file.
            ("GET", f"/files/Docs//a.pdf?key={docs}", {}, 200, b"A" * 1000),
            ("GET", f"/files/Docs/a.pdf?key={docs}", LOGIN, 200, b"A" * 1000),
        ]
        for method, target, headers, want, body in cases:
            with self.subTest(target=target, method=method):
                status, _, got = request(self.port, method, target, headers)
                self.assertEqual(status, want)
                self.assertEqual(got, body)
        for target in (f"/api/zip?path=Docs&key={docs_zip}", f"/api/zip?path=Docs&name=a.pdf&name=b.pdf&key={chosen}"):
            with self.subTest(target=target):
                status, headers, got = request(self.port, "GET", target)
                self.assertEqual(status, 200)
                self.assertEqual(headers["content-type"], "application/zip")
        status, _, got = request(self.port, "POST", f"/api/zip?key={chosen}",
                                 {"Content-Type": "application/x-www-form-urlencoded"}, "path=Docs&name=a.pdf&name=b.pdf")
        self.assertEqual((status, got[:2]), (200, b"PK"))

    def test_a_key_opens_nothing_else(self):
        docs, docs_zip = self.keys_of("Docs")
        deep = self.search_keys("deep")["Docs/Sub/deep.txt"]
        chosen = self.zip_key("path=Docs&name=a.pdf")
        altered = docs[:20] + ("A" if docs[20] != "A" else "B") + docs[21:]
        form = {"Content-Type": "application/x-www-form-urlencoded"}
        refused = [
            ("GET", "/files/Docs/a.pdf", {}, None, "no key"),
            ("GET", f"/files/Other/c.txt?key={docs}", {}, None, "another folder's file"),
            ("GET", f"/files/Docs/Sub/deep.txt?key={docs}", {}, None, "a file below the folder"),
            ("GET", f"/files/top.txt?key={docs}", {}, None, "a file above the folder"),
            ("GET", f"/files/Docs/a.pdf?key={deep}", {}, None, "another file's key"),
            ("GET", f"/api/list?path=Docs&key={docs}", {}, None, "the listing"),
            ("GET", f"/api/search?path=Docs&q=a&key={docs}", {}, None, "a search"),
            ("GET", f"/api/thumb?path=Docs/a.pdf&size=256&key={docs}", {}, None, "a thumbnail"),
            ("GET", f"/api/zip?path=Docs&key={docs}", {}, None, "the files' key on their ZIP"),
            ("GET", f"/api/zip?path=Other&key={docs_zip}", {}, None, "another folder's ZIP"),
            ("GET", f"/api/zip?path=Docs&name=a.pdf&key={docs_zip}", {}, None, "the folder's ZIP key on a selection"),
            ("GET", f"/api/zip?path=Docs&name=a.pdf&name=b.pdf&key={chosen}", {}, None, "a larger selection"),
            ("POST", f"/api/zip?key={chosen}", form, "path=Docs&name=b.pdf", "a form naming another ZIP"),
            ("GET", f"/api/zip-key?path=Docs&key={docs}", {}, None, "asking for keys"),
            ("PUT", f"/files/Docs/a.pdf?key={docs}", {}, "x", "PUT"),
            ("DELETE", f"/files/Docs/a.pdf?key={docs}", {}, None, "DELETE"),
            ("POST", f"/files/Docs/a.pdf?key={docs}", form, "", "POST"),
            ("OPTIONS", f"/files/Docs/a.pdf?key={docs}", {}, None, "OPTIONS"),
            ("GET", f"/files/Docs/a.pdf?key={altered}", {}, None, "an altered key"),
            ("GET", "/files/Docs/a.pdf?key=", {}, None, "an empty key"),
            ("GET", "/files/Docs/a.pdf?key=" + "A" * 201, {}, None, "a key over 200 characters"),
            ("GET", "/files/Docs/a.pdf?key=" + "%21" * 48, {}, None, "not Base64"),
            ("GET", f"/files/Docs/a.pdf?key={docs}&key={docs}", {}, None, "the key twice"),
            ("GET", f"/files/Docs/a.pdf?key={docs}", {"Authorization": basic("user", "wrong")}, None,
             "beside a wrong login"),
            ("GET", f"/files/Docs/a.pdf?key={docs}", {"Authorization": "Bearer " + docs}, None,
             "beside another kind of Authorization"),
        ]
        for method, target, headers, body, what in refused:
            with self.subTest(what):
                # Each from an address of its own, so that the pacing of wrong keys stays out of it.
                source = f"127.0.1.{refused.index((method, target, headers, body, what)) + 1}"
                status, answer, _ = request(self.port, method, target, headers, body, source=source)
                self.assertEqual(status, 401)
                self.assertIn("www-authenticate", answer)

    def test_a_key_to_a_removed_file_finds_nothing(self):
        docs, _ = self.keys_of("Docs")
        self.assertEqual(request(self.port, "GET", f"/files/Docs/gone.txt?key={docs}")[0], 200)
        os.remove(os.path.join(self.share, "Docs", "gone.txt"))
        self.assertEqual(request(self.port, "GET", f"/files/Docs/gone.txt?key={docs}")[0], 404)

    def test_the_keys_of_an_earlier_run_and_of_another_password_open_nothing(self):
        docs, docs_zip = self.keys_of("Docs")
        for password in (PASSWORD, "another password"):
            with self.subTest(password=password), Program(self.share, password=password) as other:
                self.assertEqual(request(other.port, "GET", f"/files/Docs/a.pdf?key={docs}")[0], 401)
                self.assertEqual(request(other.port, "GET", f"/api/zip?path=Docs&key={docs_zip}")[0], 401)
                status, headers, _ = request(other.port, "GET", "/api/list?path=Docs",
                                             {"Authorization": basic("user", password)})
                self.assertEqual(status, 200)
                self.assertNotEqual(headers["x-download-key"], docs)
                self.assertEqual(request(other.port, "GET", f"/files/Docs/a.pdf?key={headers['x-download-key']}")[0], 200)

    def test_wrong_keys_are_paced_like_wrong_passwords(self):
        docs, _ = self.keys_of("Docs")
        wrong = f"/files/Docs/a.pdf?key={docs[:-2]}AA"
        source = "127.0.2.1"
        for _ in range(5):
            self.assertEqual(request(self.port, "GET", wrong, source=source)[0], 401)
        start = time.monotonic()
        self.assertEqual(request(self.port, "GET", wrong, source=source)[0], 401)
        self.assertGreaterEqual(time.monotonic() - start, 1.0)
        self.program.wait_for(r"too many failed logins from 127\.0\.2\.1; further attempts are slowed")

        # A burst of wrong keys from that address, more at once than may wait: those beyond are
        # closed unanswered, the others wait their turns (not waited for here), and another
        # device is served meanwhile.
        outcomes = []

        def guess():
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=3, source_address=(source, 0))
            try:
                connection.request("GET", wrong, headers={"Host": f"127.0.0.1:{self.port}"})
                outcomes.append(connection.getresponse().status)
            except TimeoutError:
                outcomes.append("waiting")
            except (OSError, http.client.HTTPException):
                outcomes.append("closed")
            finally:
                connection.close()
        threads = [threading.Thread(target=guess) for _ in range(16)]
        for thread in threads:
            thread.start()
        time.sleep(0.5)
        self.assertEqual(request(self.port, "GET", f"/files/Docs/a.pdf?key={docs}", source="127.0.2.2")[0], 200)
        for thread in threads:
            thread.join(30)
        self.assertFalse(any(thread.is_alive() for thread in threads))
        self.assertNotIn(200, outcomes)
        self.assertIn("closed", outcomes)
        self.assertIn("waiting", outcomes)

    def test_neither_a_key_nor_a_form_refused_unread_clears_the_wrong_passwords(self):
        docs, _ = self.keys_of("Docs")
        source = "127.0.3.1"
        wrong = {"Authorization": basic("user", "wrong")}
        form = {"Content-Type": "text/plain"}
        for clearing in ("GET", "POST"):
            with self.subTest(clearing):
                for _ in range(6):
                    self.assertEqual(request(self.port, "GET", "/api/list", wrong, source=source)[0], 401)
                if clearing == "GET":
                    self.assertEqual(request(self.port, "GET", f"/files/Docs/a.pdf?key={docs}", source=source)[0], 200)
                else:
                    self.assertEqual(request(self.port, "POST", f"/api/zip?key={docs}", form, "x", source=source)[0], 415)
                start = time.monotonic()
                self.assertEqual(request(self.port, "GET", "/api/list", wrong, source=source)[0], 401)
                self.assertGreaterEqual(time.monotonic() - start, 1.0, "the wrong passwords were forgotten")
                # The right password clears them, for the next round.
                self.assertEqual(request(self.port, "GET", "/api/list", LOGIN, source=source)[0], 200)

    def test_no_key_is_printed(self):
        docs, docs_zip = self.keys_of("Docs")
        request(self.port, "GET", f"/files/Docs/a.pdf?key={docs}")
        request(self.port, "GET", f"/files/Docs/missing.pdf?key={docs}")
        request(self.port, "GET", f"/api/zip?path=Docs&key={docs_zip}")
        # Not a URI: refused, and logged without what follows its path.
        self.assertEqual(request(self.port, "GET", f"/files/Docs/a.pdf?key={docs}&x={{")[0], 400)
        request(self.port, "GET", "/keys-printed-check")
        self.program.wait_for(r"HTTP Request: GET /keys-printed-check$")
        printed = "\n".join(self.program.lines)
        self.assertIn("HTTP Request: GET /files/Docs/a.pdf\n", printed + "\n")
        self.assertNotIn(docs, printed)
        self.assertNotIn(docs_zip, printed)
        self.assertNotIn("key=", printed)


class OpenShare(unittest.TestCase):
    def test_a_share_open_to_everyone_gives_no_keys(self):
        share = tempfile.mkdtemp(prefix="tessaline-keys-open-")
        try:
            write(share, "Docs/a.pdf", b"A")
            with Program(share, "--anonymous") as program:
                status, headers, _ = request(program.port, "GET", "/api/list?path=Docs")
                self.assertEqual(status, 200)
                self.assertNotIn("x-download-key", headers)
                self.assertNotIn("x-archive-key", headers)
                status, _, body = request(program.port, "GET", "/api/search?q=a")
                self.assertNotIn(b'"key"', body)
                self.assertEqual(json.loads(request(program.port, "GET", "/api/zip-key?path=Docs")[2]), {})
                self.assertEqual(request(program.port, "GET", "/")[1]["referrer-policy"], "no-referrer")
        finally:
            shutil.rmtree(share, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
