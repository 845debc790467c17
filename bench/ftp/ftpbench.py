#!/usr/bin/env python3
"""Client side of bench/ftp/run. Standard library only; talks to 127.0.0.1 and nowhere else.

  ftpbench.py make-data DIR [--big-size BYTES] [--count N]
      Writes DIR/big.bin (BYTES of non-zero data), DIR/many/ with N empty or small files, and the
      empty folder DIR/incoming/ (writable by everyone: vsftpd's anonymous user uploads there).

  ftpbench.py measure OP --port P --user U --password X --path PATH [options]
      One control connection, one operation, then QUIT. OP is retr, stor, mlsd or list.
      The data connection is opened with EPSV and always to 127.0.0.1, so no address that a server
      names in a reply is ever connected to. Prints one line:
        RESULT op=... ok=1 bytes=... seconds=... entries=... peak_kib=... server_cpu_s=... client_cpu_s=...
      or "RESULT op=... ok=0 error=..." when it failed. seconds runs from sending the command to
      the server's final reply.
      --watch-pid PID   the server's main process: while the operation runs, the peak RSS (VmHWM,
                        reset through clear_refs first) of it and all its descendants is sampled
                        and summed (vsftpd forks per session), and the CPU time (utime + stime)
                        they used between the command and the final reply is taken.
      --size BYTES      for stor: how much to send (from a 1 MiB buffer, sent again and again).
      --timeout S       the whole operation's deadline (default 120 s).
"""
import argparse
import os
import re
import resource
import socket
import sys
import threading
import time

HOST = "127.0.0.1"
CHUNK = 1 << 20
CLK_TCK = os.sysconf("SC_CLK_TCK")


# ---- data ---------------------------------------------------------------------------------------

def make_data(folder, big_size, count):
    os.makedirs(os.path.join(folder, "many"), exist_ok=True)
    os.makedirs(os.path.join(folder, "incoming"), exist_ok=True)
    os.chmod(os.path.join(folder, "incoming"), 0o777)
    block = bytearray(os.urandom(CHUNK))
    # Non-zero bytes only, and no two MiB alike (each starts with its own number).
    block = block.replace(b"\x00", b"\x01")
    path = os.path.join(folder, "big.bin")
    with open(path, "wb") as out:
        written = 0
        index = 0
        while written < big_size:
            block[0:8] = (index | (1 << 63)).to_bytes(8, "little")
            n = min(CHUNK, big_size - written)
            out.write(memoryview(block)[:n])
            written += n
            index += 1
        out.flush()
        os.fsync(out.fileno())
    os.chmod(path, 0o644)
    many = os.path.join(folder, "many")
    small = b"x" * 100
    for i in range(count):
        # Every tenth file holds a few bytes, the others are empty.
        with open(os.path.join(many, "f%06d.txt" % i), "wb") as f:
            if i % 10 == 0:
                f.write(small[: 1 + i % 100])
    print("made %s (%d bytes) and %d files in %s" % (path, big_size, count, many))


# ---- the server's processes ------------------------------------------------------------------

def process_tree(root):
    """PIDs of root and all its descendants."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name, "rb") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(b")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(name))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def hwm_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_ticks(pid):
    """utime + stime of one process, in clock ticks."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            stat = f.read()
    except OSError:
        return 0
    fields = stat[stat.rindex(b")") + 2:].split()
    return int(fields[11]) + int(fields[12])


class Watcher:
    """Samples the summed VmHWM of a process tree while an operation runs."""

    def __init__(self, root):
        self.root = root
        self.peak = 0
        self.stop = threading.Event()
        self.thread = None
        self.baseline = set()
        self.ticks_start = {}
        self.ticks_end = {}

    def prepare(self):
        """Before connecting: the processes that are there when no session is."""
        if self.root:
            self.baseline = set(process_tree(self.root))

    def start(self):
        if not self.root:
            return
        pids = process_tree(self.root)
        for pid in pids:
            try:
                with open("/proc/%d/clear_refs" % pid, "w") as f:
                    f.write("5")  # resets VmHWM to the current RSS
            except OSError:
                pass
        self.ticks_start = {pid: cpu_ticks(pid) for pid in pids}
        self.sample()
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def sample(self):
        total = sum(hwm_kib(pid) for pid in process_tree(self.root))
        self.peak = max(self.peak, total)

    def loop(self):
        while not self.stop.wait(0.05):
            self.sample()

    def mark_end(self):
        """Right after the final reply, while the session's processes (vsftpd's) still run."""
        if self.root and self.ticks_start:
            self.ticks_end = {pid: cpu_ticks(pid) for pid in process_tree(self.root)}

    def finish(self):
        """Peak KiB and CPU seconds, once the processes made for the session are gone (at most 3 s)."""
        if not self.root:
            return 0, 0.0
        self.stop.set()
        if self.thread:
            self.thread.join()
        self.sample()
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline and set(process_tree(self.root)) - self.baseline:
            time.sleep(0.02)
        ticks = sum(max(0, end - self.ticks_start.get(pid, 0)) for pid, end in self.ticks_end.items())
        return self.peak, ticks / CLK_TCK


# ---- FTP --------------------------------------------------------------------------------------

class FtpError(Exception):
    pass


class Control:
    def __init__(self, port, timeout):
        self.sock = socket.create_connection((HOST, port), timeout=timeout)
        self.buffer = b""

    def _line(self):
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise FtpError("the control connection closed")
            self.buffer += chunk
            if len(self.buffer) > 1 << 20:
                raise FtpError("a reply line longer than 1 MiB")
        raw, self.buffer = self.buffer.split(b"\n", 1)
        return raw.rstrip(b"\r").decode("utf-8", "replace")

    def reply(self):
        """A whole reply (multi-line ones too): its last line."""
        line = self._line()
        if len(line) >= 4 and line[3] == "-":
            code = line[:3]
            for _ in range(10000):
                line = self._line()
                if line.startswith(code + " "):
                    break
        return line

    def command(self, text, expect):
        self.sock.sendall(text.encode("utf-8") + b"\r\n")
        line = self.reply()
        if not line.startswith(expect):
            raise FtpError("%s answered %r" % (text.split(" ")[0], line))
        return line

    def login(self, user, password):
        line = self.reply()
        if not line.startswith("220"):
            raise FtpError("greeting %r" % line)
        self.sock.sendall(("USER %s\r\n" % user).encode())
        line = self.reply()
        if line.startswith("331"):
            self.command("PASS " + password, "230")
        elif not line.startswith("230"):
            raise FtpError("USER answered %r" % line)
        self.command("TYPE I", "200")

    def data(self, timeout):
        line = self.command("EPSV", "229")
        found = re.search(r"\(\|\|\|(\d+)\|\)", line)
        if not found:
            raise FtpError("EPSV answered %r" % line)
        return socket.create_connection((HOST, int(found.group(1))), timeout=timeout)

    def quit(self):
        try:
            self.sock.sendall(b"QUIT\r\n")
            self.reply()
        except (OSError, FtpError):
            pass
        self.sock.close()


def measure(args):
    deadline = time.monotonic() + args.timeout
    socket_timeout = min(30.0, args.timeout)
    watcher = Watcher(args.watch_pid)
    usage0 = resource.getrusage(resource.RUSAGE_SELF)
    result = {"op": args.op}
    control = None
    watcher.prepare()
    try:
        control = Control(args.port, socket_timeout)
        control.login(args.user, args.password)
        data = control.data(socket_timeout)
        watcher.start()
        verb = {"retr": "RETR", "stor": "STOR", "mlsd": "MLSD", "list": "LIST"}[args.op]
        start = time.monotonic()
        control.command("%s %s" % (verb, args.path), "1")
        total = 0
        entries = 0
        if args.op == "retr":
            buffer = bytearray(CHUNK)
            view = memoryview(buffer)
            limit = args.size + CHUNK  # more than expected: stop, something is wrong
            while total <= limit:
                n = data.recv_into(view)
                if n == 0:
                    break
                total += n
                if time.monotonic() > deadline:
                    raise FtpError("over the %g s deadline after %d bytes" % (args.timeout, total))
        elif args.op == "stor":
            block = bytearray(os.urandom(CHUNK)).replace(b"\x00", b"\x02")
            view = memoryview(block)
            while total < args.size:
                n = min(CHUNK, args.size - total)
                data.sendall(view[:n])
                total += n
                if time.monotonic() > deadline:
                    raise FtpError("over the %g s deadline after %d bytes" % (args.timeout, total))
            data.shutdown(socket.SHUT_WR)
        else:
            chunks = []
            while total < 1 << 30:
                chunk = data.recv(1 << 20)
                if not chunk:
                    break
                chunks.append(chunk)
                total += len(chunk)
                if time.monotonic() > deadline:
                    raise FtpError("over the %g s deadline after %d bytes" % (args.timeout, total))
            for line in b"".join(chunks).split(b"\n"):
                line = line.rstrip(b"\r")
                if not line or line.startswith(b"total "):
                    continue
                name = line.split(b"; ", 1)[1] if args.op == "mlsd" and b"; " in line else line.rsplit(b" ", 1)[-1]
                if name not in (b".", b".."):
                    entries += 1
        data.close()
        # The final reply; the socket timeout bounds the wait.
        line = control.reply()
        seconds = time.monotonic() - start
        watcher.mark_end()
        if not line.startswith("2"):
            raise FtpError("%s ended with %r" % (verb, line))
        result.update(ok=1, bytes=total, seconds="%.4f" % seconds, entries=entries)
    except (OSError, FtpError) as failure:
        result.update(ok=0, error=str(failure).replace(" ", "_"))
    finally:
        if control:
            control.quit()
    peak, cpu = watcher.finish()
    usage1 = resource.getrusage(resource.RUSAGE_SELF)
    client_cpu = (usage1.ru_utime + usage1.ru_stime) - (usage0.ru_utime + usage0.ru_stime)
    result.update(peak_kib=peak, server_cpu_s="%.2f" % cpu, client_cpu_s="%.2f" % client_cpu)
    print("RESULT " + " ".join("%s=%s" % item for item in result.items()), flush=True)
    return 0 if result.get("ok") else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    make = sub.add_parser("make-data")
    make.add_argument("folder")
    make.add_argument("--big-size", type=int, default=1 << 30)
    make.add_argument("--count", type=int, default=100000)
    run = sub.add_parser("measure")
    run.add_argument("op", choices=["retr", "stor", "mlsd", "list"])
    run.add_argument("--port", type=int, required=True)
    run.add_argument("--user", required=True)
    run.add_argument("--password", default="")
    run.add_argument("--path", required=True)
    run.add_argument("--size", type=int, default=1 << 30)
    run.add_argument("--watch-pid", type=int, default=0)
    run.add_argument("--timeout", type=float, default=120.0)
    args = parser.parse_args()
    if args.command == "make-data":
        make_data(args.folder, args.big_size, args.count)
        return 0
    return measure(args)


if __name__ == "__main__":
    sys.exit(main())
