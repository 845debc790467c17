"""Time from launch to the window's first frame: the Linux program under Xvfb against the Windows
program under Wine on the same Xvfb. The program starts sharing the folder from its command line
once the first frame is shown, and the start sequence begins with the log line "Stopping
servers...", so the clock stops there. Started by bench/ui/startup inside xvfb-run."""
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

LINUX = os.environ["TESSALINE_BINARY"]
WINDOWS = os.environ.get("TESSALINE_EXE", "")
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "5"))
if not 1 <= ROUNDS <= 10:
    sys.exit("BENCH_ROUNDS must be 1..10")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def first_frame_seconds(command, env):
    """Seconds from launch to the first "Stopping servers..." line; the program is then closed."""
    started = time.monotonic()
    program = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    shown = threading.Event()
    elapsed = []
    output = []

    def read():
        for raw in program.stdout:
            line = raw.decode("utf-8", "replace")
            output.append(line)
            if not shown.is_set() and re.search(r"\] info Stopping servers\.\.\.", line):
                elapsed.append(time.monotonic() - started)
                shown.set()

    threading.Thread(target=read, daemon=True).start()
    found = shown.wait(120)
    program.terminate()
    try:
        program.wait(30)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait(30)
    if not found:
        sys.exit("no first frame within 120 s:\n" + "".join(output[-20:]))
    return elapsed[0]


def measure(name, command_for):
    times = [first_frame_seconds(*command_for(tempfile.mkdtemp(prefix="tessaline-startup-"))) for _ in range(ROUNDS)]
    print(f"{name:<26}{statistics.median(times):8.2f} s   (runs: {', '.join(f'{t:.2f}' for t in times)})")
    return statistics.median(times)


def main():
    home = tempfile.mkdtemp(prefix="tessaline-startup-home-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), TESSALINE_PASSWORD="bench")

    def linux(folder):
        return [LINUX, "--http-port", str(free_port()), "--ftp-port", str(free_port()), folder], env

    first_frame_seconds(*linux(tempfile.mkdtemp(prefix="tessaline-startup-")))  # warm-up: file caches
    print(f"launch to first frame, median of {ROUNDS}")
    linux_time = measure("Linux, Xvfb", linux)
    if not WINDOWS:
        print("Windows program: not measured (set TESSALINE_EXE)")
        return
    wine_env = dict(env, WINEDEBUG="-all", QSG_RHI_BACKEND="opengl")

    def windows(folder):
        return ["wine", WINDOWS, "--http-port", str(free_port()), "--ftp-port", str(free_port()),
                "Z:" + folder.replace("/", "\\")], wine_env

    first_frame_seconds(*windows(tempfile.mkdtemp(prefix="tessaline-startup-")))  # warm-up: Wine's services
    windows_time = measure("Windows, Wine on Xvfb", windows)
    print(f"Windows under Wine / Linux: {windows_time / linux_time:.2f}x")


if __name__ == "__main__":
    main()
