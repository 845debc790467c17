"""The QR codes the headless program draws in the terminal scan back to the full links."""
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

from harness import PASSWORD, Program

BLOCKS = {"\u2588": (True, True), "\u2580": (True, False), "\u2584": (False, True), " ": (False, False)}


def qr_rows(lines):
    """Module rows (True = light) from the half-block lines that follow a link line."""
    rows = []
    for line in lines:
        if not line or any(c not in BLOCKS for c in line):
            break
        top, bottom = zip(*(BLOCKS[c] for c in line))
        rows += [list(top), list(bottom)]
    return rows


def write_png(path, rows, scale=6):
    width = len(rows[0]) * scale
    raw = b""
    for row in rows:
        line = b"\x00" + b"".join((b"\xff" if light else b"\x00") * scale for light in row)
        raw += line * scale
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data
                                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows) * scale, 8, 0, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


@unittest.skipUnless(shutil.which("zbarimg"), "zbarimg (zbar-tools) is not installed")
class TerminalQr(unittest.TestCase):
    def test_both_codes_decode_to_the_links(self):
        shared = tempfile.mkdtemp(prefix="tessaline-qr-")
        self.addCleanup(shutil.rmtree, shared, True)
        with Program(shared, "--user", "me@home", password="p:w d") as program:
            program.wait_for(r"^FTP link: ")
            lines = list(program.lines)
        http_at = next(i for i, l in enumerate(lines) if l.startswith("HTTP link: "))
        ftp_at = next(i for i, l in enumerate(lines) if l.startswith("FTP link: "))
        http_link = lines[http_at][len("HTTP link: "):]
        address = http_link.split("//")[1].split(":")[0]
        self.assertEqual(lines[ftp_at], f"FTP link: ftp://me%40home:****@{address}:{program.ftp_port}")
        expected = {http_at: http_link, ftp_at: f"ftp://me%40home:p%3Aw%20d@{address}:{program.ftp_port}"}
        for at, link in expected.items():
            rows = qr_rows(lines[at + 1:])
            self.assertGreater(len(rows), 20)
            self.assertTrue(all(rows[0]) and all(rows[-2]), "a light quiet zone frames the code")
            image = os.path.join(shared, f"qr{at}.png")
            write_png(image, rows)
            decoded = subprocess.run(["zbarimg", "--nodbus", "-q", "--raw", "-Sbinary", image],
                                     capture_output=True, text=True, timeout=30)
            self.assertEqual(decoded.stdout.strip(), link)
        self.assertNotIn("p:w d", "\n".join(lines))


if __name__ == "__main__":
    unittest.main()
