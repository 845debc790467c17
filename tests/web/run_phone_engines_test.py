"""Runs the page's main paths on a phone in one browser engine (phone_engines_test.mjs) against the
real program, with its login and uploads on: run_phone_engines_test.py chromium|firefox|webkit.
Makes the share (pictures made here), starts an X server of its own for WebKit, checks afterwards
that the text the phone sent reached the program's terminal, and ends all it started. Exits 77,
saying why, when the engine's package is not installed."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

from browser_run import HERE, run_node

sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import PASSWORD, Program  # noqa: E402

SKIPPED = 77
WEBKIT_TYPELIB = "/usr/lib/x86_64-linux-gnu/girepository-1.0/WebKit2-4.1.typelib"
# What each engine needs installed: (path, Debian package).
NEEDS = {
    "chromium": [("/usr/bin/chromium", "chromium")],
    "firefox": [("/usr/bin/firefox-esr", "firefox-esr")],
    "webkit": [(WEBKIT_TYPELIB, "gir1.2-webkit2-4.1"), ("/usr/lib/python3/dist-packages/gi/__init__.py", "python3-gi"),
               ("/usr/lib/python3/dist-packages/gi/_gi_cairo.cpython-311-x86_64-linux-gnu.so", "python3-gi-cairo"),
               ("/usr/bin/Xvfb", "xvfb"), ("/usr/bin/xdotool", "xdotool")],
}


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def gradient_png(width, height):
    """A PNG of colour bands, made here."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + b"".join(bytes([x * 255 // width, y * 255 // height, 160]) for x in range(width))
                    for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def make_share(share):
    write(os.path.join(share, "Docs", "report.pdf"), b"%PDF-1.4 quarterly report\n")
    write(os.path.join(share, "Docs", "notes.txt"), "Notes on the trip: ferry at 9\n".encode())
    write(os.path.join(share, "readme.txt"), b"Shared from the PC\n")
    write(os.path.join(share, "Photos", "beach.png"), gradient_png(640, 480))
    # JPEGs from ffmpeg's test pictures, one upright.
    for name, source in (("sunrise.jpg", "testsrc2=size=640x480"), ("harbour.jpg", "smptebars=size=480x640")):
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", source, "-frames:v", "1", "-q:v", "4", "-y",
                        os.path.join(share, "Photos", name)], check=True, stdin=subprocess.DEVNULL, timeout=60)


def start_x_server():
    """Xvfb on a display it picks itself, big enough for the phone at twice the density."""
    read, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1000x1800x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        server.kill()
        server.wait()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number


def text_reached_the_pc(program, text):
    """Whether the program printed `text` as a text from a page: a block between its marked lines."""
    lines = program.lines
    for i, line in enumerate(lines):
        if line.startswith("--- Text from 127.0.0.1 at ") and lines[i + 1:i + 3] == ["| " + text, "--- End of text ---"]:
            return True
    return False


def main():
    engine = sys.argv[1] if len(sys.argv) > 1 else ""
    if engine not in NEEDS:
        print("usage: run_phone_engines_test.py " + "|".join(NEEDS), file=sys.stderr)
        return 2
    missing = [package for path, package in NEEDS[engine] if not os.path.exists(path)]
    if missing:
        print(f"SKIPPED: the phone test in {engine} needs {', '.join(missing)} (scripts/install-deps test installs it)")
        return SKIPPED
    artifacts = os.environ.get("TESSALINE_ARTIFACTS") or tempfile.mkdtemp(prefix="tessaline-phone-")
    os.makedirs(artifacts, exist_ok=True)
    if not all(os.path.isdir(os.path.join(HERE, "node_modules", m)) for m in ("playwright-core", "puppeteer-core")):
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], cwd=HERE, check=True,
                       env=dict(os.environ, PUPPETEER_SKIP_DOWNLOAD="1"))
    share = tempfile.mkdtemp(prefix=f"tessaline-phone-{engine}-share-")
    x_server = None
    program = None
    try:
        make_share(share)
        text = f"Note from {engine}: platform 4, 18:05 <b>not bold</b>"
        environment = dict(os.environ, TESSALINE_ARTIFACTS=artifacts, TESSALINE_SHARE=share, TESSALINE_USER="user",
                           TESSALINE_PASSWORD=PASSWORD, TESSALINE_TEXT=text)
        if engine == "webkit":
            x_server, environment["DISPLAY"] = start_x_server()
        program = Program(share, "--allow-uploads").wait_started()
        environment["TESSALINE_URL"] = f"http://127.0.0.1:{program.port}"
        code = run_node("phone_engines_test.mjs", environment, timeout=330, script_args=[engine])
        if code == 0 and not text_reached_the_pc(program, text):
            print(f"not ok - the text sent from the page is not in the program's output:\n" + "\n".join(program.lines[-40:]))
            code = 1
        print(f"screenshots in {artifacts} (phone-{engine}-*.png)")
        return code
    finally:
        if program:
            program.stop()
        if x_server:
            x_server.terminate()
            try:
                x_server.wait(10)
            except subprocess.TimeoutExpired:
                x_server.kill()
                x_server.wait()
        shutil.rmtree(share, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
