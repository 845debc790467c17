#!/usr/bin/env python3
"""Times the page's changes to the share over 127.0.0.1, each against a peer on the same files in
the same run:

- 1,000 chosen photos deleted in one request (/api/delete, to the trash of the program's home),
  against `gio trash` of 1,000 photos like them in one call (GLib's own trash, the one file
  managers use); the target is under 3 s, in one log line;
- a 4 GiB file moved into another folder (/api/move), against `mv` of a file like it; the target
  is under 50 ms.

    changes_bench.py [ROUNDS]

The program is TESSALINE_BINARY (default: build/tessaline of this repository). A benchmark, not a
test: it prints a table and exits 0 whatever the figures, non-zero only when it could not measure.
"""
import http.client
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
os.environ.setdefault("TESSALINE_BINARY", os.path.join(REPO, "build", "tessaline"))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
from harness import PASSWORD, Program, basic  # noqa: E402

PHOTOS = 1000
PHOTO_BYTES = 200 * 1024
BIG = 4 << 30


def post(port, route, fields):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    try:
        start = time.perf_counter()
        connection.request("POST", route, body=urllib.parse.urlencode(fields),
                           headers={"Host": f"127.0.0.1:{port}", "Authorization": basic("user", PASSWORD),
                                    "Content-Type": "application/x-www-form-urlencoded"})
        response = connection.getresponse()
        body = response.read()
        took = time.perf_counter() - start
        if response.status != 200:
            raise SystemExit(f"{route} answered {response.status}: {body[:200]!r}")
        return took
    finally:
        connection.close()


def photos(folder, prefix):
    os.makedirs(folder, exist_ok=True)
    data = os.urandom(PHOTO_BYTES)
    names = []
    for i in range(PHOTOS):
        name = f"{prefix}_{i:04d}.jpg"
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        names.append(name)
    return names


def sparse(path):
    with open(path, "wb") as f:
        f.truncate(BIG)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    if not shutil.which("gio"):
        raise SystemExit("gio is missing (Debian's libglib2.0-bin; scripts/install-deps test installs it)")
    base = tempfile.mkdtemp(prefix="tessaline-changes-bench-")
    share = os.path.join(base, "share")
    os.makedirs(os.path.join(share, "Into"))
    program = Program(share, "--allow-changes").wait_started()
    results = {"delete": [], "gio trash": [], "move": [], "mv": []}
    try:
        # gio trashes into the same home trash as the program.
        env = dict(os.environ, HOME=program.home, XDG_DATA_HOME=os.path.join(program.home, ".local", "share"))
        for r in range(rounds):
            names = photos(os.path.join(share, f"Camera{r}"), "IMG")
            results["delete"].append(post(program.port, "/api/delete", [("path", f"Camera{r}/{n}") for n in names]))
            peer = photos(os.path.join(base, f"peer{r}"), "IMG")
            start = time.perf_counter()
            subprocess.run(["gio", "trash", *[os.path.join(base, f"peer{r}", n) for n in peer]], env=env, check=True)
            results["gio trash"].append(time.perf_counter() - start)

            sparse(os.path.join(share, f"big{r}.bin"))
            results["move"].append(post(program.port, "/api/move", [("path", f"big{r}.bin"), ("to", "Into")]))
            sparse(os.path.join(base, f"peer{r}.bin"))
            os.makedirs(os.path.join(base, "into"), exist_ok=True)
            start = time.perf_counter()
            subprocess.run(["mv", os.path.join(base, f"peer{r}.bin"), os.path.join(base, "into")], check=True)
            results["mv"].append(time.perf_counter() - start)
        lines = [m for _, m in program.log_messages() if m.startswith("Moved to the trash:")]
    finally:
        program.stop()
        shutil.rmtree(base, ignore_errors=True)

    best = {k: min(v) for k, v in results.items()}
    print(f"{'what':<40} {'Tessaline':>10} {'peer':>10} {'ratio':>7}  target")
    print(f"{'1,000 photos to the trash, one request':<40} {best['delete']:>9.3f}s {best['gio trash']:>9.3f}s "
          f"{best['gio trash'] / best['delete']:>6.2f}x  under 3 s (peer: gio trash)")
    print(f"{'a 4 GiB file into another folder':<40} {best['move'] * 1000:>8.1f}ms {best['mv'] * 1000:>8.1f}ms "
          f"{best['mv'] / best['move']:>6.2f}x  under 50 ms (peer: mv)")
    print(f"log lines for {rounds} deletes of {PHOTOS}: {len(lines)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
