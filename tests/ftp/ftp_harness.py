"""Runs the FTP server component for tests and talks to it over raw sockets on 127.0.0.1."""
import os
import re
import select
import shutil
import socket
import subprocess
import tempfile

SERVER = os.environ.get("FTP_TEST_SERVER", "")
USER = "user"
PASSWORD = "Ab3x"
# How long the server may take to say it listens, or to end: a ceiling that costs nothing when it
# is quick, wide enough for a sanitizer build on a busy machine.
READY_WITHIN = 60


class FtpServerProcess:
    def __init__(self, *folders, args=(), wrapper=()):
        """`wrapper`: a command the server is started through (for example a new mount namespace)."""
        self.process = subprocess.Popen(
            [*wrapper, SERVER, "--user", USER, "--password", PASSWORD, *args, *folders],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        said, _, _ = select.select([self.process.stdout], [], [], READY_WITHIN)
        line = self.process.stdout.readline() if said else f"(nothing within {READY_WITHIN} s)"
        found = re.match(r"listening on (\d+)", line)
        if not found:
            self.process.kill()
            self.process.wait()
            self.process.stdout.close()
            raise AssertionError("server did not start: " + line)
        self.port = int(found.group(1))

    def stop(self):
        self.process.terminate()
        try:
            if self.process.stdout.closed:
                return self.process.returncode
            code = self.process.wait(READY_WITHIN)
            rest = self.process.stdout.read()
            self.process.stdout.close()
            self.output = rest
            # A server that died on its own (a crash, a sanitizer report) fails the test.
            if code not in (0, -15):
                raise AssertionError(f"the FTP server ended with {code}:\n{rest}")
            return code
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise

    def alive(self):
        return self.process.poll() is None


class Control:
    """One control connection that reads replies line by line."""

    def __init__(self, port, timeout=10):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buffer = b""

    def line(self):
        while b"\r\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("control connection closed; pending " + repr(self.buffer))
            self.buffer += chunk
        raw, self.buffer = self.buffer.split(b"\r\n", 1)
        return raw.decode("utf-8")

    def send(self, text):
        data = text if isinstance(text, bytes) else text.encode("utf-8")
        self.sock.sendall(data + b"\r\n")

    def command(self, text):
        self.send(text)
        return self.line()

    def login(self):
        assert self.line() == "220 Welcome to the FTP server"
        assert self.command("USER " + USER).startswith("331")
        assert self.command("PASS " + PASSWORD) == "230 User logged in, proceed"
        return self

    def epsv_data(self):
        reply = self.command("EPSV")
        port = int(re.search(r"\(\|\|\|(\d+)\|\)", reply).group(1))
        return socket.create_connection(("127.0.0.1", port), timeout=10)

    def pasv_data(self):
        """PASV, connecting to 127.0.0.1 whatever address the reply names."""
        reply = self.command("PASV")
        numbers = [int(n) for n in re.search(r"\((\d+,\d+,\d+,\d+,\d+,\d+)\)", reply).group(1).split(",")]
        return socket.create_connection(("127.0.0.1", numbers[4] * 256 + numbers[5]), timeout=10), reply

    def close(self):
        self.sock.close()


def read_all(sock):
    chunks = []
    while True:
        chunk = sock.recv(1 << 20)
        if not chunk:
            break
        chunks.append(chunk)
    sock.close()
    return b"".join(chunks)


def write_tree(root, files):
    """Writes {relative path: bytes} under root, making the folders on the way."""
    for relative, content in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)


class SharedFolder:
    """A temporary parent folder with the shared folder "Shared" inside."""

    def __init__(self, name="Shared"):
        self.parent = tempfile.mkdtemp(prefix="tessaline-ftp-")
        self.path = os.path.join(self.parent, name)
        os.makedirs(self.path)

    def write(self, relative, content):
        write_tree(self.path, {relative: content})
        return os.path.join(self.path, relative)

    def remove(self):
        shutil.rmtree(self.parent, ignore_errors=True)
