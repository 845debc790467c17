"""Runs the browser test of search below a folder, select mode with its ZIP, light and dark, and a
page that follows the uploads switch: two programs share the same new folder, one with uploads
turned on; the test's page reaches them through a proxy that it points at one or the other."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unicodedata
import zlib

from browser_run import HERE, run_node

sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import Program  # noqa: E402


DEEP_PATH = ["Family pictures and videos", "Summer holidays in the mountains", "Day three at the lake house", "Evening walk"]


def write(path, data=b"x"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def tiny_png(width=8, height=6):
    """A small valid PNG (the viewer must be able to show it)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes([40, 120, 200]) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def make_share(share):
    write(os.path.join(share, "Docs", "2025", "tax 2025.pdf"), b"%PDF-1.4 tax")
    write(os.path.join(share, "Docs", "2024", "Tax return 2024.pdf"), b"%PDF-1.4 old")
    # The same accented name written both ways a disk may hold it.
    write(os.path.join(share, "Docs", "Old", unicodedata.normalize("NFC", "Résumé.pdf")), b"cv")
    write(os.path.join(share, "Docs", "Old", unicodedata.normalize("NFD", "Résumé draft.txt")), b"cv draft")
    write(os.path.join(share, "Docs", "notes.bin"), b"n" * 300)
    png = tiny_png()
    for name in ("beach.png", "dunes.png", "sunset.png"):
        write(os.path.join(share, "Trip", name), png)
    write(os.path.join(share, "Trip", "Day 2", "boat.png"), png)
    write(os.path.join(share, "Trip", "plan.txt"), b"day 1: beach\n")
    write(os.path.join(share, "readme.txt"), b"hello\n")
    # A path deeper than a phone's top bar is wide.
    write(os.path.join(share, "Trip", *DEEP_PATH, "sunrise.png"), png)


def main():
    artifacts = os.environ.get("TESSALINE_ARTIFACTS") or tempfile.mkdtemp(prefix="tessaline-page-")
    os.makedirs(artifacts, exist_ok=True)
    if not os.path.isdir(os.path.join(HERE, "node_modules", "playwright-core")):
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], cwd=HERE, check=True)
    share = tempfile.mkdtemp(prefix="tessaline-page-share-")
    programs = []
    try:
        make_share(share)
        programs.append(Program(share, "--anonymous").wait_started())
        programs.append(Program(share, "--anonymous", "--allow-uploads").wait_started())
        environment = dict(os.environ, TESSALINE_ARTIFACTS=artifacts, TESSALINE_SHARE=share,
                           TESSALINE_DEEP_PATH="/".join(["Trip", *DEEP_PATH]),
                           TESSALINE_URL_OFF=f"http://127.0.0.1:{programs[0].port}",
                           TESSALINE_URL_ON=f"http://127.0.0.1:{programs[1].port}")
        code = run_node("page_features_test.mjs", environment, timeout=300)
        print(f"screenshots in {artifacts}")
        return code
    finally:
        for program in programs:
            program.stop()
        shutil.rmtree(share, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
