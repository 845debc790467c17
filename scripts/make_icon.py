#!/usr/bin/env python3
"""Draws Tessaline's application icon and writes it as a multi-size Windows .ico.

The icon is a rounded square in Tessaline blue (#2979FF) with a white folder on it and a
pair of up/down arrows cut out of the folder ("files going both ways"). Every size is drawn
from the same vector shapes, anti-aliased by supersampling; the smallest sizes leave out the
arrows, which would only turn into noise at that scale.

Only the Python standard library is used: the 128 and 256 px entries are stored as PNG (zlib + struct),
the smaller ones as classic 32-bit DIBs with an AND mask, which every Windows version and
resource compiler understands.

Usage:
    python3 scripts/make_icon.py                 # writes assets/ftp.ico next to this script's repo
    python3 scripts/make_icon.py OUT.ico         # writes somewhere else
    python3 scripts/make_icon.py --png DIR       # also writes DIR/icon-<size>.png for a look
"""

import argparse
import math
import os
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
BLUE = (0x29, 0x79, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF)


# --- shapes, in a unit square (0..1, y down); each returns a signed distance (< 0 inside) ---

def rounded_rect(px, py, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def segment(px, py, ax, ay, bx, by, half_width):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(1.0, max(0.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy)) - half_width


class Design:
    """The icon's geometry for one output size (small sizes get bolder, simpler shapes)."""

    def __init__(self, size):
        self.size = size
        self.arrows = size >= 32
        # Background square: fills the canvas at small sizes, keeps a hairline margin when large.
        m = 0.0 if size <= 24 else 0.03
        self.bg = (m, m, 1 - m, 1 - m, 0.18 if size > 24 else 0.16)
        if size <= 24:
            # A plain, chunky folder that still reads at 16 px.
            self.body = (0.16, 0.32, 0.84, 0.80, 0.05)
            self.tab = (0.16, 0.22, 0.50, 0.40, 0.05)
        else:
            self.body = (0.17, 0.33, 0.83, 0.77, 0.05)
            self.tab = (0.17, 0.24, 0.47, 0.40, 0.045)
        hw = 0.034 if size >= 64 else 0.045  # arrow stroke half width
        self.hw = hw
        # Up arrow on the left, down arrow on the right.
        ux, dx = 0.38, 0.62
        top, bottom, head = 0.45, 0.68, 0.08
        self.strokes = [
            (ux, bottom, ux, top), (ux, top, ux - head, top + head), (ux, top, ux + head, top + head),
            (dx, top, dx, bottom), (dx, bottom, dx - head, bottom - head), (dx, bottom, dx + head, bottom - head),
        ]

    def sample(self, x, y):
        """Colour at one point: None (transparent), BLUE or WHITE."""
        if rounded_rect(x, y, *self.bg) > 0:
            return None
        in_folder = rounded_rect(x, y, *self.body) <= 0 or rounded_rect(x, y, *self.tab) <= 0
        if not in_folder:
            return BLUE
        if self.arrows:
            for s in self.strokes:
                if segment(x, y, *s, self.hw) <= 0:
                    return BLUE
        return WHITE


def render(size, grid=4):
    """RGBA rows (top first) for one size, with grid x grid samples per pixel."""
    d = Design(size)
    step = 1.0 / (size * grid)
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0
            for sy in range(grid):
                y = (py * grid + sy + 0.5) * step
                for sx in range(grid):
                    c = d.sample((px * grid + sx + 0.5) * step, y)
                    if c is not None:
                        r += c[0]; g += c[1]; b += c[2]; a += 1
            n = grid * grid
            if a:
                # Straight (not premultiplied) colour of the covered part, alpha = coverage.
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
            else:
                row += b'\0\0\0\0'
        rows.append(bytes(row))
    return rows


def png_bytes(size, rows):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b''.join(b'\0' + r for r in rows)  # filter type 0 on every scanline
    ihdr = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')


def dib_bytes(size, rows):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = bytearray()
    for r in reversed(rows):  # DIBs go bottom-up, BGRA
        for i in range(0, len(r), 4):
            xor += bytes((r[i + 2], r[i + 1], r[i], r[i + 3]))
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for r in reversed(rows):
        line = bytearray(stride)
        for x in range(size):
            if r[x * 4 + 3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + bytes(xor) + bytes(mask)


def ico_bytes(images):
    """images: list of (size, data); data is a PNG or a DIB."""
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b''
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    return out + body


def main():
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('output', nargs='?', default=os.path.join(repo, 'assets', 'ftp.ico'))
    ap.add_argument('--png', metavar='DIR', help='also write each size as a PNG into DIR')
    args = ap.parse_args()

    images = []
    for size in SIZES:
        rows = render(size, grid=4 if size >= 64 else 8)
        images.append((size, png_bytes(size, rows) if size >= 128 else dib_bytes(size, rows)))
        if args.png:
            os.makedirs(args.png, exist_ok=True)
            with open(os.path.join(args.png, f'icon-{size}.png'), 'wb') as f:
                f.write(png_bytes(size, rows))
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    data = ico_bytes(images)
    with open(args.output, 'wb') as f:
        f.write(data)
    print(f'wrote {args.output}: {len(data)} bytes, sizes {", ".join(map(str, SIZES))}')


if __name__ == '__main__':
    sys.exit(main())
