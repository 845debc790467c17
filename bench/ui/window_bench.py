"""Runs the program headless and with its window under the same wrk flood of GET /api/list and
prints the comparison. Started by bench/ui/run inside xvfb-run."""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

BINARY = os.environ["TESSALINE_BINARY"]
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
DURATION = int(os.environ.get("BENCH_DURATION", "10"))
if not 1 <= ROUNDS <= 5 or not 1 <= DURATION <= 30:
    sys.exit("BENCH_ROUNDS must be 1..5 and BENCH_DURATION 1..30")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def run_once(folder, window):
    home = tempfile.mkdtemp(prefix="tessaline-uibench-home-")
    runtime = os.path.join(home, "runtime")
    os.mkdir(runtime, 0o700)
    stats_path = os.path.join(home, "ui-stats.json")
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    if window:
        env["TESSALINE_UI_STATS"] = stats_path
    port = free_port()
    args = [BINARY, *([] if window else ["--headless"]), "--anonymous", "--http-port", str(port),
            "--ftp-port", str(free_port()), folder]
    program = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    lines = []
    started = threading.Event()

    def read():
        for raw in program.stdout:
            line = raw.decode("utf-8", "replace")
            if len(lines) < 5000:
                lines.append(line)
            if "FTP Server is ready" in line or "Server start failed" in line:
                started.set()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    try:
        if not started.wait(30) or any("Server start failed" in line for line in lines):
            raise RuntimeError("the program did not start:\n" + "".join(lines[-20:]))
        time.sleep(1)
        wrk = subprocess.run(["wrk", "-t2", "-c16", f"-d{DURATION}s", f"http://127.0.0.1:{port}/api/list"],
                             capture_output=True, text=True, timeout=DURATION + 60)
        found = re.search(r"Requests/sec:\s+([\d.]+)", wrk.stdout)
        if not found:
            raise RuntimeError("wrk printed no rate:\n" + wrk.stdout + wrk.stderr)
        rss = peak_rss_mib(program.pid)
        time.sleep(1)  # the last batches reach the window
    finally:
        program.send_signal(signal.SIGTERM)
        try:
            code = program.wait(30)
        except subprocess.TimeoutExpired:
            program.kill()
            code = program.wait()
        reader.join(5)
    stats = None
    if window:
        with open(stats_path) as f:
            stats = json.load(f)
    shutil.rmtree(home, ignore_errors=True)
    return {"rps": float(found.group(1)), "rss": rss, "code": code, "stats": stats}


def main():
    folder = tempfile.mkdtemp(prefix="tessaline-uibench-share-")
    for i in range(100):
        with open(os.path.join(folder, f"file-{i:03}.txt"), "w") as f:
            f.write("x" * 1000)
    headless, window = [], []
    try:
        for round_number in range(1, ROUNDS + 1):
            print(f"round {round_number}/{ROUNDS}: headless", flush=True)
            headless.append(run_once(folder, False))
            print(f"round {round_number}/{ROUNDS}: window", flush=True)
            window.append(run_once(folder, True))
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    best_headless = max(r["rps"] for r in headless)
    best_window = max(r["rps"] for r in window)
    worst_tick = max(r["stats"]["worst_interval_ms"] for r in window)
    worst_p99 = max(r["stats"]["p99_interval_ms"] for r in window)
    logs_agree = all(r["stats"]["log_count"] == 1000 and r["stats"]["core_log_count"] == 1000 and
                     r["stats"]["log_last"] == r["stats"]["core_log_last"] for r in window)
    ratio = best_window / best_headless
    print()
    print(f"GET /api/list of 100 files, wrk -t2 -c16, {DURATION} s, best of {ROUNDS} rounds")
    print(f"{'':34}{'headless':>12}{'window':>12}")
    print(f"{'requests/s':34}{best_headless:12.0f}{best_window:12.0f}")
    print(f"{'peak RSS (MiB)':34}{max(r['rss'] for r in headless):12.1f}{max(r['rss'] for r in window):12.1f}")
    print(f"{'exit codes':34}{','.join(str(r['code']) for r in headless):>12}"
          f"{','.join(str(r['code']) for r in window):>12}")
    print()
    print(f"window / headless requests/s: {ratio:.2f}x (target >= 0.8x)")
    print(f"GUI thread 16 ms tick, worst interval over all rounds: {worst_tick:.1f} ms; "
          f"99th percentile: {worst_p99:.1f} ms (target < 50 ms)")
    print("frames drawn during each window run: " + ", ".join(str(r["stats"]["frames"]) for r in window))
    print("window log ends with the core's newest 1000 entries: " + ("yes" if logs_agree else "NO"))
    for r in window:
        print("  model", r["stats"]["log_count"], r["stats"]["log_last"].strip(), "| core",
              r["stats"]["core_log_count"], r["stats"]["core_log_last"].strip())


if __name__ == "__main__":
    main()
