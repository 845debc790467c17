"""Thumbnails made by the Windows program with its window, run headless under Wine and asked over
127.0.0.1: what /api/settings says, JPEG, PNG, GIF, BMP and TIFF thumbnails of the right size and
colours (decoded back here with ffmpeg), EXIF orientation, HEIC without a codec for it (Wine has
none) refused with 422, hostile pictures refused with 4xx while
the listing keeps answering, the cache under %LOCALAPPDATA%\\Tessaline\\thumbnails and nothing
written into the share, and a decoding child that cannot start."""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from test_http_thumbnails import (BLUE, GREEN, RED, YELLOW, Client, check_thumbnail, check_upright,  # noqa: E402
                                  close_to, colour_at, decode, ffmpeg, halves, jpeg_claiming, png_claiming, solid,
                                  with_orientation)
from test_windows_program import PASSWORD, WineProgram, free_port  # noqa: E402
from harness import basic, tree_digest  # noqa: E402

EXE = os.environ.get("TESSALINE_EXE", "")
PREFIX = os.environ.get("WINEPREFIX", "")


def tiff_bytes(width, height, pixels=b"", orientation=1):
    """An uncompressed RGB TIFF with the given pixels (rows of RGB bytes), or one that claims the
    size and holds a few bytes only."""
    data = pixels or b"\x80" * 300
    entries = [(256, 4, width), (257, 4, height), (258, 3, 8), (259, 3, 1), (262, 3, 2), (273, 4, 0),
               (274, 3, orientation), (277, 3, 3), (278, 4, height), (279, 4, len(data))]
    start = 8 + 2 + 12 * len(entries) + 4
    ifd = struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        value = start if tag == 273 else value
        ifd += struct.pack("<HHI", tag, kind, 1) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
    return b"II*\x00" + struct.pack("<I", 8) + ifd + struct.pack("<I", 0) + data


def make_pictures(share):
    photos = os.path.join(share, "photos")
    hostile = os.path.join(share, "hostile")
    os.makedirs(photos)
    os.makedirs(hostile)
    halves(os.path.join(photos, "wide.jpg"), (800, 400))
    solid(os.path.join(photos, "tall.png"), "green", "300x900")
    halves(os.path.join(photos, "pic.bmp"), (400, 300))
    ffmpeg("-f", "lavfi", "-i", "color=c=yellow:s=64x32", "-frames:v", "1", "-pix_fmt", "rgb24",
           os.path.join(photos, "\u00e9t\u00e9 \u5199\u771f.tif"))
    # Two frames: the thumbnail shows the first.
    ffmpeg("-f", "lavfi", "-i", "color=c=red:s=320x240:r=2:d=1", "-vf", "drawbox=enable='gte(n,1)':c=blue:t=fill",
           os.path.join(photos, "anim.gif"))
    # RGB, as scanners write them (Wine's TIFF codec reads no YCbCr, which real Windows does).
    tiff = os.path.join(photos, "scan.tiff")
    halves(tiff + ".png", (600, 300))
    ffmpeg("-i", tiff + ".png", "-pix_fmt", "rgb24", tiff)
    os.remove(tiff + ".png")
    ffmpeg("-f", "lavfi", "-i", "color=c=yellow:s=40x20", "-frames:v", "1", "-pix_fmt", "rgb24",
           os.path.join(photos, "scan small.tif"))
    upright = os.path.join(share, "upright.jpg")
    # Stored on its side, red on the left; orientation 6 turns it a quarter clockwise, red on top.
    halves(upright, (400, 200))
    with open(upright, "rb") as f:
        jpeg = f.read()
    os.remove(upright)
    with open(os.path.join(photos, "rotated.jpg"), "wb") as f:
        f.write(with_orientation(jpeg, 6))
    if shutil.which("heif-enc"):
        source = os.path.join(share, "phone.png")
        halves(source, (400, 300))
        subprocess.run(["heif-enc", "-q", "60", source, "-o", os.path.join(photos, "phone.heic")], check=True,
                       capture_output=True, timeout=120)
        os.remove(source)
    # Four quarters, red and blue above green and yellow, under each of the eight orientations.
    quarters = (bytes(RED) * 20 + bytes(BLUE) * 20) * 10 + (bytes(GREEN) * 20 + bytes(YELLOW) * 20) * 10
    for orientation in range(1, 9):
        with open(os.path.join(photos, f"turned {orientation}.tif"), "wb") as f:
            f.write(tiff_bytes(40, 20, quarters, orientation=orientation))
    with open(os.path.join(hostile, "bomb.png"), "wb") as f:
        f.write(png_claiming(100_000, 100_000))
    with open(os.path.join(hostile, "bomb.tif"), "wb") as f:
        f.write(tiff_bytes(100_000, 100_000))
    with open(os.path.join(hostile, "bomb.jpg"), "wb") as f:
        f.write(jpeg_claiming(jpeg, 65_000, 65_000))
    with open(os.path.join(hostile, "cut.jpg"), "wb") as f:
        f.write(jpeg[:len(jpeg) // 2])
    with open(os.path.join(hostile, "noise.tiff"), "wb") as f:
        f.write(b"II*\x00" + os.urandom(2000))
    with open(os.path.join(hostile, "text.png"), "wb") as f:
        f.write(b"not a picture at all\n" * 20)


@unittest.skipUnless(EXE and shutil.which("wine") and shutil.which("ffmpeg") and PREFIX,
                     "wine, ffmpeg or the Windows program with its window is missing")
class WindowsThumbnails(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tessaline-wine-thumbs-")
        cls.share = os.path.join(cls.work, "Shared")
        make_pictures(cls.share)
        cls.digest = tree_digest(cls.share)
        cls.cache = cls.thumbnail_cache_folder()
        shutil.rmtree(cls.cache, ignore_errors=True)
        cls.program = WineProgram(cls.share, free_port())
        found = cls.program.wait_for(r"HTTP Server started on [\d.]+:(\d+)|Server start failed: (.*)", timeout=180)
        if found.group(2):
            raise AssertionError("start failed: " + found.group(2))
        cls.client = Client(int(found.group(1)), auth=basic("user", PASSWORD))

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    @staticmethod
    def thumbnail_cache_folder():
        """%LOCALAPPDATA%\\Tessaline\\thumbnails of the Wine prefix, as a Linux path."""
        users = os.path.join(PREFIX, "drive_c", "users")
        user = next(name for name in os.listdir(users) if name != "Public")
        local = os.path.join(users, user, "AppData", "Local")
        # Windows names are case-blind: Qt's own cache may have made the folder as "tessaline".
        found = [name for name in os.listdir(local) if name.lower() == "tessaline"] if os.path.isdir(local) else []
        return os.path.join(local, found[0] if found else "Tessaline", "thumbnails")

    def answer(self, path, size=None):
        # A decoding child starts slowly under Wine: a 503 (too busy) is asked again, as the page does.
        query = "/api/thumb?path=" + urllib.parse.quote(path, safe="/") + ("" if size is None else f"&size={size}")
        for _ in range(20):
            status, headers, body = self.client.get(query)
            if status != 503:
                break
            time.sleep(1)
        return status, headers, body

    def made(self, path, size=None):
        status, headers, body = self.answer(path, size)
        self.assertEqual(status, 200, body)
        self.assertEqual(headers["content-type"], "image/jpeg")
        return decode(body), headers, body

    def test_settings_say_thumbnails_and_their_types(self):
        status, _, body = self.client.get("/api/settings")
        self.assertEqual(status, 200)
        settings = json.loads(body)
        self.assertIs(settings["thumbnails"], True)
        self.assertTrue({"jpg", "png", "gif", "bmp", "tif", "tiff", "webp", "heic"} <= set(settings["thumbnailTypes"]))

    def test_each_format_gives_a_jpeg_within_the_size_and_of_the_picture(self):
        cases = [  # path, size asked, expected (width, height), colour at the centre (None: red | blue)
            ("photos/wide.jpg", None, (256, 128), None),
            ("photos/wide.jpg", 64, (64, 32), None),
            ("photos/tall.png", None, (85, 256), GREEN),
            ("photos/pic.bmp", 100, (100, 75), None),
            ("photos/anim.gif", 128, (128, 96), RED),
            ("photos/scan.tiff", 200, (200, 100), None),
            ("photos/scan small.tif", None, (40, 20), YELLOW),
            ("photos/\u00e9t\u00e9 \u5199\u771f.tif", None, (64, 32), YELLOW),
        ]
        for path, size, dimensions, centre in cases:
            with self.subTest(path=path, size=size):
                picture, _, body = self.made(path, size)
                check_thumbnail(self, picture, body, dimensions, centre)

    def test_a_kind_this_machine_has_no_codec_for_is_refused_like_an_unreadable_picture(self):
        # Wine, like a Windows without the HEIF extension, has no HEIC codec; the rest still works.
        if not os.path.exists(os.path.join(self.share, "photos", "phone.heic")):
            self.skipTest("heif-enc (libheif-examples) is not installed")
        status, _, body = self.answer("photos/phone.heic")
        self.assertEqual((status, body), (422, b"No thumbnail: not a kind of picture this PC can decode"))
        self.made("photos/wide.jpg", 32)

    def test_exif_orientation_is_applied(self):
        check_upright(self, self.made("photos/rotated.jpg", 200)[0])

    def test_each_tiff_orientation_is_applied_by_the_windows_codecs_path(self):
        # The quarters (top left, top right, bottom left, bottom right) as the picture must stand.
        R, B, G, Y = RED, BLUE, GREEN, YELLOW
        expected = {1: (R, B, G, Y), 2: (B, R, Y, G), 3: (Y, G, B, R), 4: (G, Y, R, B),
                    5: (R, G, B, Y), 6: (G, R, Y, B), 7: (Y, B, G, R), 8: (B, Y, R, G)}
        for orientation, corners in expected.items():
            with self.subTest(orientation=orientation):
                picture, _, _ = self.made(f"photos/turned {orientation}.tif")
                width, height, _ = picture
                self.assertEqual((width, height), (40, 20) if orientation <= 4 else (20, 40))
                points = [(width // 4, height // 4), (3 * width // 4, height // 4), (width // 4, 3 * height // 4),
                          (3 * width // 4, 3 * height // 4)]
                self.assertEqual([close_to(colour_at(picture, x, y), c) for (x, y), c in zip(points, corners)],
                                 [True] * 4, [colour_at(picture, x, y) for x, y in points])

    def test_hostile_pictures_are_refused_while_the_listing_keeps_answering(self):
        for name in sorted(os.listdir(os.path.join(self.share, "hostile"))):
            with self.subTest(name=name):
                status, _, body = self.answer("hostile/" + name)
                self.assertEqual(status, 422, body)
                self.assertTrue(body.startswith(b"No thumbnail: "), body)
                status, _, listing = self.client.get("/api/list?path=hostile")
                self.assertEqual(status, 200)
                self.assertEqual(len(json.loads(listing)), 6)
                if name.startswith("bomb."):
                    # Refused from the header, before anything is decoded.
                    self.assertIn(b"the picture is too large (", body)
        # Failures are told once per folder a moment after the first; a slow run may tell them in two
        # lines, which must add up.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            told = [re.search(r"Could not make (?:thumbnails of (\d+) files|the thumbnail of 1 file) in /hostile$", line)
                    for line in self.program.lines]
            if sum(int(found.group(1) or 1) for found in told if found) == 6:
                break
            time.sleep(0.5)
        else:
            self.fail("the log does not tell of 6 failures in /hostile:\n" + "\n".join(self.program.lines))

    def test_z_the_cache_is_in_local_app_data_and_nothing_lands_in_the_share(self):
        self.made("photos/wide.jpg", 48)
        kept = [name for _, _, files in os.walk(self.cache) for name in files]
        self.assertTrue(kept, f"nothing kept in {self.cache}")
        self.assertEqual(tree_digest(self.share), self.digest)


@unittest.skipUnless(EXE and shutil.which("wine") and shutil.which("ffmpeg") and PREFIX,
                     "wine, ffmpeg or the Windows program with its window is missing")
class WindowsDecoderThatCannotStart(unittest.TestCase):
    def test_pictures_get_no_thumbnail_and_one_log_line(self):
        work = tempfile.mkdtemp(prefix="tessaline-wine-nochild-")
        try:
            share = os.path.join(work, "Shared")
            os.makedirs(share)
            for colour in ("red", "green", "blue"):
                solid(os.path.join(share, f"{colour}.png"), colour, "64x64")
            # A copy of the program that is gone once it runs: its decoding child cannot start.
            copy = os.path.join(work, "gone.exe")
            shutil.copy(EXE, copy)
            program = WineProgram(share, free_port(), exe=copy)
            try:
                port = int(program.wait_for(r"HTTP Server started on [\d.]+:(\d+)", timeout=180).group(1))
                os.remove(copy)
                client = Client(port, auth=basic("user", PASSWORD))
                for colour in ("red", "green", "blue", "red"):
                    status, headers, _ = client.thumb(f"{colour}.png")
                    self.assertEqual(status, 503)
                    self.assertEqual(headers.get("retry-after"), "1")
                self.assertEqual(client.get("/api/list")[0], 200)
                program.wait_for("Thumbnails cannot be made: the decoding process did not start")
                time.sleep(1)
                self.assertEqual(sum("Thumbnails cannot be made" in line for line in program.lines), 1, program.lines)
            finally:
                program.stop()
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
