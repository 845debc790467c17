"""Asks the program for the thumbnails of many photos, a few at a time, the way the page does.

    python3 thumb_load.py URL NAMES [--parallel 6] [--size 256] [--deadline 600] [--on-signal]

URL is the program's address on 127.0.0.1, NAMES a file of share-relative paths, one a line
("photos/IMG_0001.jpg"). Each of --parallel keep-alive connections takes the next name once its
answer is in. A 503 (busy) is asked again after its Retry-After, at most 5 times. Stops at
--deadline seconds, or at SIGTERM/SIGINT, and prints what it got so far on one line:

    thumbs asked=N ok=N failed=N retries=N bytes=N seconds=S statuses=200:N,...

With --on-signal it gets ready (the interpreter started, the names read), prints "ready" and
starts only at SIGUSR1 (at most 60 s later), so that its own start costs nothing to what it is
measured against.

Exit code 0 when every name got a JPEG, 1 when some did not, 2 on bad arguments.
"""
import argparse
import http.client
import os
import signal
import sys
import threading
import time
import urllib.parse

BUSY_RETRIES = 5
REQUEST_TIMEOUT = 60


class Totals:
    def __init__(self):
        self.lock = threading.Lock()
        self.asked = self.ok = self.failed = self.retries = self.bytes = 0
        self.statuses = {}
        self.started = time.monotonic()
        self.ended = None

    def line(self):
        with self.lock:
            seconds = (self.ended or time.monotonic()) - self.started
            statuses = ",".join(f"{k}:{v}" for k, v in sorted(self.statuses.items())) or "none"
            return (f"thumbs asked={self.asked} ok={self.ok} failed={self.failed} retries={self.retries} "
                    f"bytes={self.bytes} seconds={seconds:.3f} statuses={statuses}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("url")
    parser.add_argument("names")
    parser.add_argument("--parallel", type=int, default=6)
    parser.add_argument("--size", type=int, default=256)
    parser.add_argument("--deadline", type=float, default=600)
    parser.add_argument("--on-signal", action="store_true")
    args = parser.parse_args()
    address = urllib.parse.urlsplit(args.url)
    if address.hostname not in ("127.0.0.1", "::1") or not address.port:
        print("thumb_load: the URL must be http://127.0.0.1:PORT", file=sys.stderr)
        return 2
    if not 1 <= args.parallel <= 64 or not 0 < args.deadline <= 3600:
        print("thumb_load: --parallel must be 1..64 and --deadline 0..3600 s", file=sys.stderr)
        return 2
    with open(args.names, encoding="utf-8") as f:
        names = [line.rstrip("\n") for line in f if line.strip()]

    go = threading.Event()
    if args.on_signal:
        signal.signal(signal.SIGUSR1, lambda *_: go.set())
        print("ready", flush=True)
        deadline = time.monotonic() + 60
        while not go.is_set() and time.monotonic() < deadline:
            go.wait(0.05)
        if not go.is_set():
            print("thumb_load: no SIGUSR1 within 60 s", file=sys.stderr)
            return 1
    totals = Totals()
    end_at = totals.started + args.deadline
    stop = threading.Event()
    queue_lock = threading.Lock()
    pending = iter(names)

    def next_name():
        with queue_lock:
            return next(pending, None)

    def count(status, size=0, ok=False):
        with totals.lock:
            totals.statuses[status] = totals.statuses.get(status, 0) + 1
            if ok:
                totals.ok += 1
                totals.bytes += size

    def worker():
        connection = None
        while not stop.is_set():
            name = next_name()
            if name is None:
                break
            with totals.lock:
                totals.asked += 1
            target = "/api/thumb?" + urllib.parse.urlencode({"path": name, "size": args.size})
            done = False
            for attempt in range(BUSY_RETRIES + 1):
                if stop.is_set() or time.monotonic() >= end_at:
                    break
                try:
                    if connection is None:
                        connection = http.client.HTTPConnection(address.hostname, address.port, timeout=REQUEST_TIMEOUT)
                    connection.request("GET", target, headers={"Accept": "image/*"})
                    answer = connection.getresponse()
                    body = answer.read()
                except (OSError, http.client.HTTPException):
                    if connection is not None:
                        connection.close()
                    connection = None
                    count("error")
                    break
                if answer.status == 200 and answer.getheader("Content-Type", "").startswith("image/jpeg") and body:
                    count(200, len(body), ok=True)
                    done = True
                    break
                count(answer.status)
                if answer.status != 503 or attempt == BUSY_RETRIES:
                    break
                with totals.lock:
                    totals.retries += 1
                try:
                    wait = float(answer.getheader("Retry-After", "1"))
                except ValueError:
                    wait = 1.0
                stop.wait(min(5.0, max(0.1, wait)))
            if not done:
                with totals.lock:
                    totals.failed += 1
            if time.monotonic() >= end_at:
                stop.set()
        if connection is not None:
            connection.close()

    def finish(*_):
        with totals.lock:
            totals.ended = totals.ended or time.monotonic()
        print(totals.line(), flush=True)
        # Requests still under way are dropped with the connections: the server lets that work go.
        os._exit(0 if totals.ok == len(names) else 1)

    signal.signal(signal.SIGTERM, finish)
    signal.signal(signal.SIGINT, finish)
    threads = [threading.Thread(target=worker, daemon=True) for _ in range(min(args.parallel, len(names) or 1))]
    for thread in threads:
        thread.start()
    for thread in threads:
        while thread.is_alive():
            thread.join(0.2)
    finish()


if __name__ == "__main__":
    sys.exit(main())
