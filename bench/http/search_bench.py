#!/usr/bin/env python3
"""Times a search below a folder, Tessaline's /api/search against GNU find -iname on the same
tree, each once per round, taking turns at going first.

    search_bench.py URL SHARE FOLDER WORD ROUNDS

URL is Tessaline's address (password from TESSALINE_PASSWORD), SHARE its shared folder, FOLDER the
folder below it to search, WORD what to look for. For each run it prints one line:

    search peer=find|tessaline first_s=S total_s=S matches=N

first_s is the time from the start to the first match read by the client, total_s to the end of
the output; find runs line-buffered (stdbuf -oL), as the search sends each line when found. Exits 1 when the two do not find the same paths, or a search is cut short.
"""
import base64
import http.client
import json
import os
import subprocess
import sys
import time
import urllib.parse


def run_find(share, folder, word):
    start = time.perf_counter()
    first = None
    paths = []
    # Line-buffered, so that find's first match reaches the pipe when it is found, not with the
    # first 4 KiB of output.
    with subprocess.Popen(["stdbuf", "-oL", "find", os.path.join(share, folder), "-iname", f"*{word}*"],
                          stdout=subprocess.PIPE) as finder:
        for line in finder.stdout:
            if first is None:
                first = time.perf_counter()
            paths.append(os.path.relpath(line.rstrip(b"\n").decode(), share))
    total = time.perf_counter()
    if finder.returncode != 0:
        raise SystemExit(f"find ended with {finder.returncode}")
    return first - start if first else None, total - start, paths


def run_search(url, folder, word):
    parsed = urllib.parse.urlsplit(url)
    credentials = base64.b64encode(f"user:{os.environ['TESSALINE_PASSWORD']}".encode()).decode()
    connection = http.client.HTTPConnection(parsed.hostname, parsed.port, timeout=60)
    target = "/api/search?" + urllib.parse.urlencode({"path": folder, "q": word})
    start = time.perf_counter()
    first = None
    paths = []
    end = None
    try:
        connection.request("GET", target, headers={"Authorization": f"Basic {credentials}"})
        response = connection.getresponse()
        if response.status != 200:
            raise SystemExit(f"{target} answered {response.status}: {response.read()[:200]!r}")
        for line in response:
            entry = json.loads(line)
            if "path" in entry:
                if first is None:
                    first = time.perf_counter()
                paths.append(entry["path"])
            else:
                end = entry
    finally:
        connection.close()
    total = time.perf_counter()
    if not end or end.get("cut") is not False:
        raise SystemExit(f"the search ended with {end}")
    return first - start if first else None, total - start, paths


def main():
    url, share, folder, word, rounds = sys.argv[1:6]
    for round_number in range(int(rounds)):
        peers = [("find", lambda: run_find(share, folder, word)), ("tessaline", lambda: run_search(url, folder, word))]
        if round_number % 2:
            peers.reverse()
        found = {}
        for name, run in peers:
            first, total, paths = run()
            found[name] = sorted(paths)
            print(f"search peer={name} first_s={first if first is not None else 0:.6f} total_s={total:.6f} "
                  f"matches={len(paths)}", flush=True)
        if found["find"] != found["tessaline"]:
            missing = set(found["find"]) ^ set(found["tessaline"])
            raise SystemExit(f"find and tessaline found different paths, e.g. {sorted(missing)[:5]}")


if __name__ == "__main__":
    main()
