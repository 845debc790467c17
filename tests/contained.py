"""Runs one test command so that every process it starts ends with it, pass or fail.

    contained.py SECONDS COMMAND [ARGUMENT...]

The command runs as a child of this process, which is made the reaper of its descendants: a
process whose parent ends (a program left by a test that raised, a browser whose driver was
killed, a server that daemonized) is handed to this process rather than to the system's init.
When the command ends, whatever of its descendants is still running gets SIGTERM, then SIGKILL a
few seconds later, and the network namespaces it made and left are deleted. A command still
running after SECONDS gets SIGINT, with its process group (a Python test then unwinds through its
`with` and `finally` blocks), then SIGKILL with everything below it if it has not ended within the
grace below. CTest's own TIMEOUT for the test lies beyond both, as the last
resort. Exits with the command's code (128 + the signal that ended it)."""
import ctypes
import os
import signal
import subprocess
import sys
import threading
import time

PR_SET_CHILD_SUBREAPER = 36
# Carried by the names of the network namespaces the test makes (tests/e2e/harness.py
# namespace_name), so that the ones it leaves are known.
RUN_TAG = f"t{os.getpid()}"
INTERRUPT_GRACE = 30  # seconds a command has to clean up after SIGINT
LEFTOVER_GRACE = 5  # seconds a leftover has to end after SIGTERM
SETTLE = 2  # seconds a descendant that is ending anyway has before it counts as left running


def become_subreaper():
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        return libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
    except (OSError, AttributeError):
        return False


def children():
    """The ids of this process's living children (zombies are reaped, not listed)."""
    me = os.getpid()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        state, parent = fields[0], int(fields[1])
        if parent == me and state not in ("Z", "X"):
            found.append(int(entry))
    return found


def name_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()[:160]
    except OSError:
        return "?"


def reap_any():
    """Reaps every child that has ended; returns how many."""
    reaped = 0
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return reaped
        if pid == 0:
            return reaped
        reaped += 1


def signal_all(pids, sig):
    for pid in pids:
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass


def end_leftovers():
    """Ends every descendant still running (SIGTERM, SIGKILL after a grace); says which ones were
    left. One that is ending already (an X server that xvfb-run has just signalled) is let be for
    a moment first, and not told."""
    until = time.monotonic() + SETTLE
    while children() and time.monotonic() < until:
        reap_any()
        time.sleep(0.05)
    told = set()
    for _ in range(20):
        reap_any()
        left = set(children())
        if not left:
            return
        new = sorted(left - told)
        if new:
            print("contained.py: left running when the test ended, now ended: "
                  + "; ".join(f"{pid} {name_of(pid)}" for pid in new), file=sys.stderr, flush=True)
            told.update(new)
        signal_all(left, signal.SIGTERM)
        until = time.monotonic() + LEFTOVER_GRACE
        while left and time.monotonic() < until:
            time.sleep(0.05)
            reap_any()
            left &= set(children())
        signal_all(left, signal.SIGKILL)


def delete_namespaces():
    """Deletes the network namespaces the test made and left."""
    try:
        left = sorted(name for name in os.listdir("/run/netns") if f"-{RUN_TAG}-" in name)
    except OSError:
        return
    if left:
        print("contained.py: network namespaces left when the test ended, now deleted: " + ", ".join(left),
              file=sys.stderr, flush=True)
    for name in left:
        try:
            subprocess.run(["ip", "netns", "delete", name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=60)
        except (OSError, subprocess.TimeoutExpired):
            pass


def kill_tree():
    """SIGKILL to every descendant, again until none is left (each one's children come to this
    process when it dies). Only signals: the main thread reaps."""
    for _ in range(200):
        left = children()
        if not left:
            return
        signal_all(left, signal.SIGKILL)
        time.sleep(0.05)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    seconds = float(sys.argv[1])
    command = sys.argv[2:]
    become_subreaper()
    # In a session of its own, the command and all it starts in its group get a signal at once, as
    # from a terminal's Ctrl-C, however deep they run (under xvfb-run, for instance).
    process = subprocess.Popen(command, start_new_session=True, env=dict(os.environ, TESSALINE_RUN_TAG=RUN_TAG))
    pid = process.pid
    # Only the main thread reaps (below); until it has reaped the command, its id names its group.
    ended = threading.Event()

    def forward(sig, _frame=None):
        if not ended.is_set():
            try:
                os.killpg(pid, sig)
            except ProcessLookupError:
                pass
    # Stopping this process stops the command the same way (ctest on Ctrl-C, a service manager).
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, forward)

    def overdue():
        if ended.is_set():
            return
        print(f"contained.py: the test did not end within {seconds:g} s: interrupted", file=sys.stderr, flush=True)
        forward(signal.SIGINT)
        if not ended.wait(INTERRUPT_GRACE):
            print("contained.py: the test did not end after SIGINT: killed with everything it started",
                  file=sys.stderr, flush=True)
            kill_tree()
    timer = threading.Timer(seconds, overdue)
    timer.daemon = True
    timer.start()
    # Waiting for any child also reaps the orphans handed to this process while the command runs.
    status = None
    while status is None:
        try:
            reaped, raw = os.wait()
        except ChildProcessError:
            break
        if reaped == pid:
            status = raw
    ended.set()
    process.returncode = status
    timer.cancel()
    end_leftovers()
    delete_namespaces()
    if status is None:
        return 1
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


if __name__ == "__main__":
    sys.exit(main())
