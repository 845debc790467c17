"""Runs the browser test of the grid view and its thumbnails against the real program (anonymous
access, uploads on), on a share of real photos made here with ffmpeg."""
import json
import os
import shutil
import subprocess
import sys
import time

from browser_run import run_browser_test

HUGE = 100_000
MANY = 400
# Name, colour (RGB) and format of the photos in Trip; their dates run the other way from their
# names, so sorting by date is not sorting by name.
COLOURS = [
    ("IMG_01.jpg", (220, 30, 30)), ("IMG_02.jpg", (30, 180, 40)), ("IMG_03.jpg", (30, 60, 220)),
    ("IMG_04.jpg", (235, 220, 40)), ("IMG_05.jpg", (210, 40, 210)), ("IMG_06.jpg", (40, 210, 220)),
    ("IMG_07.png", (245, 140, 20)), ("IMG_08.png", (110, 40, 160)), ("IMG_09.png", (240, 240, 240)),
    ("IMG_10.jpg", (128, 128, 128)),
    ("Sunset over the lake, seen from the old boat house on the last evening.jpg", (200, 90, 60)),
    ("IMG_12.png", (20, 90, 60)),
]
# Names the grid must show whole or cut in their middle, never broken inside a word: short, long
# without spaces, long with spaces, Japanese, emoji (a family is one character of seven code
# points), accents written as combining marks, a long ending, and the names seen broken on a phone.
NAMES = [
    "a.txt", "IMG_0000.jpg", "drawing.svg", "IMG_20240612_183045_0001.jpg",
    "verylongfilenamewithoutanyspacesatall.txt",
    "Sunset over the lake, seen from the old boat house on the last evening.jpg",
    "東京タワーの夜景と隅田川の花火大会の写真.jpg",
    "🎉🎂👨\u200d👩\u200d👧\u200d👦 birthday party 🎈🎈🎈🎈 video.mp4",
    "Re\u0301sume\u0301 de\u0301finitif pour l'e\u0301cole (copie).pdf",
    "notes.markdown-autosave-backup-copy",
]
NAME_FOLDERS = ["Holiday pictures from the summer of 2024", "Docs"]
ROTATED = "rotated.jpg"  # 320x160 stored, red left half, blue right half, EXIF says turn it 90 degrees right


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", *args], check=True, timeout=120)


def with_orientation(jpeg, orientation):
    """The JPEG with an EXIF block (just the orientation tag) right after its start marker."""
    tiff = (b"MM\x00\x2a\x00\x00\x00\x08" + b"\x00\x01" +
            b"\x01\x12\x00\x03\x00\x00\x00\x01" + orientation.to_bytes(2, "big") + b"\x00\x00" + b"\x00\x00\x00\x00")
    body = b"Exif\x00\x00" + tiff
    return jpeg[:2] + b"\xff\xe1" + (len(body) + 2).to_bytes(2, "big") + body + jpeg[2:]


def make_share(share):
    base = time.time() - 30 * 86400
    trip = os.path.join(share, "Trip")
    os.makedirs(os.path.join(trip, "Day 2"))
    os.makedirs(os.path.join(trip, "Day 3"))
    for i, (name, (r, g, b)) in enumerate(COLOURS):
        path = os.path.join(trip, name)
        ffmpeg("-f", "lavfi", "-i", f"color=c=0x{r:02x}{g:02x}{b:02x}:s={320 + 16 * i}x{240 - 8 * i}", "-frames:v", "1",
               *(["-q:v", "2"] if name.endswith(".jpg") else []), path)
        os.utime(path, (base + (len(COLOURS) - i) * 3600, base + (len(COLOURS) - i) * 3600))
    halves = os.path.join(share, "halves.jpg")
    ffmpeg("-f", "lavfi", "-i", "color=c=0xdc1e1e:s=160x160", "-f", "lavfi", "-i", "color=c=0x1e3cdc:s=160x160",
           "-filter_complex", "hstack", "-frames:v", "1", "-q:v", "2", halves)
    with open(halves, "rb") as f:
        stored = f.read()
    os.remove(halves)
    with open(os.path.join(trip, ROTATED), "wb") as f:
        f.write(with_orientation(stored, 6))
    ffmpeg("-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=10", "-c:v", "libvpx", "-b:v", "200k",
           os.path.join(trip, "clip.webm"))
    with open(os.path.join(trip, "notes.txt"), "w") as f:
        f.write("what we did each day\n")
    with open(os.path.join(trip, "broken.jpg"), "w") as f:
        f.write("this is text, not a photo\n")
    ffmpeg("-f", "lavfi", "-i", "color=c=0x808000:s=64x64", "-frames:v", "1",
           os.path.join(trip, "Day 3", "first.jpg"))

    docs = os.path.join(share, "Docs")
    os.mkdir(docs)
    for name, text in (("notes.txt", "notes\n"), ("report.pdf", "%PDF-1.4\n%%EOF\n"), ("readme.md", "# Readme\n")):
        with open(os.path.join(docs, name), "w") as f:
            f.write(text)
    shutil.copy(os.path.join(trip, "IMG_01.jpg"), os.path.join(docs, "scan.jpg"))

    # A small blue picture under each name ending thumbnails are made of, and other kinds of file.
    kinds = os.path.join(share, "Kinds")
    os.mkdir(kinds)
    for name in ("photo.jpg", "photo.png", "anim.gif", "photo.webp", "paint.bmp", "scan.tiff"):
        ffmpeg("-f", "lavfi", "-i", "color=c=0x1e3cdc:s=96x64", "-frames:v", "1", os.path.join(kinds, name))
    for copy, source in (("photo.jpeg", "photo.jpg"), ("photo.jpe", "photo.jpg"), ("photo.jfif", "photo.jpg"),
                         ("PHOTO.JPG", "photo.jpg"), ("paint.dib", "paint.bmp"), ("scan.tif", "scan.tiff")):
        shutil.copy(os.path.join(kinds, source), os.path.join(kinds, copy))
    for name in ("drawing.svg", "layers.psd", "camera.cr2", "icon.ico", "clip.mp4", "notes.txt", "jpg"):
        with open(os.path.join(kinds, name), "wb") as f:
            f.write(b"not made into a thumbnail\n")

    names = os.path.join(share, "Names")
    os.mkdir(names)
    for name in NAMES:
        with open(os.path.join(names, name), "wb") as f:
            f.write(b"a name to fit under a tile\n")
    for name in NAME_FOLDERS:
        os.mkdir(os.path.join(names, name))

    many = os.path.join(share, "Many")
    os.mkdir(many)
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x120:rate=1", "-frames:v", str(MANY), "-q:v", "5",
           os.path.join(many, "IMG_%04d.jpg"))

    # One real photo under a hundred thousand names: hard links, made in seconds, each one a photo
    # (a new copy every 50,000, below the file systems' limits on links).
    huge = os.path.join(share, "Huge")
    os.mkdir(huge)
    for i in range(HUGE):
        path = os.path.join(huge, f"IMG_{i:06d}.jpg")
        if i % 50_000 == 0:
            source = path
            shutil.copy(os.path.join(trip, "IMG_03.jpg"), source)
        else:
            os.link(source, path)


def main():
    if shutil.which("ffmpeg") is None:
        print("ffmpeg is missing (scripts/install-deps test installs it)", file=sys.stderr)
        return 1
    # What the test expects to find, from the same table the share is made from.
    facts = {"colours": dict(COLOURS), "rotated": ROTATED, "many": MANY, "huge": HUGE,
             "kinds": ["photo.jpg", "photo.png", "anim.gif", "photo.webp", "paint.bmp", "scan.tiff", "photo.jpeg",
                       "photo.jpe", "photo.jfif", "PHOTO.JPG", "paint.dib", "scan.tif", "drawing.svg", "layers.psd",
                       "camera.cr2", "icon.ico", "clip.mp4", "notes.txt", "jpg"],
             "names": NAMES + NAME_FOLDERS}
    return run_browser_test("thumbnail_test.mjs", make_share, program_args=["--anonymous", "--allow-uploads"],
                            env={"TESSALINE_SHARE_FACTS": json.dumps(facts)}, script_args=sys.argv[1:], timeout=280)


if __name__ == "__main__":
    sys.exit(main())
