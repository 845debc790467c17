"""Resumable downloads, the viewing route, folders as ZIP archives and streamed listings, with real
clients (curl, wget, unzip, Python's zipfile) against the real program."""
import hashlib
import http.client
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import urllib.parse
import zipfile

from harness import PeakRss, Program

MIB = 1 << 20


def sha256_file(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(8 * MIB):
            digest.update(chunk)
    return digest.hexdigest()


class ServedFolder(unittest.TestCase):
    """A shared folder with anonymous access, served for the whole class."""

    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="tessaline-ranges-")
        cls.share = os.path.join(cls.base, "share")
        os.mkdir(cls.share)
        cls.data = os.urandom(MIB + 12345)
        cls.write("data.bin", cls.data)
        cls.program = Program(cls.share, "--anonymous").wait_started()

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        shutil.rmtree(cls.base, ignore_errors=True)

    @classmethod
    def write(cls, relative, content):
        path = os.path.join(cls.share, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def request(self, method, target, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.program.port, timeout=60)
        try:
            connection.request(method, target, headers=headers or {})
            response = connection.getresponse()
            return response.status, response.getheaders(), response.read()
        finally:
            connection.close()

    def curl(self, *args, check=True):
        return subprocess.run(["curl", "-sS", *args], capture_output=True, timeout=120, check=check)

    def url(self, path):
        return f"http://127.0.0.1:{self.program.port}{path}"


class ByteRanges(ServedFolder):
    def test_each_form_of_range_answers_206_with_exactly_those_bytes(self):
        size = len(self.data)
        cases = [("0-0", 0, 0), ("100-199", 100, 199), ("-100", size - 100, size - 1),
                 ("1000-", 1000, size - 1), ("0-", 0, size - 1), (f"{size - 1}-{size * 5}", size - 1, size - 1),
                 (f"-{size * 3}", 0, size - 1)]
        for range_text, first, last in cases:
            with self.subTest(range_text=range_text):
                status, headers, body = self.request("GET", "/files/data.bin", {"Range": "bytes=" + range_text})
                headers = dict(headers)
                self.assertEqual(status, 206)
                self.assertEqual(headers["Content-Range"], f"bytes {first}-{last}/{size}")
                self.assertEqual(int(headers["Content-Length"]), last - first + 1)
                self.assertEqual(body, self.data[first:last + 1])
                # The download's own headers stay, in their order, before the added ones.
                names = list(headers)
                self.assertEqual(names[:8], ["Content-Type", "X-Content-Type-Options", "Content-Security-Policy",
                                             "X-Frame-Options", "Content-Disposition", "Cache-Control", "Pragma",
                                             "Expires"])
                self.assertEqual(headers["Content-Disposition"],
                                 "attachment; filename=\"data.bin\"; filename*=UTF-8''data.bin")

        # curl's own -r, and HEAD with the same headers and no body.
        part = self.curl("-r", "5-9", self.url("/files/data.bin")).stdout
        self.assertEqual(part, self.data[5:10])
        status, headers, body = self.request("HEAD", "/files/data.bin", {"Range": "bytes=10-19"})
        self.assertEqual((status, dict(headers)["Content-Range"], dict(headers)["Content-Length"], body),
                         (206, f"bytes 10-19/{size}", "10", b""))
        status, headers, body = self.request("HEAD", "/files/data.bin")
        headers = dict(headers)
        self.assertEqual((status, headers["Accept-Ranges"], headers["Content-Length"], body),
                         (200, "bytes", str(size), b""))

    def test_bad_ranges_give_416_or_the_whole_file_never_wrong_bytes(self):
        size = len(self.data)
        for range_text in [f"bytes={size}-", f"bytes={size + 10}-{size + 20}", "bytes=-0", "bytes=18446744073709551615-"]:
            with self.subTest(range_text=range_text):
                status, headers, _ = self.request("GET", "/files/data.bin", {"Range": range_text})
                self.assertEqual(status, 416)
                self.assertEqual(dict(headers)["Content-Range"], f"bytes */{size}")
        many = "bytes=" + ",".join(f"{i}-{i}" for i in range(1000))  # within the 16 KiB of headers
        for range_text in ["bytes=9-3", "bytes=0-1,5-6", "bytes=abc", "lines=1-2", "bytes=-1-5", "bytes=1--2",
                     "bytes=99999999999999999999999-", "bytes=0-99999999999999999999999", many]:
            with self.subTest(range_text=range_text[:40]):
                status, headers, body = self.request("GET", "/files/data.bin", {"Range": range_text})
                self.assertEqual(status, 200)
                self.assertEqual(body, self.data)
        # Two Range headers: ignored as well.
        connection = http.client.HTTPConnection("127.0.0.1", self.program.port, timeout=30)
        connection.putrequest("GET", "/files/data.bin")
        connection.putheader("Range", "bytes=0-0")
        connection.putheader("Range", "bytes=1-1")
        connection.endheaders()
        response = connection.getresponse()
        self.assertEqual((response.status, len(response.read())), (200, size))
        connection.close()

    def test_if_range_falls_back_to_the_whole_file_once_it_changed(self):
        path = self.write("changing.txt", b"first version of the file")
        status, headers, _ = self.request("GET", "/files/changing.txt")
        headers = dict(headers)
        tag, date = headers["ETag"], headers["Last-Modified"]
        self.assertTrue(tag.startswith('"'), tag)
        for validator in (tag, date):
            status, _, body = self.request("GET", "/files/changing.txt", {"Range": "bytes=6-", "If-Range": validator})
            self.assertEqual((status, body), (206, b"version of the file"))
        status, _, body = self.request("GET", "/files/changing.txt", {"Range": "bytes=6-", "If-Range": "W/" + tag})
        self.assertEqual((status, body), (200, b"first version of the file"))

        with open(path, "wb") as f:
            f.write(b"second version, longer than the first")
        os.utime(path, (time.time() + 5, time.time() + 5))
        for validator in (tag, date):
            status, headers, body = self.request("GET", "/files/changing.txt",
                                                 {"Range": "bytes=6-", "If-Range": validator})
            self.assertEqual((status, body), (200, b"second version, longer than the first"))
            self.assertNotEqual(dict(headers)["ETag"], tag)

    def test_curl_and_wget_resume_an_interrupted_download_byte_exact(self):
        content = os.urandom(32 * MIB)
        self.write("movie.bin", content)
        expected = hashlib.sha256(content).hexdigest()
        for client in ("curl", "wget"):
            with self.subTest(client=client):
                target = os.path.join(self.base, f"resumed-by-{client}.bin")
                slow = (["curl", "-sS", "--limit-rate", "4M", "-o", target, self.url("/files/movie.bin")]
                        if client == "curl" else
                        ["wget", "-q", "--limit-rate=4m", "-O", target, self.url("/files/movie.bin")])
                process = subprocess.Popen(slow, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                deadline = time.monotonic() + 20
                while time.monotonic() < deadline and (not os.path.exists(target) or os.path.getsize(target) < MIB):
                    time.sleep(0.05)
                process.send_signal(signal.SIGINT)  # the connection is cut off mid-way
                process.wait(10)
                partial = os.path.getsize(target)
                self.assertTrue(MIB <= partial < len(content), partial)
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), content[:partial])
                resume = (["curl", "-sS", "-C", "-", "-o", target, self.url("/files/movie.bin")]
                          if client == "curl" else
                          ["wget", "-q", "-c", "-O", target, self.url("/files/movie.bin")])
                subprocess.run(resume, check=True, timeout=60)
                self.assertEqual(sha256_file(target), expected)
        requests = [m for level, m in self.program.log_messages() if m == "HTTP Request: GET /files/movie.bin"]
        self.assertGreaterEqual(len(requests), 4)


class Viewing(ServedFolder):
    def test_media_images_pdf_and_text_are_shown_inline_markup_is_not(self):
        cases = [("clip.mp4", "video/mp4", "inline"), ("clip.webm", "video/webm", "inline"),
                 ("song.mp3", "audio/mpeg", "inline"), ("song.FLAC", "audio/flac", "inline"),
                 ("photo.JPG", "image/jpeg", "inline"), ("photo.webp", "image/webp", "inline"),
                 ("paper.pdf", "application/pdf", "inline"), ("notes.txt", "text/plain; charset=utf-8", "inline"),
                 ("readme.md", "text/plain; charset=utf-8", "inline"),
                 ("page.html", "text/plain; charset=utf-8", "inline"),
                 ("drawing.svg", "image/svg+xml", "attachment"), ("tool.exe", "application/octet-stream", "attachment"),
                 ("script.js", "application/javascript", "attachment")]
        for name, content_type, disposition in cases:
            self.write("view/" + name, b"<script>alert(1)</script>" + name.encode())
        for name, content_type, disposition in cases:
            with self.subTest(name=name):
                status, headers, body = self.request("GET", "/view/view/" + name)
                headers = dict(headers)
                self.assertEqual(status, 200)
                self.assertEqual(headers["Content-Type"], content_type)
                self.assertEqual(headers["Content-Disposition"],
                                 f"{disposition}; filename=\"{name}\"; filename*=UTF-8''{name}")
                self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
                self.assertEqual(headers["Accept-Ranges"], "bytes")
                self.assertTrue(body.endswith(name.encode()))
        # The download route keeps its own table: a video is still a download of octet-stream.
        status, headers, _ = self.request("GET", "/files/view/clip.mp4")
        self.assertEqual(dict(headers)["Content-Type"], "application/octet-stream")
        self.assertTrue(dict(headers)["Content-Disposition"].startswith("attachment;"))

    def test_viewing_has_ranges_revalidation_and_the_same_refusals(self):
        status, headers, body = self.request("GET", "/view/data.bin", {"Range": "bytes=-10"})
        self.assertEqual((status, body), (206, self.data[-10:]))
        tag = dict(headers)["ETag"]
        status, headers, body = self.request("GET", "/view/data.bin", {"If-None-Match": tag})
        self.assertEqual((status, body), (304, b""))
        self.assertNotIn("Content-Length", dict(headers))
        status, _, _ = self.request("GET", "/view/data.bin", {"If-None-Match": '"other"'})
        self.assertEqual(status, 200)
        self.assertEqual(self.request("GET", "/view/missing.png")[::2], (404, b"File not found"))
        self.assertEqual(self.request("GET", "/view/..%2F..%2Fetc%2Fpasswd")[::2], (403, b"Access denied"))
        self.assertEqual(self.request("GET", "/view/%FF")[::2], (500, b"Error serving file"))


class FolderArchives(ServedFolder):
    def download(self, target, path):
        """Downloads the archive of `path` to a file; returns the program's peak RSS growth in KiB."""
        with PeakRss(self.program.process.pid) as memory:
            result = self.curl("-D", "-", "-o", target, self.url("/api/zip?path=" + urllib.parse.quote(path)))
        self.headers = result.stdout.decode("utf-8", "replace")
        return memory.growth_kib

    def test_a_tree_with_unicode_names_empty_folders_and_a_5_gib_file(self):
        tree = os.path.join(self.share, "Reise nach Köln")
        os.makedirs(os.path.join(tree, "leer"))
        os.makedirs(os.path.join(tree, "Фото", "ещё пусто"))
        files = {"Reise nach Köln/notiz.txt": b"hallo\n", "Reise nach Köln/Фото/снимок 1.jpg": os.urandom(300000),
                 "Reise nach Köln/Фото/空.txt": b"", "Reise nach Köln/日本語 ファイル.bin": os.urandom(70000)}
        for relative, content in files.items():
            self.write(relative, content)
        os.symlink("..", os.path.join(tree, "Фото", "back up"))  # a loop, left out
        sparse = os.path.join(tree, "big.img")
        with open(sparse, "wb") as f:
            f.truncate(5 << 30)
            for offset in (0, (4 << 30) - 3, (5 << 30) - 4096):
                f.seek(offset)
                f.write(os.urandom(4096)[: (5 << 30) - offset])
        target = os.path.join(self.base, "köln.zip")
        growth = self.download(target, "Reise nach Köln")
        self.assertLess(growth, 32 * 1024, f"RSS grew by {growth} KiB")
        self.assertIn("Content-Type: application/zip", self.headers)
        self.assertIn("filename*=UTF-8''Reise%20nach%20K%C3%B6ln.zip", self.headers)

        tested = subprocess.run(["unzip", "-t", target], capture_output=True, text=True, timeout=600)
        self.assertEqual(tested.returncode, 0, tested.stdout + tested.stderr)
        self.assertIn("No errors detected", tested.stdout)
        with zipfile.ZipFile(target) as archive:
            names = archive.namelist()
            self.assertEqual(sorted(names), sorted([
                "Reise nach Köln/", "Reise nach Köln/leer/", "Reise nach Köln/Фото/",
                "Reise nach Köln/Фото/ещё пусто/", "Reise nach Köln/big.img", *files]))
            for info in archive.infolist():
                self.assertTrue(info.flag_bits & 0x800, info.filename)  # UTF-8 names
                self.assertEqual(info.compress_type, zipfile.ZIP_STORED)
            for relative, content in files.items():
                self.assertEqual(archive.read(relative), content)
            big = archive.getinfo("Reise nach Köln/big.img")
            self.assertEqual(big.file_size, 5 << 30)
            digest = hashlib.sha256()
            with archive.open(big) as member:  # zipfile checks the CRC at the end
                while chunk := member.read(8 * MIB):
                    digest.update(chunk)
            self.assertEqual(digest.hexdigest(), sha256_file(sparse))
            # Entries come in the order of the listing: a folder before what it holds.
            for name in names:
                parent = name.rstrip("/").rpartition("/")[0] + "/"
                if parent != "/" and name != "Reise nach Köln/":
                    self.assertLess(names.index(parent), names.index(name), name)
        os.remove(target)
        shutil.rmtree(tree)

    def test_more_than_65535_entries_and_the_whole_share(self):
        many = os.path.join(self.share, "many")
        os.mkdir(many)
        for i in range(65600):
            os.close(os.open(os.path.join(many, f"f{i:05d}"), os.O_CREAT | os.O_WRONLY, 0o644))
        target = os.path.join(self.base, "many.zip")
        self.download(target, "many")
        with zipfile.ZipFile(target) as archive:
            self.assertEqual(len(archive.infolist()), 65601)
            self.assertIsNone(archive.testzip())
        tested = subprocess.run(["unzip", "-tq", target], capture_output=True, text=True, timeout=300)
        self.assertEqual(tested.returncode, 0, tested.stdout + tested.stderr)
        shutil.rmtree(many)
        os.remove(target)

        # The share itself, by an empty path, named after the shared folder.
        self.download(target, "")
        self.assertIn("filename=\"share.zip\"", self.headers)
        with zipfile.ZipFile(target) as archive:
            self.assertEqual(archive.read("share/data.bin"), self.data)

    def test_a_file_cut_short_while_it_is_being_zipped_leaves_a_readable_archive(self):
        folder = os.path.join(self.share, "changing")
        os.mkdir(folder)
        head = os.urandom(MIB)
        big = self.write("changing/a-big.bin", head + bytes(199 * MIB))
        self.write("changing/b-after.txt", b"still there")
        connection = http.client.HTTPConnection("127.0.0.1", self.program.port, timeout=60)
        connection.request("GET", "/api/zip?path=changing")
        response = connection.getresponse()
        target = os.path.join(self.base, "changing.zip")
        with open(target, "wb") as out:
            out.write(response.read(2 * MIB))
            # The server is a few socket buffers ahead of this reader, far from 100 MiB.
            os.truncate(big, 100 * MIB)
            while chunk := response.read(8 * MIB):
                out.write(chunk)
        connection.close()
        with zipfile.ZipFile(target) as archive:
            self.assertIsNone(archive.testzip())
            self.assertEqual(archive.getinfo("changing/a-big.bin").file_size, 100 * MIB)
            with archive.open("changing/a-big.bin") as member:
                self.assertEqual(member.read(MIB), head)
            self.assertEqual(archive.read("changing/b-after.txt"), b"still there")
        os.remove(target)
        shutil.rmtree(folder)


class StreamedListing(ServedFolder):
    def test_a_folder_of_30000_entries_streams_and_a_small_one_comes_whole(self):
        folder = os.path.join(self.share, "huge")
        os.mkdir(folder)
        names = {f"entry \"{i}\" ü.txt" for i in range(30000)}
        for name in names:
            os.close(os.open(os.path.join(folder, name), os.O_CREAT | os.O_WRONLY, 0o644))
        os.mkdir(os.path.join(folder, "sub"))
        status, headers, body = self.request("GET", "/api/list?path=huge")
        headers = dict(headers)
        self.assertEqual(status, 200)
        self.assertEqual(headers.get("Transfer-Encoding"), "chunked")
        entries = json.loads(body)
        self.assertEqual({e["name"] for e in entries}, names | {"sub"})
        self.assertEqual(list(entries[0]), ["name", "isDirectory", "size", "lastModified"])
        self.assertEqual(sum(e["isDirectory"] for e in entries), 1)

        # HTTP/1.0 gets the same listing, ended by the closing of the connection.
        raw = subprocess.run(["curl", "-sS", "--http1.0", self.url("/api/list?path=huge")],
                             capture_output=True, check=True, timeout=60).stdout
        self.assertEqual(len(json.loads(raw)), 30001)

        status, headers, body = self.request("GET", "/api/list?path=huge/sub")
        self.assertEqual((status, dict(headers).get("Content-Length"), body), (200, "2", b"[]"))
        shutil.rmtree(folder)


if __name__ == "__main__":
    unittest.main()
