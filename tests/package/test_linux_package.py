"""The Debian package: built with CPack from this build, checked with lintian, desktop-file-validate
and appstreamcli, its contents listed; then, as root, installed with apt-get, started from /usr/bin
(headless, serving a folder, and from its menu entry into a window when there is a display) and
purged, leaving nothing behind."""
import configparser
import gzip
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import PASSWORD, READY_WITHIN, Program, basic  # noqa: E402

BUILD = os.environ.get("TESSALINE_BUILD_DIR", "")
VERSION = os.environ.get("TESSALINE_VERSION", "")
DESKTOP_ID = "app.tessaline.Tessaline"
EXPECTED = [
    "usr/bin/tessaline",
    f"usr/share/applications/{DESKTOP_ID}.desktop",
    f"usr/share/metainfo/{DESKTOP_ID}.metainfo.xml",
    "usr/share/man/man1/tessaline.1.gz",
    "usr/share/doc/tessaline/copyright",
    "usr/share/doc/tessaline/changelog.gz",
] + [f"usr/share/icons/hicolor/{s}x{s}/apps/tessaline.png" for s in (16, 24, 32, 48, 64, 128, 256)]


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=kwargs.pop("timeout", 300), **kwargs)


@unittest.skipUnless(BUILD and shutil.which("cpack") and shutil.which("dpkg-deb"), "cpack or dpkg-deb is missing")
class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="tessaline-deb-")
        made = run("cpack", "-G", "DEB", "-B", cls.out, cwd=BUILD)
        if made.returncode != 0:
            raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
        cls.deb = os.path.join(cls.out, f"tessaline_{VERSION}_amd64.deb")
        if not os.path.exists(cls.deb):
            raise AssertionError(f"no {cls.deb}; cpack made {os.listdir(cls.out)}")
        cls.tree = os.path.join(cls.out, "tree")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.tree], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).stdout.strip()

    def test_contents_and_control_fields(self):
        listed = run("dpkg-deb", "-c", self.deb).stdout
        files = {line.split()[-1].lstrip("./") for line in listed.splitlines() if line.startswith("-")}
        self.assertEqual(sorted(files), sorted(EXPECTED))
        program = os.path.join(self.tree, "usr/bin/tessaline")
        self.assertTrue(os.access(program, os.X_OK))
        self.assertNotIn("debug_info", run("file", program).stdout, "the program is stripped")
        for size in (16, 24, 32, 48, 64, 128, 256):
            with open(os.path.join(self.tree, f"usr/share/icons/hicolor/{size}x{size}/apps/tessaline.png"), "rb") as f:
                head = f.read(24)
            self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual((int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")), (size, size))
        self.assertEqual(self.field("Package"), "tessaline")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Architecture"), "amd64")
        depends = self.field("Depends")
        # Computed from the binary by dpkg-shlibdeps, plus the QML modules it loads at run time.
        for library in ("libc6", "libstdc++6", "libqt6core6", "libqt6quick6", "libboost-url1.81.0", "qml6-module-qtquick-controls",
                        "libheif1", "qt6-image-formats-plugins", "libavahi-client3"):
            self.assertIn(library, depends)
        self.assertEqual(self.field("Recommends"), "avahi-daemon")
        with gzip.open(os.path.join(self.tree, "usr/share/man/man1/tessaline.1.gz"), "rt") as f:
            page = f.read()
        self.assertTrue(page.startswith(".TH TESSALINE 1 "), page[:80])
        for option in ("headless", "http\\-port", "allow\\-uploads", "thumbnail\\-cache\\-size", "version"):
            self.assertIn("\\-\\-" + option, page)

    def test_menu_entry_runs_the_program_on_a_folder(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(os.path.join(self.tree, f"usr/share/applications/{DESKTOP_ID}.desktop"))
        desktop = entry["Desktop Entry"]
        self.assertEqual((desktop["Name"], desktop["Icon"], desktop["Terminal"]), ("Tessaline", "tessaline", "false"))
        self.assertEqual(desktop["Exec"], "tessaline %f")
        self.assertIn("Network", desktop["Categories"].split(";"))
        self.assertTrue(desktop["Comment"])

    def test_validators_find_no_errors(self):
        checks = [
            ("lintian", ["lintian", "--no-tag-display-limit", self.deb]),
            ("desktop-file-validate", ["desktop-file-validate",
                                       os.path.join(self.tree, f"usr/share/applications/{DESKTOP_ID}.desktop")]),
            ("appstreamcli", ["appstreamcli", "validate", "--no-net",
                              os.path.join(self.tree, f"usr/share/metainfo/{DESKTOP_ID}.metainfo.xml")]),
        ]
        for tool, command in checks:
            with self.subTest(tool):
                if not shutil.which(tool):
                    self.skipTest(f"{tool} is missing (scripts/install-deps test installs it)")
                result = run(*command)
                errors = [line for line in (result.stdout + result.stderr).splitlines() if line.startswith("E:")]
                self.assertEqual(errors, [], result.stdout + result.stderr)
                if tool != "lintian":
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_installed_with_apt_runs_and_purges_cleanly(self):
        if os.geteuid() != 0 or not shutil.which("apt-get"):
            self.skipTest("installing the package needs root and apt-get")
        if run("dpkg-query", "-W", "tessaline").returncode == 0:
            self.skipTest("a tessaline package is already installed on this machine; not touching it")
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        installed = run("apt-get", "install", "-y", "-q", "--no-install-recommends", self.deb, env=env, timeout=600)
        try:
            self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
            owned = [p for p in run("dpkg", "-L", "tessaline").stdout.splitlines() if os.path.isfile(p)]
            self.assertEqual(sorted(owned), sorted("/" + p for p in EXPECTED))
            self.assertEqual(run("/usr/bin/tessaline", "--version").stdout, f"tessaline {VERSION}\n")

            folder = tempfile.mkdtemp(prefix="tessaline-deb-share-")
            self.addCleanup(shutil.rmtree, folder, True)
            with open(os.path.join(folder, "hello.txt"), "w") as f:
                f.write("from the package\n")
            with Program(folder, binary="/usr/bin/tessaline") as program:
                request = urllib.request.Request(f"http://127.0.0.1:{program.port}/files/hello.txt",
                                                 headers={"Authorization": basic("user", PASSWORD)})
                with urllib.request.urlopen(request, timeout=10) as reply:
                    self.assertEqual(reply.read(), b"from the package\n")
            if os.environ.get("DISPLAY"):
                self.start_from_the_menu(folder)
        finally:
            purged = run("apt-get", "purge", "-y", "-q", "tessaline", env=env, timeout=600)
        self.assertEqual(purged.returncode, 0, purged.stdout + purged.stderr)
        self.assertNotEqual(run("dpkg-query", "-W", "tessaline").returncode, 0)
        self.assertEqual([p for p in ["/" + e for e in EXPECTED] if os.path.exists(p)], [])

    def start_from_the_menu(self, folder):
        """Runs the installed menu entry's Exec line with a folder, as a launcher does (%f is the
        folder), and waits for the window."""
        from x11_windows import Display
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(f"/usr/share/applications/{DESKTOP_ID}.desktop")
        command = [folder if word == "%f" else word for word in shlex.split(entry["Desktop Entry"]["Exec"])]
        home = tempfile.mkdtemp(prefix="tessaline-deb-home-")
        self.addCleanup(shutil.rmtree, home, True)
        os.mkdir(os.path.join(home, "runtime"), 0o700)
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=os.path.join(home, "runtime"), TESSALINE_PASSWORD=PASSWORD,
                   PATH="/usr/bin:/bin")
        process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        display = Display()
        try:
            deadline = time.monotonic() + READY_WITHIN
            while not display.windows_titled("FTP Server") and time.monotonic() < deadline:
                self.assertIsNone(process.poll(), "the program ended")
                time.sleep(0.2)
            windows = display.windows_titled("FTP Server")
            self.assertTrue(windows, "the menu entry opened no window")
            for window in windows:
                display.request_close(window)
            self.assertEqual(process.wait(READY_WITHIN), 0)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            display.close()
        with process.stdout:
            self.assertTrue(re.search(r"Shared directory: " + re.escape(folder), process.stdout.read()))


if __name__ == "__main__":
    unittest.main()
