"""A phone's download manager, handed each address the page gives the browser to download or to
give another app (download_addresses.mjs collects them in headless Chromium, logged in), fetches
it as such a manager does: without the login, with its own User-Agent and no cookie, and resumes
it with a Range. Every address must be served whole without the login, and nothing else
without it; no key may reach the activity log or the console."""
import http.client
import io
import json
import os
import random
import shutil
import sys
import tempfile
import urllib.parse
import zipfile

from browser_run import HERE, run_node
from run_page_features_test import tiny_png, write

sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import PASSWORD, Program  # noqa: E402

MANAGER = "AndroidDownloadManager/13 (Linux; U; Android 13; 2201117TY Build/TKQ1.221114.001)"


def make_share(share):
    rng = random.Random(7)
    write(os.path.join(share, "Docs", "report.pdf"), rng.randbytes(300_000))
    write(os.path.join(share, "Docs", "manual.pdf"), rng.randbytes(5_000))
    write(os.path.join(share, "Docs", "Sub", "deep.txt"), b"below Docs\n")
    for i in range(1, 7):
        write(os.path.join(share, "Camera", f"IMG_000{i}.png"), tiny_png(8 + i, 6))
    write(os.path.join(share, "Camera", "clip.mp4"), rng.randbytes(40_000))
    for i in range(60):
        write(os.path.join(share, "Many", f"{i:02d} " + "a long name that makes the address too long " * 2 + ".txt"),
              f"file {i}\n".encode())


class Failures(list):
    def check(self, condition, what):
        if not condition:
            self.append(what)


def fetch(port, method, target, headers=None, body=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    try:
        sent = {"Host": f"127.0.0.1:{port}", "User-Agent": MANAGER, "Accept": "*/*", **(headers or {})}
        connection.request(method, target, body=body, headers=sent)
        response = connection.getresponse()
        return response.status, dict((k.lower(), v) for k, v in response.getheaders()), response.read()
    finally:
        connection.close()


def without_key(target):
    parts = urllib.parse.urlsplit(target)
    query = [(k, v) for k, v in urllib.parse.parse_qsl(parts.query, keep_blank_values=True) if k != "key"]
    return urllib.parse.urlunsplit(("", "", parts.path, urllib.parse.urlencode(query), ""))


def zip_names(data):
    return sorted(zipfile.ZipFile(io.BytesIO(data)).namelist())


def check_address(failures, port, share, entry):
    kind, target = entry["kind"], entry["address"]
    parts = urllib.parse.urlsplit(target)
    target = urllib.parse.urlunsplit(("", "", parts.path, parts.query, ""))
    method = entry.get("method", "GET")
    form = {"Content-Type": "application/x-www-form-urlencoded"} if method == "POST" else {}
    body = entry.get("body")
    status, headers, data = fetch(port, method, target, form, body)
    failures.check(status == 200, f"{kind}: {method} {target} without the login answered {status}")
    if "file" in entry:
        with open(os.path.join(share, entry["file"]), "rb") as f:
            want = f.read()
        failures.check(data == want, f"{kind}: {len(data)} bytes, not the file's {len(want)}")
        # Resumed where a dropped connection left it, and asked about first, as managers do.
        half = len(want) // 2
        status, headers, data = fetch(port, "GET", target, {"Range": f"bytes={half}-"})
        failures.check(status == 206 and data == want[half:], f"{kind}: resuming at {half} answered {status}, {len(data)} bytes")
        status, headers, _ = fetch(port, "HEAD", target)
        failures.check(status == 200 and headers.get("content-length") == str(len(want)), f"{kind}: HEAD answered {status}")
    else:
        names = entry["zipNames"] if "zipNames" in entry else None
        if names is None:
            folder = entry["zipOf"]
            names = sorted(os.path.relpath(os.path.join(d, n), os.path.join(share, os.path.dirname(folder))).replace(os.sep, "/")
                           for d, _, files in os.walk(os.path.join(share, folder)) for n in files)
        got = [n for n in zip_names(data) if not n.endswith("/")] if status == 200 else []
        failures.check(got == sorted(names), f"{kind}: the ZIP holds {got[:5]}..., not {sorted(names)[:5]}...")
    status, _, _ = fetch(port, method, without_key(target), form, body)
    failures.check(status == 401, f"{kind}: without its key {method} {without_key(target)} answered {status}")


def main():
    artifacts = os.environ.get("TESSALINE_ARTIFACTS") or tempfile.mkdtemp(prefix="tessaline-keys-")
    os.makedirs(artifacts, exist_ok=True)
    share = tempfile.mkdtemp(prefix="tessaline-keys-share-")
    out = os.path.join(tempfile.mkdtemp(prefix="tessaline-keys-out-"), "addresses.json")
    program = None
    try:
        make_share(share)
        program = Program(share).wait_started()
        environment = dict(os.environ, TESSALINE_URL=f"http://127.0.0.1:{program.port}", TESSALINE_ADDRESSES=out,
                           TESSALINE_USER="user", TESSALINE_PASSWORD=PASSWORD, TESSALINE_ARTIFACTS=artifacts)
        code = run_node("download_addresses.mjs", environment, timeout=240)
        if code != 0:
            return code
        with open(out) as f:
            addresses = json.load(f)
        kinds = {a["kind"] for a in addresses}
        failures = Failures()
        failures.check(kinds == {"list", "list-opened", "folder", "grid", "viewer", "viewer-image", "video", "search",
                                 "selection", "selection-form"}, f"addresses collected: {sorted(kinds)}")
        for entry in addresses:
            check_address(failures, program.port, share, entry)
        keys = {v for a in addresses for k, v in urllib.parse.parse_qsl(urllib.parse.urlsplit(a["address"]).query) if k == "key"}
        failures.check(len(keys) >= 4, f"only {len(keys)} different keys")
        # Once a last request is in the log, so are all those before it.
        fetch(program.port, "GET", "/download-manager-done")
        program.wait_for(r"\] info HTTP Request: GET /download-manager-done$", timeout=60)
        printed = "\n".join(program.lines)
        leaked = [k for k in keys if k in printed]
        failures.check(not leaked and "key=" not in printed, f"keys in the log or the console: {leaked}")
        failures.check("HTTP Request: GET /files/Docs/report.pdf" in printed, "the downloads are not in the log")
        for failure in failures:
            print("not ok -", failure)
        print(f"download manager: {len(addresses)} addresses, {len(failures)} failures")
        return 1 if failures else 0
    finally:
        if program:
            program.stop()
        shutil.rmtree(share, ignore_errors=True)
        shutil.rmtree(os.path.dirname(out), ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
