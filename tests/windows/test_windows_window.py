"""The Windows program with its window, under Wine on an X server (the test runs under xvfb-run,
in a Wine prefix of its own that draws on that server): the window appears in the theme's
colours and shares the folder from its command line, its QR dialog scans back to the link,
folders handed over to either window titled "FTP Server" are taken, and closing the window stops
both servers with exit code 0. Screenshots go to TESSALINE_ARTIFACTS."""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from x11_windows import Display  # noqa: E402
from test_windows_program import WineProgram, fetch_listing, free_port, windows_path  # noqa: E402
from test_windows_installer import make_packages  # noqa: E402

EXE = os.environ.get("TESSALINE_EXE", "")
SENDER = os.environ.get("TESSALINE_SEND_TO_WINDOW", "")
PREFIX = os.environ.get("TESSALINE_WINE_WINDOW_PREFIX", "")
ARTIFACTS = os.environ.get("TESSALINE_ARTIFACTS", "")

BACKGROUND = (0x12, 0x12, 0x12)
SURFACE = (0x1E, 0x1E, 0x1E)
PRIMARY = (0x29, 0x79, 0xFF)
SECONDARY = (0x00, 0xBC, 0xD4)
GREEN = (0x66, 0xBB, 0x6A)


class Screen:
    """One capture of the X screen (through ffmpeg's X11 grabber) as RGB rows."""

    def __init__(self, png_path=None):
        display = os.environ["DISPLAY"]
        raw = subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-i", display, "-frames:v", "1",
                              "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, timeout=60, check=True)
        self.data = raw.stdout
        size = subprocess.run(["xdpyinfo"], capture_output=True, text=True, timeout=30).stdout
        self.width, self.height = map(int, re.search(r"dimensions:\s+(\d+)x(\d+)", size).groups())
        if png_path:
            self.save(png_path)

    def save(self, png_path):
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                        f"{self.width}x{self.height}", "-i", "-", "-frames:v", "1", png_path],
                       input=self.data, timeout=60, check=True)

    def matching(self, colour, box, tolerance=6):
        """The points in box (left, top, right, bottom) whose colour is within tolerance."""
        left, top, right, bottom = box
        tables = [bytes(1 if abs(v - c) <= tolerance else 0 for v in range(256)) for c in colour]
        found = []
        for y in range(top, bottom):
            row = self.data[(y * self.width + left) * 3:(y * self.width + right) * 3]
            channels = [int.from_bytes(row[k::3].translate(tables[k]), "big") for k in range(3)]
            mask = (channels[0] & channels[1] & channels[2]).to_bytes(right - left, "big")
            found += [(left + m.start(), y) for m in re.finditer(b"\x01", mask)]
        return found


def runs(xs):
    """(length, first) of each run of consecutive numbers in the sorted list xs."""
    found, first = [], xs[0]
    for before, x in zip(xs, xs[1:] + [None]):
        if x != before + 1:
            found.append((before - first + 1, first))
            first = x
    return found


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout


def port_open(port):
    with socket.socket() as probe:
        probe.settimeout(2)
        return probe.connect_ex(("127.0.0.1", port)) == 0


class OnScreen:
    """Finding the window titled "FTP Server" and taking screenshots of the X screen."""

    def window_box(self):
        """(left, top, right, bottom) of the visible window titled "FTP Server"."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            ids = xdotool("search", "--onlyvisible", "--name", "^FTP Server$").split()
            if ids:
                geometry = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", ids[0]).split())
                x, y, w, h = (int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
                return x, y, x + w, y + h
            time.sleep(0.5)
        self.fail("no visible window titled 'FTP Server'")

    def screenshot(self, name, until=None, timeout=30):
        """A capture saved as name.png; with `until`, retaken until until(screen) holds."""
        path = os.path.join(ARTIFACTS, f"{name}.png") if ARTIFACTS else None
        deadline = time.monotonic() + timeout
        while True:
            screen = Screen(path)
            if until is None or until(screen) or time.monotonic() > deadline:
                return screen
            time.sleep(0.5)

    def shows_home_in_theme_colours(self, name):
        box = self.window_box()
        self.assertEqual((box[2] - box[0], box[3] - box[1]), (1180, 760))
        area = (box[2] - box[0]) * (box[3] - box[1])
        screen = self.screenshot(name, lambda s: len(s.matching(GREEN, box)) > 300)
        self.assertGreater(len(screen.matching(BACKGROUND, box)), area // 10, "page background")
        self.assertGreater(len(screen.matching(SURFACE, box)), area // 10, "sidebar and cards")
        self.assertGreater(len(screen.matching(PRIMARY, box)), 300, "the selected Home entry and icons")
        self.assertGreater(len(screen.matching(GREEN, box)), 300, "Server Running")

    def close_window(self, program):
        ids = xdotool("search", "--onlyvisible", "--name", "^FTP Server$").split()
        self.assertEqual(len(ids), 1)
        display = Display()
        try:
            display.request_close(int(ids[0]))
        finally:
            display.close()
        self.assertEqual(program.process.wait(60), 0, "\n".join(program.lines))


@unittest.skipUnless(EXE and PREFIX and os.environ.get("DISPLAY") and shutil.which("wine"),
                     "needs the Windows program with the window, wine and an X display")
class WindowsWindow(OnScreen, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.environ["WINEPREFIX"] = PREFIX
        os.environ.setdefault("WINEDEBUG", "-all")
        # The Qt Quick graphics backend that draws under Wine here; a real Windows keeps Qt's default.
        os.environ["QSG_RHI_BACKEND"] = "opengl"
        if not os.path.exists(os.path.join(PREFIX, "system.reg")):
            subprocess.run(["wineboot", "-i"], capture_output=True, timeout=300)
        # The prefix draws on this X server (a prefix may have been set to the null driver).
        subprocess.run(["wine", "reg", "delete", r"HKCU\Software\Wine\Drivers", "/v", "Graphics", "/f"],
                       capture_output=True, timeout=120)
        cls.parent = tempfile.mkdtemp(prefix="tessaline-wine-window-")
        cls.folder = os.path.join(cls.parent, "Shared")
        os.makedirs(cls.folder)
        with open(os.path.join(cls.folder, "hello.txt"), "w") as f:
            f.write("hello from the Windows window\n")
        if ARTIFACTS:
            os.makedirs(ARTIFACTS, exist_ok=True)
        cls.ftp_port = free_port()
        cls.program = WineProgram(cls.folder, cls.ftp_port, headless=False)
        found = cls.program.wait_for(r"HTTP Server started on [\d.]+:(\d+)|Server start failed: (.*)", timeout=180)
        if found.group(2):
            raise AssertionError("start failed: " + found.group(2))
        cls.http_port = int(found.group(1))

    @classmethod
    def tearDownClass(cls):
        if cls.program.process.poll() is None:
            cls.program.stop()
        subprocess.run(["wineserver", "-k"], capture_output=True, timeout=60)
        shutil.rmtree(cls.parent, ignore_errors=True)

    def test_0_a_window_program_opens_no_console(self):
        with open(EXE, "rb") as f:
            image = f.read(4096)
        pe = int.from_bytes(image[0x3C:0x40], "little")
        self.assertEqual(image[pe:pe + 4], b"PE\0\0")
        # The optional header's Subsystem field: 2 is a window program, 3 a console program.
        subsystem = int.from_bytes(image[pe + 24 + 68:pe + 24 + 70], "little")
        self.assertEqual(subsystem, 2)

    def test_1_home_page_in_the_theme_colours_shares_the_folder(self):
        self.shows_home_in_theme_colours("windows-home")
        self.assertEqual(fetch_listing(self.http_port), {"hello.txt"})

    def test_2_qr_dialog_scans_to_the_http_link(self):
        if not shutil.which("zbarimg"):
            self.skipTest("zbarimg (zbar-tools) is not installed")
        left, top, right, bottom = box = self.window_box()
        # The links are below the fold: scroll to the bottom of the Home page.
        xdotool("mousemove", str((left + right) // 2), str((top + bottom) // 2), "click", "--repeat", "20",
                "--delay", "30", "5")
        # The HTTP link's Copy Link button is the largest patch of the secondary colour; its QR
        # button sits just left of it.
        screen = self.screenshot("windows-links", lambda s: len(s.matching(SECONDARY, box)) > 3000)
        rows = {}
        for x, y in screen.matching(SECONDARY, box):
            rows.setdefault(y, []).append(x)
        # The longest run of the colour on one row is the button (the QR icon beside it is in the
        # same colour, but narrow).
        spans = [(length, first, y) for y, xs in rows.items() for length, first in runs(xs)]
        width, button_left, _ = max(spans)
        self.assertGreater(width, 60, "no Copy Link button in the secondary colour")
        button_rows = [y for length, start, y in spans if length > width - 4 and start == button_left]
        button_middle = (min(button_rows) + max(button_rows)) // 2
        xdotool("mousemove", str(button_left - 27), str(button_middle), "click", "1")
        link = None

        def decoded(s):
            nonlocal link
            path = os.path.join(self.parent, "qr.png")
            s.save(path)
            out = subprocess.run(["zbarimg", "--nodbus", "-q", "--raw", "-Sbinary", path], capture_output=True,
                                 text=True, timeout=60).stdout.strip()
            link = out or None
            return link is not None

        self.screenshot("windows-qr-http", decoded)
        self.assertIsNotNone(link, "no QR code on the screen after pressing the HTTP link's QR button")
        found = re.fullmatch(rf"http://(\d+\.\d+\.\d+\.\d+):{self.http_port}", link)
        self.assertIsNotNone(found, link)
        # The device's own address, as the window shows it (read here, never connected to).
        addresses = subprocess.run(["hostname", "-I"], capture_output=True, text=True, timeout=30).stdout.split()
        self.assertIn(found.group(1), addresses)
        xdotool("key", "Escape")

    def hand_over(self, name, send):
        folder = os.path.join(self.parent, name)
        os.makedirs(folder)
        with open(os.path.join(folder, f"{name}.txt"), "w") as f:
            f.write(name)
        start = len(self.program.lines)
        result = send(windows_path(folder))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.program.wait_for(re.escape("] info Shared directory: " + windows_path(folder)) + "$", start=start,
                              timeout=120)
        # Port 0 from the command line: each restart takes a new free port.
        type(self).http_port = int(self.program.wait_for(r"HTTP Server started on [\d.]+:(\d+)", start=start).group(1))
        deadline = time.monotonic() + 60
        while fetch_listing(self.http_port) != {f"{name}.txt"} and time.monotonic() < deadline:
            time.sleep(0.5)
        self.assertEqual(fetch_listing(self.http_port), {f"{name}.txt"})
        return result

    def test_3_folders_handed_to_either_window_are_shared(self):
        if not SENDER:
            self.skipTest("the test helper that sends to a chosen window is missing")
        for which in ("window", "receiver"):
            with self.subTest(which=which):
                sent = self.hand_over(f"via-{which}", lambda path: subprocess.run(
                    ["wine", SENDER, which, path], capture_output=True, text=True, timeout=120))
                # The Qt window's class, or the hidden receiver's.
                self.assertEqual(sent.stdout.strip() == "TessalineHandoffWindow", which == "receiver", sent.stdout)

    def test_4_a_second_launch_hands_over_its_folder(self):
        self.hand_over("second launch", lambda path: subprocess.run(
            ["wine", EXE, path], capture_output=True, text=True, timeout=120))
        self.screenshot("windows-after-handoff")
        self.assertEqual(len(xdotool("search", "--onlyvisible", "--name", "^FTP Server$").split()), 1,
                         "the second launch opened no window of its own")

    def test_5_closing_the_window_stops_both_servers(self):
        self.close_window(self.program)
        self.assertFalse(port_open(self.http_port))
        self.assertFalse(port_open(self.ftp_port))


@unittest.skipUnless(EXE and PREFIX and os.environ.get("DISPLAY") and shutil.which("wine") and shutil.which("makensis"),
                     "needs the Windows program with the window, wine, makensis and an X display")
class WindowsWindowInstalled(OnScreen, unittest.TestCase):
    """The program as the installer puts it in Program Files, started from there: its window."""

    INSTALL_DIR = "C:\\Program Files\\Tessaline"

    @classmethod
    def setUpClass(cls):
        os.environ["WINEPREFIX"] = PREFIX
        os.environ.setdefault("WINEDEBUG", "-all")
        os.environ["QSG_RHI_BACKEND"] = "opengl"
        cls.work = tempfile.mkdtemp(prefix="tessaline-wine-installed-")
        setup, _ = make_packages(os.path.join(cls.work, "dist"))
        if not os.path.exists(os.path.join(PREFIX, "system.reg")):
            subprocess.run(["wineboot", "-i"], capture_output=True, timeout=300)
        subprocess.run(["wine", "reg", "delete", r"HKCU\Software\Wine\Drivers", "/v", "Graphics", "/f"],
                       capture_output=True, timeout=120)
        line = " ".join([windows_path(setup), "/S", f"/D={cls.INSTALL_DIR}"])
        installed = subprocess.run(["wine", "cmd", "/c", line], capture_output=True, timeout=300)
        if installed.returncode != 0:
            raise AssertionError(f"the installer failed: {installed.stdout!r} {installed.stderr!r}")
        cls.folder = os.path.join(cls.work, "Shared")
        os.makedirs(cls.folder)
        with open(os.path.join(cls.folder, "installed.txt"), "w") as f:
            f.write("shared by the installed program\n")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wine", cls.INSTALL_DIR + "\\Uninstall.exe", "/S"], capture_output=True, timeout=300)
        subprocess.run(["wineserver", "-k"], capture_output=True, timeout=60)
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_the_installed_program_opens_its_window(self):
        program = WineProgram(self.folder, free_port(), headless=False, exe=self.INSTALL_DIR + "\\tessaline.exe")
        try:
            found = program.wait_for(r"HTTP Server started on [\d.]+:(\d+)|Server start failed: (.*)", timeout=180)
            self.assertIsNone(found.group(2))
            self.shows_home_in_theme_colours("windows-installed-home")
            self.assertEqual(fetch_listing(int(found.group(1))), {"installed.txt"})
            self.close_window(program)
        finally:
            if program.process.poll() is None:
                program.stop()


if __name__ == "__main__":
    unittest.main()
