#!/usr/bin/env python3
"""Resumable upload of one file to Tessaline, for bench/http/run: creates the upload
(POST /api/upload) and sends the file in PATCH requests of CHUNK bytes, all over one keep-alive
connection, then prints one line:

    tus status=ok bytes=N seconds=S requests=K

seconds runs from the POST to the answer to the last PATCH (when the file has landed).
Exits 1, with the reason on stderr, on any unexpected answer or a connection error.

Usage: upload_bench.py tus URL FILE NAME FOLDER CHUNK-BYTES TIMEOUT-SECONDS
The credentials come from TESSALINE_USER (default "user") and TESSALINE_PASSWORD."""
import base64
import http.client
import os
import sys
import time
import urllib.parse




def fail(why):
    print(f"upload_bench.py: {why}", file=sys.stderr)
    sys.exit(1)


def b64(text):
    return base64.b64encode(text.encode()).decode()


def tus(url, path, name, folder, chunk, timeout):
    parts = urllib.parse.urlsplit(url)
    if parts.scheme != "http" or parts.hostname not in ("127.0.0.1", "::1"):
        fail(f"{url}: only http://127.0.0.1 or http://[::1] is measured")
    user = os.environ.get("TESSALINE_USER", "user")
    password = os.environ.get("TESSALINE_PASSWORD", "")
    auth = "Basic " + b64(f"{user}:{password}")
    size = os.path.getsize(path)
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=timeout)
    deadline = time.monotonic() + timeout
    requests = 0

    def answer(expected, what):
        response = connection.getresponse()
        body = response.read()
        if response.status != expected:
            fail(f"{what} answered {response.status}, not {expected}: {body[:200]!r}")
        if response.will_close:
            fail(f"{what}: the server closed the connection")
        return response

    metadata = f"filename {b64(name)}" + (f",folder {b64(folder)}" if folder else "")
    start = time.monotonic()
    connection.request("POST", "/api/upload", headers={
        "Authorization": auth, "Tus-Resumable": "1.0.0", "Upload-Length": str(size),
        "Upload-Metadata": metadata, "Content-Length": "0"})
    requests += 1
    location = answer(201, "POST /api/upload").getheader("Location", "")
    target = urllib.parse.urlsplit(location).path
    if not target.startswith("/api/upload/"):
        fail(f"POST /api/upload gave the location {location!r}")

    # Each chunk goes from the file to the socket with sendfile, as a client that is not itself the
    # bottleneck sends it (curl -T does the same work with a copy through its buffer).
    offset = 0
    with open(path, "rb", buffering=0) as source:
        while offset < size:
            if time.monotonic() > deadline:
                fail(f"not done after {timeout} s (at byte {offset} of {size})")
            count = min(chunk, size - offset)
            connection.putrequest("PATCH", target, skip_accept_encoding=True)
            for header, value in (("Authorization", auth), ("Tus-Resumable", "1.0.0"),
                                  ("Content-Type", "application/offset+octet-stream"),
                                  ("Upload-Offset", str(offset)), ("Content-Length", str(count))):
                connection.putheader(header, value)
            connection.endheaders()
            sent = connection.sock.sendfile(source, offset, count)
            if sent != count:
                fail(f"{path} ended at byte {offset + sent}, not {size}")
            requests += 1
            response = answer(204, f"PATCH at byte {offset}")
            new_offset = response.getheader("Upload-Offset")
            if new_offset != str(offset + count):
                fail(f"PATCH at byte {offset} of {count} bytes answered Upload-Offset {new_offset}")
            offset += count
    seconds = time.monotonic() - start
    connection.close()
    print(f"tus status=ok bytes={offset} seconds={seconds:.6f} requests={requests}")


def main(argv):
    if len(argv) != 8 or argv[1] != "tus":
        fail("usage: upload_bench.py tus URL FILE NAME FOLDER CHUNK-BYTES TIMEOUT-SECONDS")
    try:
        tus(argv[2], argv[3], argv[4], argv[5], int(argv[6]), float(argv[7]))
    except (OSError, http.client.HTTPException) as error:
        fail(f"{type(error).__name__}: {error}")


if __name__ == "__main__":
    main(sys.argv)
