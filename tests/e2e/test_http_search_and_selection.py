"""Searching below a folder (/api/search) and downloading chosen entries of a folder as one ZIP
(/api/zip with names, by address or by form), with real clients against the real program."""
import http.client
import io
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unicodedata
import unittest
import urllib.parse
import zipfile

from harness import BINARY, PASSWORD, PeakRss, Program, basic

AUTH = basic("user", PASSWORD)
NDJSON = "application/x-ndjson; charset=utf-8"


def cpu_ticks(pid):
    """User and system time the process has used so far, in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def thread_count(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    raise AssertionError("no Threads line")


def ticks_over(pid, seconds):
    before = cpu_ticks(pid)
    time.sleep(seconds)
    return cpu_ticks(pid) - before


TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def write(root, relative, content=b"x"):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)


def launcher_without_root_powers(base):
    """Run as root, the program would read every folder; started through this launcher it keeps
    root's user id but not the powers to read and search what its mode bits forbid."""
    if os.geteuid() != 0:
        return None
    path = os.path.join(base, "launch-without-dac")
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\nexec setpriv --bounding-set -dac_override,-dac_read_search \"{BINARY}\" \"$@\"\n")
    os.chmod(path, 0o755)
    return path


class Client:
    """Requests to the program on 127.0.0.1, with or without the password."""

    def __init__(self, port):
        self.port = port

    def request(self, method, target, body=None, headers=None, auth=True):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            all_headers = {"Authorization": AUTH} if auth else {}
            all_headers.update(headers or {})
            connection.request(method, target, body=body, headers=all_headers)
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def search(self, path, query):
        target = "/api/search?" + urllib.parse.urlencode({"path": path, "q": query})
        status, headers, body = self.request("GET", target)
        if status != 200:
            raise AssertionError(f"{target}: {status} {body!r}")
        lines = [json.loads(line) for line in body.decode().splitlines()]
        return headers, lines[:-1], lines[-1]


class SearchAndSelection(unittest.TestCase):
    """A password-protected share with uploads off, served for the whole class."""

    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="tessaline-search-")
        cls.share = os.path.join(cls.base, "Shared")
        files = {
            "Docs/2025/tax 2025.pdf": b"%PDF 2025",
            "Docs/2025/Receipts/bakery.jpg": b"bread",
            "Docs/2024/Tax return 2024.PDF": b"%PDF 2024",
            unicodedata.normalize("NFC", "Docs/Résumé.pdf"): b"cv",
            unicodedata.normalize("NFD", "Docs/Old/Résumé 2019.pdf"): b"old cv",
            "Docs/Ελληνικά/Ταξίδι.txt": b"trip",
            "Photos/a.jpg": b"A" * 1000,
            "Photos/b.jpg": b"B" * 2000,
            "Photos/c.jpg": b"C" * 3000,
            "Photos/Trip/day 1.jpg": b"day",
            "Photos/Trip/night/moon.jpg": b"moon",
            "Photos/Caf\u00e9 au lait.png": b"cafe",
            ".tessaline-uploads/tax unfinished.pdf": b"half",
            "Docs/.tessaline-uploads/tax hidden.pdf": b"hidden",
            "Docs/Locked/tax locked.pdf": b"locked",
        }
        for name, content in files.items():
            write(cls.share, name, content)
        os.makedirs(os.path.join(cls.share, "Docs", "Taxes"))
        os.makedirs(os.path.join(cls.share, "Photos", "Empty"))
        for i in range(1100):
            write(cls.share, f"Many/match {i:04d}.txt", str(i).encode())
        write(cls.base, "tax outside.pdf", b"outside")
        # A link back up to the share: a walk that followed it would go round for ever.
        os.symlink("../../..", os.path.join(cls.share, "Docs", "2025", "Receipts", "loop back tax"))
        os.chmod(os.path.join(cls.share, "Docs", "Locked"), 0)
        # Only the test of the activity log asks for this one, so it sees its first failure.
        os.makedirs(os.path.join(cls.share, "Sealed"), mode=0)
        cls.program = Program(cls.share, binary=launcher_without_root_powers(cls.base)).wait_started()
        cls.client = Client(cls.program.port)

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        os.chmod(os.path.join(cls.share, "Docs", "Locked"), 0o700)
        os.chmod(os.path.join(cls.share, "Sealed"), 0o700)
        shutil.rmtree(cls.base, ignore_errors=True)

    # --- search ------------------------------------------------------------------------------

    def test_search_finds_parts_of_names_words_in_any_order_accents_and_folders(self):
        resume = {unicodedata.normalize("NFC", "Docs/Résumé.pdf"), unicodedata.normalize("NFD", "Docs/Old/Résumé 2019.pdf")}
        cases = [
            ("Docs", "tax", {"Docs/2025/tax 2025.pdf", "Docs/2024/Tax return 2024.PDF", "Docs/Taxes",
                             "Docs/2025/Receipts/loop back tax"}),
            ("Docs", "2025 TAX", {"Docs/2025/tax 2025.pdf"}),
            ("Docs", "ax ret", {"Docs/2024/Tax return 2024.PDF"}),
            ("Docs", "resume", resume),
            ("Docs", unicodedata.normalize("NFD", "RÉSUMÉ"), resume),
            ("Docs", "ελληνικα", {"Docs/Ελληνικά"}),
            ("Docs", "receipts", {"Docs/2025/Receipts"}),
            ("", "bakery", {"Docs/2025/Receipts/bakery.jpg"}),
            ("Photos", "cafe", {"Photos/Caf\u00e9 au lait.png"}),
            ("Docs", "nothing of the kind", set()),
        ]
        for path, query, expected in cases:
            with self.subTest(path=path, query=query):
                _, matches, end = self.client.search(path, query)
                paths = [m["path"] for m in matches]
                self.assertEqual(sorted(paths), sorted(expected), "each match once")
                self.assertEqual(end, {"done": True, "matches": len(expected), "cut": False})

    def test_search_lines_carry_the_listings_fields_and_the_request_is_logged(self):
        headers, matches, _ = self.client.search("Docs/2025", "2025")
        self.assertEqual(headers["Content-Type"], NDJSON)
        self.assertEqual(headers["Cache-Control"], "no-store")
        by_path = {m["path"]: m for m in matches}
        # A file comes with the key that downloads it without the login; a folder without one.
        self.assertEqual(list(by_path["Docs/2025/tax 2025.pdf"]), ["path", "isDirectory", "size", "lastModified", "key"])
        self.assertEqual([m["path"] for m in matches if m["isDirectory"] and "key" in m], [])
        self.assertEqual(by_path["Docs/2025/tax 2025.pdf"]["size"], len(b"%PDF 2025"))
        self.assertFalse(by_path["Docs/2025/tax 2025.pdf"]["isDirectory"])
        status, _, listing = self.client.request("GET", "/api/list?path=Docs%2F2025")
        self.assertEqual(status, 200)
        listed = {e["name"]: e for e in json.loads(listing)}
        self.assertEqual(by_path["Docs/2025/tax 2025.pdf"]["lastModified"], listed["tax 2025.pdf"]["lastModified"])
        self.program.wait_for(r"\] info HTTP Request: GET /api/search$")

    def test_a_folder_that_cannot_be_listed_is_told_in_the_activity_log_once_while_it_lasts(self):
        asks = [("GET", "/api/list?path=Sealed"), ("GET", "/api/list?path=Sealed&order=name"),
                ("GET", "/api/zip?path=Sealed"), ("GET", "/api/search?path=Sealed&q=x"),
                ("GET", "/api/list?path=Sealed")]
        for method, target in asks:
            with self.subTest(target=target):
                status, _, body = self.client.request(method, target)
                self.assertEqual((status, body), (500, b"Error listing directory"))
        self.program.wait_for(r"\] info HTTP Request: GET /api/list$")
        sealed = os.path.join(self.share, "Sealed")
        told = [(level, message) for level, message in self.program.log_messages() if "Sealed" in message]
        self.assertEqual(len(told), 1, told)
        level, message = told[0]
        self.assertEqual(level, "error")
        self.assertTrue(message.startswith("Error listing directory: " + sealed + ": "), message)
        self.assertIn("ermission denied", message)
        # Nothing of it goes to standard output beside the log.
        self.assertFalse([line for line in self.program.lines if line.startswith("Error listing directory")])

    def test_search_stops_at_a_thousand_matches_and_says_so(self):
        _, matches, end = self.client.search("Many", "match")
        self.assertEqual(len(matches), 1000)
        self.assertEqual(len({m["path"] for m in matches}), 1000)
        self.assertEqual(end, {"done": True, "matches": 1000, "cut": True, "reason": "matches"})

    def test_search_passes_over_links_unreadable_folders_and_unfinished_uploads(self):
        # The link is found by its name but not walked into: nothing comes twice or through it.
        _, matches, end = self.client.search("", "jpg")
        paths = [m["path"] for m in matches]
        self.assertEqual(len(paths), len(set(paths)))
        self.assertFalse([p for p in paths if "loop back" in p])
        self.assertEqual(end["cut"], False)
        _, matches, _ = self.client.search("", "tax")
        paths = {m["path"] for m in matches}
        self.assertNotIn("Docs/Locked/tax locked.pdf", paths, "a folder that cannot be read is passed over")
        self.assertFalse([p for p in paths if "unfinished" in p or "hidden" in p or "outside" in p], paths)
        self.assertIn("Docs/2025/Receipts/loop back tax", paths)

    def test_search_refusals(self):
        base_path = urllib.parse.quote(os.path.join(self.base), safe="")
        cases = [
            ("path=..&q=tax", 403, b"Access denied"),
            ("path=%2e%2e&q=tax", 403, b"Access denied"),
            ("path=%2E%2E%2F%2E%2E&q=tax", 403, b"Access denied"),
            ("path=Docs%2F..%2F..&q=tax", 403, b"Access denied"),
            ("path=..%5C..&q=tax", 403, b"Access denied"),
            ("path=Docs%5C..%5C..&q=tax", 403, b"Access denied"),
            ("path=/etc&q=tax", 403, b"Access denied"),
            ("path=%2Fetc&q=passwd", 403, b"Access denied"),
            (f"path={base_path}&q=tax", 403, b"Access denied"),
            ("path=.tessaline-uploads&q=tax", 403, b"Access denied"),
            ("path=..%00&q=tax", 400, b"The path may not hold a NUL character"),
            ("path=Docs%00..&q=tax", 400, b"The path may not hold a NUL character"),
            ("path=missing&q=tax", 404, b"Directory not found"),
            ("path=Docs%2FLocked&q=tax", 500, b"Error listing directory"),
            ("path=Photos%2Fa.jpg&q=tax", 404, b"Directory not found"),
            ("path=Docs", 400, b"Empty search: give a part of a name to look for"),
            ("path=Docs&q=", 400, b"Empty search: give a part of a name to look for"),
            ("path=Docs&q=%20%20", 400, b"Empty search: give a part of a name to look for"),
            ("path=Docs&q=" + "a" * 257, 400, b"The search is too long: at most 256 characters"),
            ("path=Docs&q=" + "%C3%A9" * 257, 400, b"The search is too long: at most 256 characters"),
            ("path=Docs&q=tax%00", 400, b"The search may not hold control characters"),
            ("path=Docs&q=tax%0D%0A2025", 400, b"The search may not hold control characters"),
            ("path=Docs&q=%1B%5B31m", 400, b"The search may not hold control characters"),
            ("path=Docs&q=%FF", 400, b"The search must be UTF-8 text"),
        ]
        for query, status, text in cases:
            with self.subTest(query=query[:60]):
                got, headers, body = self.client.request("GET", "/api/search?" + query)
                self.assertEqual((got, body), (status, text))
                self.assertEqual(headers["Content-Type"], "text/plain; charset=utf-8")
        for auth in [None, basic("user", "wrong")]:
            got, headers, body = self.client.request(
                "GET", "/api/search?path=Docs&q=tax", headers={"Authorization": auth} if auth else {}, auth=False)
            self.assertEqual(got, 401)
            self.assertIn("WWW-Authenticate", headers)
        self.assertEqual(self.client.search("", "256" + "a" * 253)[2]["matches"], 0, "256 characters are taken")

    # --- selection ---------------------------------------------------------------------------

    def unzip(self, body):
        with zipfile.ZipFile(io.BytesIO(body)) as archive:
            self.assertIsNone(archive.testzip())
            names = archive.namelist()
            self.assertEqual(len(names), len(set(names)), "no entry twice")
            return {name: archive.read(name) for name in names}

    def test_chosen_entries_unpack_to_exactly_them_with_folders_whole(self):
        target = "/api/zip?" + urllib.parse.urlencode(
            [("path", "Photos"), ("name", "a.jpg"), ("name", "Trip"), ("name", "Empty"), ("name", "a.jpg"),
             ("name", "Caf\u00e9 au lait.png")])
        status, headers, body = self.client.request("GET", target)
        self.assertEqual(status, 200, body[:200])
        self.assertEqual(headers["Content-Type"], "application/zip")
        self.assertEqual(headers["Content-Disposition"], "attachment; filename=\"Photos.zip\"; filename*=UTF-8''Photos.zip")
        self.assertEqual(self.unzip(body), {
            "a.jpg": b"A" * 1000, "Trip/": b"", "Trip/day 1.jpg": b"day", "Trip/night/": b"",
            "Trip/night/moon.jpg": b"moon", "Empty/": b"", "Caf\u00e9 au lait.png": b"cafe"})
        # curl saves it under the folder's name; unzip (when there) agrees on what it holds.
        out = os.path.join(self.base, "curl-out")
        os.makedirs(out, exist_ok=True)
        done = subprocess.run(["curl", "-sS", "-f", "-O", "-J", "-H", f"Authorization: {AUTH}",
                               f"http://127.0.0.1:{self.program.port}/api/zip?path=Photos&name=b.jpg&name=c.jpg"],
                              cwd=out, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        with zipfile.ZipFile(os.path.join(out, "Photos.zip")) as archive:
            self.assertEqual(sorted(archive.namelist()), ["b.jpg", "c.jpg"])
        # Without names, the whole folder as it always was.
        status, _, body = self.client.request("GET", "/api/zip?path=Photos%2FTrip")
        self.assertEqual(sorted(self.unzip(body)), ["Trip/", "Trip/day 1.jpg", "Trip/night/", "Trip/night/moon.jpg"])

    def test_names_that_are_no_entries_of_the_folder_are_refused_before_anything_is_sent(self):
        cases = [
            ([("name", "missing.jpg")], b'No entry "missing.jpg" in this folder'),
            ([("name", "a.jpg"), ("name", "nope")], b'No entry "nope" in this folder'),
            ([("name", "day 1.jpg")], b'No entry "day 1.jpg" in this folder'),
            ([("name", "")], b'Not the name of an entry: ""'),
            ([("name", ".")], b'Not the name of an entry: "."'),
            ([("name", "..")], b'Not the name of an entry: ".."'),
            ([("name", "Trip/day 1.jpg")], b'Not the name of an entry: "Trip/day 1.jpg"'),
            ([("name", "../Docs")], b'Not the name of an entry: "../Docs"'),
            ([("name", "Trip\\night")], b'Not the name of an entry: "Trip\\night"'),
            ([("name", "a.jpg\0")], b'Not the name of an entry: "a.jpg?"'),
        ]
        for names, text in cases:
            with self.subTest(names=names):
                target = "/api/zip?" + urllib.parse.urlencode([("path", "Photos")] + names)
                status, headers, body = self.client.request("GET", target)
                self.assertEqual((status, body), (400, text))
                self.assertEqual(headers["Content-Type"], "text/plain; charset=utf-8")
                self.assertNotIn("Content-Disposition", headers)

    def test_a_form_carries_long_selections_and_is_refused_from_other_sites(self):
        names = sorted(os.listdir(os.path.join(self.share, "Many")))
        chosen = [name for i, name in enumerate(names) if i % 10]
        form = urllib.parse.urlencode([("path", "Many")] + [("name", n) for n in chosen])
        self.assertGreater(len(form), 16 * 1024, "longer than the program takes in an address")
        same_site = {"Content-Type": "application/x-www-form-urlencoded", "Origin": f"http://127.0.0.1:{self.program.port}",
                     "Sec-Fetch-Site": "same-origin"}
        status, headers, body = self.client.request("POST", "/api/zip", body=form, headers=same_site)
        self.assertEqual(status, 200, body[:200])
        self.assertEqual(headers["Content-Disposition"], "attachment; filename=\"Many.zip\"; filename*=UTF-8''Many.zip")
        self.assertEqual(sorted(self.unzip(body)), chosen)

        # curl's own form encoding, without any browser header.
        done = subprocess.run(["curl", "-sS", "-o", "-", "-w", "\n%{http_code}", "-H", f"Authorization: {AUTH}",
                               "--data-urlencode", "path=Photos", "--data-urlencode", "name=Caf\u00e9 au lait.png",
                               f"http://127.0.0.1:{self.program.port}/api/zip"], capture_output=True, timeout=60)
        body, _, code = done.stdout.rpartition(b"\n")
        self.assertEqual(code, b"200")
        self.assertEqual(self.unzip(body), {"Caf\u00e9 au lait.png": b"cafe"})

        too_many = urllib.parse.urlencode([("path", "Many")] + [("name", names[i % len(names)]) for i in range(10001)])
        refused = [
            (too_many, same_site, 400, b"Too many names: at most 10000"),
            (form, dict(same_site, Origin="http://evil.example", **{"Sec-Fetch-Site": "cross-site"}), 403,
             b"Requests from other sites cannot download from the shared folder"),
            (form, {"Content-Type": "application/x-www-form-urlencoded", "Origin": "null"}, 403,
             b"Requests from other sites cannot download from the shared folder"),
            (form, {"Content-Type": "text/plain"}, 415, b"Send the selection as a form: application/x-www-form-urlencoded"),
            ("path=Many&name=" + "x" * (1 << 20), same_site, 413, b"The form is too large: at most 1 MiB"),
            ("path=Many&name=nothing", same_site, 400, b'No entry "nothing" in this folder'),
        ]
        for form_body, headers, status, text in refused:
            with self.subTest(text=text):
                got, reply_headers, body = self.client.request("POST", "/api/zip", body=form_body, headers=headers)
                self.assertEqual((got, body), (status, text))
                self.assertNotIn("Content-Disposition", reply_headers)
        # Uploads are off in this program: the form still reads, it writes nothing.
        status, _, _ = self.client.request("PUT", "/files/Photos/new.jpg", body=b"x")
        self.assertEqual(status, 403)


class BigTree(unittest.TestCase):
    """A folder tree of millions of entries, which takes a walk longer than the search's time
    limit: one folder of 20,000 files seen 2,700 times through bind mounts in a mount namespace
    of the program's own. (Seen 900 times, a fast machine with the folder in its cache walked it
    all in a little under the limit.)"""

    VIEWS = 90

    @classmethod
    def setUpClass(cls):
        probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"], capture_output=True)
        if probe.returncode != 0:
            raise unittest.SkipTest("cannot make a mount namespace here: " + probe.stderr.decode().strip())
        cls.base = tempfile.mkdtemp(prefix="tessaline-bigtree-")
        cls.share = os.path.join(cls.base, "share")
        layer = os.path.join(cls.base, "layer")
        seed = os.path.join(cls.base, "seed")
        for d in range(200):
            folder = os.path.join(seed, f"folder {d:03d}")
            os.makedirs(folder)
            for f in range(100):
                os.close(os.open(os.path.join(folder, f"file {d:03d} {f:03d}.txt"), os.O_CREAT | os.O_WRONLY, 0o644))
        lines = ["#!/bin/sh", "set -e"]
        for i in range(30):
            os.makedirs(os.path.join(layer, f"copy {i:02d}"))
            lines.append(f'mount --bind "{seed}" "{layer}/copy {i:02d}"')
        for i in range(cls.VIEWS):
            os.makedirs(os.path.join(cls.share, "big", f"view {i:02d}"))
            lines.append(f'mount --rbind "{layer}" "{cls.share}/big/view {i:02d}"')
        lines.append(f'exec "{BINARY}" "$@"')
        inner = os.path.join(cls.base, "mount-and-run")
        with open(inner, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.chmod(inner, 0o755)
        launcher = os.path.join(cls.base, "launch")
        with open(launcher, "w") as f:
            f.write(f'#!/bin/sh\nexec unshare --mount --propagation private "{inner}" "$@"\n')
        os.chmod(launcher, 0o755)
        # A sanitizer build keeps freed memory aside for a while (256 MiB by default), which would
        # count as the walk's; kept small here, the growth is what the walk holds.
        asan = os.environ.get("ASAN_OPTIONS", "")
        env = {"ASAN_OPTIONS": (asan + ":" if asan else "") + "quarantine_size_mb=4"}
        cls.program = Program(cls.share, binary=launcher, env=env).wait_started()
        cls.pid = cls.program.process.pid
        cls.client = Client(cls.program.port)

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        shutil.rmtree(cls.base, ignore_errors=True)

    def open_search(self, query="nothing matches this"):
        """A search's request on a connection of its own; returns the socket and the status."""
        sock = socket.create_connection(("127.0.0.1", self.program.port), timeout=30)
        target = "/api/search?" + urllib.parse.urlencode({"path": "big", "q": query})
        sock.sendall(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: {AUTH}\r\n\r\n".encode())
        head = b""
        while b"\r\n\r\n" not in head:
            piece = sock.recv(4096)
            if not piece:
                break
            head += piece
        return sock, int(head.split(b" ", 2)[1])

    def wait_idle(self):
        for _ in range(40):
            if ticks_over(self.pid, 0.5) <= TICKS_PER_SECOND // 20:
                return
        self.fail("the program never became idle")

    def test_the_walk_stops_at_its_time_limit_in_bounded_memory(self):
        with PeakRss(self.pid) as memory:
            _, matches, end = self.client.search("big", "nothing matches this")
        self.assertEqual((matches, end), ([], {"done": True, "matches": 0, "cut": True, "reason": "time"}))
        # 540,000 folders below three levels of 90, 30 and 200: not all kept waiting at once.
        self.assertLess(memory.growth_kib, 16 * 1024)

    def test_a_client_hanging_up_mid_walk_leaves_the_program_idle(self):
        self.wait_idle()
        sock, status = self.open_search()
        self.assertEqual(status, 200)
        # Walking: a tenth of a core at least, even on a busy machine.
        self.assertGreater(ticks_over(self.pid, 1.0), TICKS_PER_SECOND // 10)
        sock.close()
        time.sleep(1.0)
        self.assertLessEqual(ticks_over(self.pid, 1.0), TICKS_PER_SECOND // 30,
                             "still walking after the client left")

    def test_a_hundred_searches_at_once_from_one_client_are_bounded(self):
        self.wait_idle()
        threads_before = thread_count(self.pid)
        sockets, statuses = [], []
        lock = threading.Lock()

        def one():
            sock, status = self.open_search()
            with lock:
                sockets.append(sock)
                statuses.append(status)

        starters = [threading.Thread(target=one) for _ in range(100)]
        for starter in starters:
            starter.start()
        for starter in starters:
            starter.join(60)
        try:
            self.assertEqual(len(statuses), 100)
            self.assertEqual(statuses.count(200), 4, statuses)
            self.assertEqual(statuses.count(429), 96, statuses)
            self.assertLessEqual(thread_count(self.pid), threads_before + 4)
            # The program still answers everything else meanwhile.
            status, _, body = self.client.request("GET", "/api/list?path=big")
            self.assertEqual(status, 200)
            self.assertEqual(len(json.loads(body)), self.VIEWS)
        finally:
            for sock in sockets:
                sock.close()
        time.sleep(1.0)
        self.assertLessEqual(ticks_over(self.pid, 1.0), TICKS_PER_SECOND // 30,
                             "searches still walking after their clients left")
        _, _, end = self.client.search("big/view 00/copy 00", "file 199 099")
        self.assertEqual(end, {"done": True, "matches": 1, "cut": False}, "places are free again")


if __name__ == "__main__":
    unittest.main()
