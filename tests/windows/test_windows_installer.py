"""The Windows installer and the portable zip, made by scripts/package windows from this build and
tried under Wine in a fresh prefix: a silent install into a folder with spaces and non-ASCII
letters, what it leaves (files, Start menu entry, Apps & features key, the firewall commands in its
log), the installed program serving over HTTP and FTP, an install over it, a silent uninstall while
the program runs, and the zip unpacked into a new folder serving too. Wine has no firewall: the
rule itself is only checked on Windows; here the installer's own log says which commands it ran."""
import ftplib
import glob
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.request
import zipfile

from test_windows_program import PASSWORD, WineProgram, free_port, windows_path

EXE = os.environ.get("TESSALINE_EXE", "")
VERSION = os.environ.get("TESSALINE_VERSION", "")
REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
INSTALL_DIR = "C:\\Program Files\\Tessaline Ünï über"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tessaline"
RULE_ADD = ('netsh advfirewall firewall add rule name="Tessaline" dir=in action=allow '
            f'program="{INSTALL_DIR}\\tessaline.exe" enable=yes profile=private,domain')
RULE_DELETE = 'netsh advfirewall firewall delete rule name="Tessaline"'
MENU_ROOT = "HKCU\\Software\\Classes"


def fetch(port, path):
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}")
    request.add_header("Authorization", "Basic " + __import__("base64").b64encode(f"user:{PASSWORD}".encode()).decode())
    with urllib.request.urlopen(request, timeout=30) as reply:
        return reply.read()


def make_packages(dist):
    """The installer and the zip of this build, made by scripts/package windows into dist."""
    made = subprocess.run([os.path.join(REPO, "scripts", "package"), "windows"], capture_output=True, text=True,
                          timeout=600, env=dict(os.environ, TESSALINE_PACKAGE_PROGRAM=EXE, TESSALINE_DIST_DIR=dist,
                                                TESSALINE_SKIP_INSTALL_DEPS="1"))
    if made.returncode != 0:
        raise AssertionError("scripts/package windows failed:\n" + made.stdout + made.stderr)
    return (os.path.join(dist, f"Tessaline-Setup-{VERSION}.exe"),
            os.path.join(dist, f"tessaline-{VERSION}-windows-x64.zip"))


@unittest.skipUnless(EXE and VERSION and shutil.which("wine") and shutil.which("makensis"),
                     "wine, makensis (Debian's nsis) or the Windows build is missing")
class WindowsInstaller(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tessaline-installer-")
        cls.dist = os.path.join(cls.work, "dist")
        cls.setup, cls.zip = make_packages(cls.dist)
        # A fresh prefix of its own, drawing nothing.
        cls.prefix = os.path.join(cls.work, "prefix")
        cls.env = dict(os.environ, WINEPREFIX=cls.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        subprocess.run(["wineboot", "-i"], env=cls.env, capture_output=True, timeout=300)
        cls.wine("reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d", "null", "/f")
        cls.share = os.path.join(cls.work, "Shared")
        os.makedirs(cls.share)
        with open(os.path.join(cls.share, "hello.txt"), "w") as f:
            f.write("hello from the installed program\n")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=cls.env, capture_output=True, timeout=60)
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def wine(cls, *args, timeout=120):
        return subprocess.run(["wine", *args], env=cls.env, capture_output=True, timeout=timeout)

    def unix(self, windows):
        drive, rest = windows.split(":", 1)
        return os.path.join(self.prefix, f"drive_{drive.lower()}", *rest.strip("\\").split("\\"))

    def log_lines(self):
        logs = glob.glob(os.path.join(self.prefix, "drive_c", "users", "*", "**", "Tessaline-setup.log"), recursive=True)
        if not logs:
            return []
        with open(logs[0], "rb") as f:
            text = f.read().decode("utf-16")
        return [re.sub(r" => -?\d+$", "", line) for line in text.splitlines() if line]

    def uninstall_key(self):
        """The uninstall key's values, read from reg's export (UTF-16, so names survive whole)."""
        exported = os.path.join(self.work, "key.reg")
        result = self.wine("reg", "export", UNINSTALL_KEY, windows_path(exported), "/y")
        if result.returncode != 0:
            return None
        with open(exported, "rb") as f:
            text = f.read().decode("utf-16").replace("\r\n", "\n")
        os.remove(exported)
        values = {}
        for name, value in re.findall(r'^"((?:[^"\\]|\\.)*)"=(.*)$', text, re.M):
            if value.startswith('"'):
                value = re.sub(r"\\(.)", r"\1", value[1:-1])
            elif value.startswith("dword:"):
                value = int(value[6:], 16)
            values[name] = value
        return values

    def install(self, *options):
        # Through cmd, so that /D= reaches the installer unquoted, as it must.
        line = " ".join([windows_path(self.setup), "/S", *options, f"/D={INSTALL_DIR}"])
        result = self.wine("cmd", "/c", line, timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def serve_installed(self):
        program = WineProgram(self.share, free_port(), exe=INSTALL_DIR + "\\tessaline.exe", env=self.env)
        found = program.wait_for(r"HTTP Server started on [\d.]+:(\d+)|Server start failed: (.*)")
        self.assertIsNone(found.group(2))
        program.wait_for(r"\] info Username: user")
        return program, int(found.group(1))

    def test_install_serve_reinstall_and_uninstall(self):
        self.install()
        program_dir = self.unix(INSTALL_DIR)
        self.assertEqual(sorted(os.listdir(program_dir)), ["Uninstall.exe", "tessaline.exe"])
        with open(os.path.join(program_dir, "tessaline.exe"), "rb") as a, open(EXE, "rb") as b:
            self.assertEqual(a.read(), b.read())
        shortcut = os.path.join(self.prefix, "drive_c", "ProgramData", "Microsoft", "Windows", "Start Menu",
                                "Programs", "Tessaline.lnk")
        self.assertTrue(os.path.isfile(shortcut))
        key = self.uninstall_key()
        self.assertEqual({k: key.get(k) for k in ("DisplayName", "DisplayVersion", "Publisher", "InstallLocation",
                                                   "DisplayIcon", "UninstallString", "QuietUninstallString")},
                         {"DisplayName": "Tessaline", "DisplayVersion": VERSION, "Publisher": "The Tessaline developers",
                          "InstallLocation": INSTALL_DIR, "DisplayIcon": INSTALL_DIR + "\\tessaline.exe,0",
                          "UninstallString": f'"{INSTALL_DIR}\\Uninstall.exe"',
                          "QuietUninstallString": f'"{INSTALL_DIR}\\Uninstall.exe" /S'})
        self.assertGreater(key["EstimatedSize"], 0)
        self.assertEqual(self.log_lines(), [RULE_DELETE, RULE_ADD])
        # The optional parts were not chosen: no desktop shortcut, no folder menu entry.
        self.assertFalse(glob.glob(os.path.join(self.prefix, "drive_c", "users", "*", "Desktop", "Tessaline.lnk")))
        self.assertNotEqual(self.wine("reg", "query", f"{MENU_ROOT}\\Directory\\shell\\DaradUdozirIdeDIV").returncode, 0)

        program, port = self.serve_installed()
        try:
            self.assertEqual(fetch(port, "/files/hello.txt"), b"hello from the installed program\n")
            ftp = ftplib.FTP()
            ftp.connect("127.0.0.1", program.ftp_port, timeout=30)
            ftp.login("user", PASSWORD)
            self.assertIn("hello.txt", ftp.nlst("/Shared"))
            ftp.quit()
        finally:
            program.stop()

        # Installed again over itself, with the optional parts: one entry, the rule deleted before it
        # is added again, a desktop shortcut and the folder menu entries the Settings page writes.
        self.install("/DESKTOP", "/FOLDERMENU")
        self.assertEqual(self.log_lines(), [RULE_DELETE, RULE_ADD] * 2)
        listing = self.wine("reg", "query", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall").stdout.decode()
        self.assertEqual(len(re.findall(r"\\Uninstall\\Tessaline\s*$", listing, re.M)), 1)
        # The all-users desktop (users/Public/Desktop).
        desktop = glob.glob(os.path.join(self.prefix, "drive_c", "users", "*", "Desktop", "Tessaline.lnk"))
        self.assertEqual(len(desktop), 1, desktop)
        for key, placeholder in (("Directory\\shell", "%1"), ("Directory\\Background\\shell", "%V")):
            command = self.wine("reg", "query", f"{MENU_ROOT}\\{key}\\DaradUdozirIdeDIV\\command", "/ve").stdout.decode("latin-1")
            self.assertIn(f'tessaline.exe" "{placeholder}"', command)

        # Removed while the program runs: it is stopped, and nothing of the install is left.
        program, port = self.serve_installed()
        try:
            result = self.wine(f"{INSTALL_DIR}\\Uninstall.exe", "/S")
            self.assertEqual(result.returncode, 0)
            # The uninstaller goes on from a copy of itself in the temporary folder.
            deadline = time.monotonic() + 90
            while os.path.exists(program_dir) and time.monotonic() < deadline:
                time.sleep(0.5)
            self.assertFalse(os.path.exists(program_dir), os.listdir(program_dir) if os.path.exists(program_dir) else "")
            program.process.wait(30)
        finally:
            if program.process.poll() is None:
                program.stop()
        self.assertFalse(os.path.exists(shortcut))
        self.assertFalse([p for p in desktop if os.path.exists(p)])
        for key in ("Directory\\shell", "Directory\\Background\\shell"):
            self.assertNotEqual(self.wine("reg", "query", f"{MENU_ROOT}\\{key}\\DaradUdozirIdeDIV").returncode, 0)
        self.assertIsNone(self.uninstall_key())
        self.assertEqual(self.log_lines(), [RULE_DELETE, RULE_ADD] * 2 + [RULE_DELETE])

        # An install in another folder is replaced by the next one: one install, one entry.
        old = "C:\\Program Files\\Tessaline old"
        result = self.wine("cmd", "/c", f"{windows_path(self.setup)} /S /D={old}", timeout=300)
        self.assertEqual(result.returncode, 0)
        self.assertTrue(os.path.isfile(os.path.join(self.unix(old), "tessaline.exe")))
        self.install()
        self.assertFalse(os.path.exists(self.unix(old)))
        self.assertEqual(self.uninstall_key()["InstallLocation"], INSTALL_DIR)
        self.assertEqual(sorted(os.listdir(program_dir)), ["Uninstall.exe", "tessaline.exe"])

    def test_the_zip_runs_from_any_folder(self):
        with zipfile.ZipFile(self.zip) as z:
            names = sorted(z.namelist())
            self.assertEqual(names, [f"tessaline-{VERSION}/README.txt", f"tessaline-{VERSION}/tessaline.exe"])
            readme = z.read(f"tessaline-{VERSION}/README.txt").decode()
            self.assertIn("Windows Firewall", readme)
            self.assertIn("Private", readme)
            folder = os.path.join(self.work, "USB stick ü")
            z.extractall(folder)
        program = WineProgram(self.share, free_port(),
                              exe=windows_path(os.path.join(folder, f"tessaline-{VERSION}", "tessaline.exe")), env=self.env)
        try:
            found = program.wait_for(r"HTTP Server started on [\d.]+:(\d+)|Server start failed: (.*)")
            self.assertIsNone(found.group(2))
            self.assertEqual(fetch(int(found.group(1)), "/files/hello.txt"), b"hello from the installed program\n")
        finally:
            program.stop()


if __name__ == "__main__":
    unittest.main()
