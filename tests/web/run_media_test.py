"""Runs the browser test of viewing and big folders against the real program (anonymous access).
With --measure it prints the big folder's timings instead (for bench/web/run)."""
import os
import random
import shutil
import subprocess
import sys

from browser_run import run_browser_test

BIG = 100_000
MIXED = 2500


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", *args], check=True, timeout=120)


def make_share(share):
    media = os.path.join(share, "media")
    os.makedirs(media)
    ffmpeg("-f", "lavfi", "-i", "testsrc=duration=4:size=160x120:rate=10", "-c:v", "libvpx", "-b:v", "200k",
           os.path.join(media, "clip.webm"))
    for name, colour in (("a", "red"), ("b", "green"), ("c", "blue")):
        ffmpeg("-f", "lavfi", "-i", f"color=c={colour}:s=96x64", "-frames:v", "1", os.path.join(media, name + ".png"))
    with open(os.path.join(media, "notes.txt"), "w") as f:
        f.write("plain text\n")
    # Plain ASCII names of every kind of character and digit run, more than the page sorts with its
    # fast keys.
    mixed = os.path.join(share, "mixed")
    os.mkdir(mixed)
    rng = random.Random(7)
    alphabet = " !#$%&'()+,-.0123456789;=@ABCXYZabcxyz[]^_`{}~"
    names = set()
    while len(names) < MIXED:
        name = "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 9))).strip()
        if name not in ("", ".", "..") and not name.endswith("."):
            names.add(name)
    for name in names:
        os.close(os.open(os.path.join(mixed, name), os.O_CREAT | os.O_WRONLY, 0o644))
    big = os.path.join(share, "big")
    os.mkdir(big)
    for i in range(BIG):
        os.close(os.open(os.path.join(big, f"item {i:06d}.txt"), os.O_CREAT | os.O_WRONLY, 0o644))


def main():
    if shutil.which("ffmpeg") is None:
        print("ffmpeg is missing (scripts/install-deps test installs it)", file=sys.stderr)
        return 1
    return run_browser_test("media_test.mjs", make_share, program_args=["--anonymous"], script_args=sys.argv[1:],
                            timeout=240)


if __name__ == "__main__":
    sys.exit(main())
