"""The Windows program under Wine, driven from Linux over 127.0.0.1: HTTP with curl and Python,
FTP with ftplib, and the handoff of a folder from a second launch through the window
"FTP Server"."""
import base64
import ftplib
import http.client
import io
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from test_terminal_qr import qr_rows, write_png  # noqa: E402

EXE = os.environ.get("TESSALINE_EXE", "")
PASSWORD = "Ab3x"
# The program with its window also makes thumbnails; the headless one has no picture decoder.
WITH_THUMBNAILS = os.environ.get("TESSALINE_WINDOW_BUILT") == "ON"
NON_ASCII = "r\u00e9sum\u00e9 \u00fcber.txt"


def windows_path(unix_path):
    return "Z:" + unix_path.replace("/", "\\")


def free_port():
    with socket.socket() as probe:
        probe.bind(("0.0.0.0", 0))
        return probe.getsockname()[1]


def fetch_listing(port):
    """The names in the share's root, from /api/list with curl."""
    out = subprocess.run(["curl", "-sS", "-u", f"user:{PASSWORD}", f"http://127.0.0.1:{port}/api/list"],
                         capture_output=True, timeout=60, check=True).stdout
    return {entry["name"] for entry in json.loads(out)}


class WineProgram:
    def __init__(self, folder, ftp_port, headless=True, extra=(), exe=None, env=None):
        env = dict(env or os.environ, TESSALINE_PASSWORD=PASSWORD)
        self.ftp_port = ftp_port
        self.process = subprocess.Popen(["wine", exe or EXE, *(["--headless"] if headless else []), "--http-port", "0",
                                         "--ftp-port", str(ftp_port), *extra, windows_path(folder)],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            with self.changed:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\r\n"))
                self.changed.notify_all()

    def wait_for(self, pattern, timeout=60, start=0):
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for line in self.lines[start:]:
                    if found := regex.search(line):
                        return found
                if time.monotonic() > deadline:
                    raise AssertionError(f"no line matching {pattern!r}:\n" + "\n".join(self.lines))
                self.changed.wait(0.5)

    def stop(self):
        self.process.kill()
        self.process.wait(30)


@unittest.skipUnless(EXE and shutil.which("wine"), "wine or the Windows build is missing")
class WindowsProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.parent = tempfile.mkdtemp(prefix="tessaline-wine-")
        cls.folder = os.path.join(cls.parent, "Shared")
        os.makedirs(os.path.join(cls.folder, "docs"))
        cls.content = os.urandom(3 << 20)
        with open(os.path.join(cls.folder, NON_ASCII), "wb") as f:
            f.write(cls.content)
        with open(os.path.join(cls.folder, "docs", "a.txt"), "wb") as f:
            f.write(b"hello")
        with open(os.path.join(cls.folder, "docs", "photo.jpg"), "wb") as f:
            f.write(b"\xff\xd8\xff")
        cls.ftp_port = free_port()
        cls.program = WineProgram(cls.folder, cls.ftp_port, extra=["--allow-uploads"])
        found = cls.program.wait_for(r"HTTP Server started on [\d.]+:(\d+)|Server start failed: (.*)")
        if found.group(2):
            raise AssertionError("start failed: " + found.group(2))
        cls.http_port = int(found.group(1))
        cls.program.wait_for(r"\] info Username: user")

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        shutil.rmtree(cls.parent, ignore_errors=True)

    def curl(self, path, auth=True):
        args = ["curl", "-sS", "-o", "-", "-w", "\n%{http_code}", f"http://127.0.0.1:{self.http_port}{path}"]
        if auth:
            args[1:1] = ["-u", f"user:{PASSWORD}"]
        out = subprocess.run(args, capture_output=True, timeout=60, check=True).stdout
        body, _, status = out.rpartition(b"\n")
        return int(status), body

    def test_http_requests(self):
        encoded = urllib.parse.quote(NON_ASCII)
        table = [
            ("/", False, 401, b""),
            ("/files/docs/a.txt", True, 200, b"hello"),
            ("/files/docs%5Ca.txt", True, 200, b"hello"),
            ("/files/..%5C..%5Cwin.ini", True, 403, b"Access denied"),
            ("/api/list?path=..", True, 403, b"Access denied"),
            ("/api/list?path=missing", True, 404, b"Directory not found"),
            ("/files/docs", True, 404, b"File not found"),
            ("/nothing", True, 404, b"Not found"),
            ("/api/thumb?path=docs/a.txt", True, 415, b"No thumbnail for this kind of file"),
        ]
        if not WITH_THUMBNAILS:
            # The headless build has no picture decoder: the page shows icons.
            table.append(("/api/thumb?path=docs/photo.jpg", True, 501, b"Thumbnails are not available in this build"))
        for path, auth, status, body in table:
            with self.subTest(path=path):
                self.assertEqual(self.curl(path, auth), (status, body))
        status, settings = self.curl("/api/settings")
        self.assertEqual(status, 200)
        settings = json.loads(settings)
        self.assertEqual((settings["uploadsAllowed"], settings["thumbnails"]), (True, WITH_THUMBNAILS))
        self.assertIn("tiff", settings["thumbnailTypes"])
        status, listing = self.curl("/api/list")
        self.assertEqual(status, 200)
        entries = {e["name"]: e for e in json.loads(listing)}
        self.assertLessEqual({"docs", NON_ASCII}, set(entries))
        self.assertEqual(entries[NON_ASCII]["size"], len(self.content))
        self.assertTrue(entries["docs"]["isDirectory"])
        self.assertEqual(self.curl("/files/" + encoded), (200, self.content))
        status, page = self.curl("/")
        self.assertEqual(status, 200)
        self.assertIn(b'<script type="module" src="/page/app.js">', page)
        # The page's script comes from the program too, and it lists folders.
        status, module = self.curl("/page/app.js")
        self.assertEqual(status, 200)
        self.assertIn(b"/api/list", module)

    def folder_key(self, query):
        """The listing's key for the files of a folder."""
        out = subprocess.run(["curl", "-sS", "-o", os.devnull, "-D", "-", "-u", f"user:{PASSWORD}",
                              f"http://127.0.0.1:{self.http_port}/api/list{query}"],
                             capture_output=True, timeout=60, check=True).stdout.decode()
        return dict(line.split(": ", 1) for line in out.replace("\r", "").splitlines() if ": " in line)["X-Download-Key"]

    def test_download_keys_open_their_folders_files_without_the_login(self):
        docs, top = self.folder_key("?path=docs"), self.folder_key("")
        altered = docs[:-1] + ("B" if docs[-1] == "A" else "A")
        # Made and checked with the system's own HMAC (CNG).
        self.assertEqual(self.curl(f"/files/docs/a.txt?key={docs}", auth=False), (200, b"hello"))
        for target in (f"/files/docs/a.txt?key={top}", f"/files/docs/a.txt?key={altered}",
                       # "docs\\a.txt" is the same file here, but not a file of the shared folder itself.
                       f"/files/docs%5Ca.txt?key={top}"):
            with self.subTest(target=target):
                self.assertEqual(self.curl(target, auth=False)[0], 401)

    def test_uploads_land_byte_exact(self):
        os.makedirs(os.path.join(self.folder, "inbox"), exist_ok=True)
        data = os.urandom((5 << 20) + 3)
        source = os.path.join(self.parent, "photo.jpg")
        with open(source, "wb") as f:
            f.write(data)
        put = ["curl", "-sS", "-u", f"user:{PASSWORD}", "-T", source, "-w", "\n%{http_code}",
               f"http://127.0.0.1:{self.http_port}/files/inbox/"]
        for expected in (b"photo.jpg\n\n201", b"photo (1).jpg\n\n201"):
            self.assertEqual(subprocess.run(put, capture_output=True, timeout=120, check=True).stdout, expected)
        for name in ("photo.jpg", "photo (1).jpg"):
            with open(os.path.join(self.folder, "inbox", name), "rb") as f:
                self.assertEqual(f.read(), data, name)

        auth = {"Authorization": "Basic " + base64.b64encode(f"user:{PASSWORD}".encode()).decode(),
                "Tus-Resumable": "1.0.0"}

        def send(method, path, body=None, **headers):
            connection = http.client.HTTPConnection("127.0.0.1", self.http_port, timeout=120)
            connection.request(method, path, body, {**auth, **headers})
            response = connection.getresponse()
            answer = response.status, dict(response.getheaders()), response.read()
            connection.close()
            return answer

        def meta(name):
            return ("filename " + base64.b64encode(name.encode()).decode() + ",folder " +
                    base64.b64encode(b"inbox").decode())

        name = "\u00dcber r\u00e9sum\u00e9.bin"
        status, headers, _ = send("POST", "/api/upload", **{"Upload-Length": str(len(data)), "Upload-Metadata": meta(name)})
        self.assertEqual(status, 201)
        location = headers["Location"]
        octets = {"Content-Type": "application/offset+octet-stream"}
        self.assertEqual(send("PATCH", location, data[:3 << 20], **octets, **{"Upload-Offset": "0"})[0], 204)
        self.assertEqual(send("HEAD", location)[1]["Upload-Offset"], str(3 << 20))
        self.assertEqual(send("PATCH", location, data[3 << 20:], **octets, **{"Upload-Offset": str(3 << 20)})[0], 204)
        with open(os.path.join(self.folder, "inbox", name), "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertFalse(os.path.exists(os.path.join(self.folder, ".tessaline-uploads")))
        # What Windows cannot store is refused before anything is written.
        for refused in ("aux.txt", "CON", "a:b.txt", "trailing.", "what?.txt"):
            with self.subTest(name=refused):
                status, _, body = send("POST", "/api/upload", **{"Upload-Length": "1", "Upload-Metadata": meta(refused)})
                self.assertEqual(status, 400, body)
        self.assertEqual(sorted(os.listdir(os.path.join(self.folder, "inbox"))), sorted(["photo.jpg", "photo (1).jpg", name]))

    def test_ftp_both_ways(self):
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.ftp_port, timeout=60)
        ftp.login("user", PASSWORD)
        self.assertEqual(ftp.pwd(), "\\Shared")
        lines = []
        ftp.retrlines("LIST", lines.append)
        self.assertTrue(any(line.endswith(" " + NON_ASCII) for line in lines), lines)
        out = io.BytesIO()
        ftp.retrbinary("RETR " + NON_ASCII, out.write)
        self.assertEqual(out.getvalue(), self.content)
        upload = os.urandom(2 << 20)
        ftp.storbinary("STOR new/\u00e9t\u00e9.bin", io.BytesIO(upload))
        with open(os.path.join(self.folder, "new", "\u00e9t\u00e9.bin"), "rb") as f:
            self.assertEqual(f.read(), upload)
        self.assertEqual(ftp.size("new/\u00e9t\u00e9.bin"), len(upload))
        ftp.quit()

    @unittest.skipUnless(shutil.which("zbarimg"), "zbarimg (zbar-tools) is not installed")
    @unittest.skipUnless(os.environ.get("TESSALINE_QR_BUILT") == "ON", "built without qrcodegen for Windows")
    def test_terminal_qr_codes_decode_to_the_links(self):
        self.program.wait_for(r"^FTP link: ")
        lines = list(self.program.lines)
        http_at = next(i for i, line in enumerate(lines) if line.startswith("HTTP link: "))
        ftp_at = next(i for i, line in enumerate(lines) if line.startswith("FTP link: "))
        http_link = lines[http_at][len("HTTP link: "):]
        address = http_link.split("//")[1].split(":")[0]
        expected = {http_at: http_link, ftp_at: f"ftp://user:{PASSWORD}@{address}:{self.ftp_port}"}
        for at, link in expected.items():
            rows = qr_rows(lines[at + 1:])
            self.assertGreater(len(rows), 20, lines[at:at + 3])
            image = os.path.join(self.parent, f"qr{at}.png")
            write_png(image, rows)
            decoded = subprocess.run(["zbarimg", "--nodbus", "-q", "--raw", "-Sbinary", image],
                                     capture_output=True, text=True, timeout=30)
            self.assertEqual(decoded.stdout.rstrip("\n"), link)

    def test_adapters_are_classified_and_a_missing_responder_is_said_once(self):
        # The links use an IPv4 address of Wine's adapter list; Wine has no DnsServiceRegister, so
        # the program says once that it is not announced, and shares all the same.
        self.program.wait_for(r"^HTTP link: http://\d+\.\d+\.\d+\.\d+:\d+$")
        self.program.wait_for(r"\] info Not announced on the local network: ")
        time.sleep(1)
        told = [line.split("] info ", 1)[1] for line in self.program.lines if "Not announced on the local" in line]
        self.assertEqual(told, ["Not announced on the local network: this Windows has no mDNS service registration "
                                "(it needs Windows 10 1809 or later)"])
        self.assertFalse(any("Announced on the local network as" in line for line in self.program.lines))
        for line in self.program.lines:
            if line.startswith("Also reachable at "):
                self.assertRegex(line, r"^Also reachable at [\d.]+ \(.+\)$")

    def test_the_file_carries_its_version_and_icon(self):
        with open(EXE, "rb") as f:
            exe = f.read()
        version = os.environ["TESSALINE_VERSION"]
        # Version strings are UTF-16 in the resources, each name followed by its value.
        for name, value in (("ProductName", "Tessaline"), ("ProductVersion", version), ("FileVersion", version),
                            ("OriginalFilename", "tessaline.exe")):
            self.assertRegex(exe, re.escape(name.encode("utf-16-le")) + rb"(\0\0)+" + re.escape(value.encode("utf-16-le")))
        # The fixed part: VS_FIXEDFILEINFO's signature, then the numeric version.
        major, minor, patch = (int(n) for n in version.split("."))
        fixed = exe.find(bytes.fromhex("bd04effe"))
        self.assertGreater(fixed, 0)
        self.assertEqual(exe[fixed + 8:fixed + 16], struct.pack("<HHHH", minor, major, 0, patch))
        # Every image of the program's icon is in the file as it is in the .ico.
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "ftp.ico"), "rb") as f:
            icon = f.read()
        count = struct.unpack_from("<H", icon, 4)[0]
        for i in range(count):
            size, offset = struct.unpack_from("<II", icon, 6 + 16 * i + 8)
            self.assertIn(icon[offset:offset + size], exe, f"icon image {i}")

    def test_help_and_version_print_to_the_caller(self):
        for args, pattern in ((["--version"], r"^tessaline \d+\.\d+\.\d+\r?\n$"), (["--help"], r"^Usage: tessaline")):
            with self.subTest(args=args):
                result = subprocess.run(["wine", EXE, *args], capture_output=True, text=True, timeout=120)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertRegex(result.stdout, pattern)
        help_text = subprocess.run(["wine", EXE, "--help"], capture_output=True, text=True, timeout=120).stdout
        self.assertEqual("this build makes no thumbnails" in help_text, not WITH_THUMBNAILS, help_text)

    def test_the_firewall_readers_run_and_the_elevated_verb_is_narrow(self):
        # What Wine's network list and firewall policy answer; whatever it is, the check reports it.
        result = subprocess.run(["wine", EXE, "--check-firewall"], capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        lines = result.stdout.replace("\r", "").splitlines()
        self.assertRegex(lines[0], r"^Interface: [\d.]+ \(.+\)$")
        self.assertRegex(lines[1], r"^Network: .+, (public|private|domain|unknown)$")
        for line, name in zip(lines[2:5], ("Firewall on", "Allow rule", "Block rule")):
            self.assertRegex(line, rf"^{name}: (yes|no|unknown)$")
        self.assertTrue(lines[-1] == "Nothing known blocks phones." or lines[-1].startswith("Phones cannot reach"), lines)
        # The verb runs only exactly as the program starts it elevated; anything else changes nothing.
        for args in (["--allow-through-firewall"], ["--allow-through-firewall", "private", "C:\\other.exe"],
                     ["--allow-through-firewall", "everyone"], [self.folder, "--allow-through-firewall", "public"],
                     ["--headless", "--allow-through-firewall", "private"]):
            with self.subTest(args=args):
                refused = subprocess.run(["wine", EXE, *args], capture_output=True, text=True, timeout=120)
                self.assertEqual(refused.returncode, 2, refused.stdout + refused.stderr)
                self.assertIn("tessaline: refused: --allow-through-firewall is run by the program itself", refused.stderr)
                self.assertNotIn("Usage:", refused.stderr)
        # The exact verb writes the rule as far as Wine's firewall objects allow (0: done; 3 or 4:
        # the policy or the new rule refused), and never runs the program itself.
        done = subprocess.run(["wine", EXE, "--allow-through-firewall", "private"], capture_output=True, text=True,
                              timeout=120)
        self.assertIn(done.returncode, (0, 3, 4), done.stdout + done.stderr)
        self.assertNotIn("Starting servers", done.stdout)

    def test_zz_second_launch_hands_over_a_non_ascii_folder(self):
        other = os.path.join(self.parent, "d\u00e9j\u00e0 vu")
        os.makedirs(other)
        with open(os.path.join(other, "two.txt"), "wb") as f:
            f.write(b"2")
        start = len(self.program.lines)
        second = subprocess.run(["wine", EXE, "--headless", windows_path(other)], capture_output=True, timeout=120)
        self.assertEqual(second.returncode, 0, second.stdout)
        self.program.wait_for(re.escape("] info Shared directory: " + windows_path(other)) + "$", start=start,
                              timeout=90)
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.ftp_port, timeout=60)
        ftp.login("user", PASSWORD)
        self.assertEqual(ftp.pwd(), "\\d\u00e9j\u00e0 vu")
        self.assertEqual(ftp.nlst(), ["two.txt"])
        ftp.quit()


@unittest.skipUnless(EXE and shutil.which("wine") and os.environ.get("TESSALINE_WINDOW_BUILT") == "ON",
                     "the Windows program is built without its window")
class WindowsProgramWithoutGraphics(unittest.TestCase):
    """The program with its window, started where no graphics driver can draw it (the test prefix
    has Wine's null driver): it says why and shares the folder headless."""

    def test_runs_headless_and_says_why(self):
        parent = tempfile.mkdtemp(prefix="tessaline-wine-nogl-")
        self.addCleanup(shutil.rmtree, parent, True)
        with open(os.path.join(parent, "one.txt"), "wb") as f:
            f.write(b"1")
        program = WineProgram(parent, free_port(), headless=False)
        self.addCleanup(program.stop)
        program.wait_for(r"^tessaline: the window cannot be drawn: .+", timeout=120)
        program.wait_for(r"^tessaline: running without a window$")
        port = int(program.wait_for(r"HTTP Server started on [\d.]+:(\d+)").group(1))
        self.assertEqual(fetch_listing(port), {"one.txt"})


if __name__ == "__main__":
    unittest.main()
