"""A bounded network fuzz of both servers: mutated FTP command sequences and mutated HTTP requests
(uploads among them: PUT, and resumable uploads created, patched, asked and cancelled) from several
clients at once against the real program with uploads on, with Host names of this PC and others,
transfer codings, unfinished uploads' records rewritten on disk meanwhile and a crowd of idle
connections from one address. Afterwards the program must be alive and serving, nothing outside the
shared folder may be touched or made (links inside it lead out, to a folder and to a file), and the
shared folder itself must still be there.
Bounded in time (TESSALINE_FUZZ_SECONDS, default 45) and in requests."""
import base64
import os
import random
import re
import shutil
import socket
import tempfile
import threading
import time
import unittest
import urllib.parse
import urllib.request

from harness import PASSWORD, Program, basic, free_port, tree_digest

SECONDS = float(os.environ.get("TESSALINE_FUZZ_SECONDS", "45"))
MAX_ACTIONS = 200_000

VERBS = ["USER", "PASS", "CWD", "CDUP", "PWD", "MKD", "RMD", "XRMD", "DELE", "SIZE", "MDTM", "LIST", "NLST",
         "MLSD", "RETR", "STOR", "PASV", "EPSV", "PORT", "EPRT", "TYPE", "ABOR", "NOOP", "FEAT", "OPTS", "SYST", "XMKD"]
PATHS = ["", ".", "..", "../..", "/", "\\", "\\Shared", "/Shared", "Shared", "..\\..\\outside", "/outside",
         "../outside/keep.txt", "sub", "sub/../..", "sub/deeper", "-la", "-a ..", "./-x", "a.txt",
         "%2e%2e/outside", "C:\\Windows", "\\\\server\\share", "sub\x00evil", "\u00e9\u00fc\u65e5", "x" * 3000,
         "sub/" * 200, "*", "?", "~", "~root", "/etc/passwd", "\\Shared\\..\\..\\outside\\keep.txt",
         "leads-out", "leads-out/keep.txt", "leads-out/new/deeper.txt", ".tessaline-uploads", ".TESSALINE-UPLOADS/x.info",
         "ALL", "|1|127.0.0.1|21|", "|2|::1|2121|", "127,0,0,1,0,21", "new\x01name", "secret-link.txt",
         "/Shared/secret-link.txt", "same.bin"]
HTTP_PATHS = ["/", "/index.html", "/api/list", "/api/list?path=..", "/api/list?path=../outside",
              "/api/list?path=%2e%2e", "/files/a.txt", "/files/../outside/keep.txt", "/files/%2e%2e/outside/keep.txt",
              "/files/sub%2f..%2f..%2foutside%2fkeep.txt", "/files/" + "x" * 5000, "/login", "/%00", "/files/%ff%fe",
              "/api/list?path=" + "a/" * 500, "/server_file_manager.css", "/files/\u00e9", "/view/a.txt",
              "/view/../outside/keep.txt", "/api/zip", "/api/zip?path=sub", "/api/zip?path=..", "/api/zip?path=a.txt",
              "/api/upload", "/api/upload/", "/api/upload/" + "0" * 32, "/api/upload/..%2f..%2foutside%2fkeep.txt",
              "/api/mkdir?path=new", "/api/mkdir?path=../outside/new", "/api/mkdir?path=leads-out/new",
              "/files/leads-out/new.txt", "/files/sub/new.txt", "/files/.tessaline-uploads/x.part", "/api/settings",
              "/files/secret-link.txt", "/files/leads-out/keep.txt", "/api/zip?path=leads-out", "/files/same.bin"]
UPLOAD_NAMES = ["new.txt", "../outside/x", "..", "a\\b", "leads-out/x", "\x00", "x" * 300, "CON", "\u00e9t\u00e9.jpg"]
UPLOAD_FOLDERS = ["", "sub", "..", "../outside", "leads-out", "sub/deeper", "/", "missing", ".tessaline-uploads"]
CODINGS = ["chunked", "gzip", "gzip, chunked", "chunked, chunked", "identity", "chunked;q=1", ""]
# The rest of each name is the server's port, added when the request is made.
HOSTS = ["127.0.0.1:", "localhost:", "[::1]:", "evil.example:", "", "user@127.0.0.1:", "[fe80::1%25lo]:",
         "127.1:", "LOCALHOST.:"]
RANGES = ["bytes=0-0", "bytes=-1", "bytes=1-", "bytes=5-2", "bytes=0-1,2-3", "bytes=99999999999999999999-",
          "bytes=-0", "bytes=" + "0-0," * 300]


def mutate(text, rng):
    choice = rng.random()
    if choice < 0.6:
        return text
    data = bytearray(text.encode("utf-8", "surrogatepass"))
    for _ in range(rng.randint(1, 4)):
        if data and rng.random() < 0.5:
            data[rng.randrange(len(data))] = rng.randrange(256)
        else:
            data.insert(rng.randint(0, len(data)), rng.choice(b"\r\n\x00\xff .\\/%-"))
    return data.decode("latin-1")


class NetworkFuzz(unittest.TestCase):
    def test_both_servers_survive_mutated_traffic(self):
        parent = tempfile.mkdtemp(prefix="tessaline-fuzz-")
        self.addCleanup(shutil.rmtree, parent, True)
        shared = os.path.join(parent, "Shared")
        outside = os.path.join(parent, "outside")
        for folder in (shared, os.path.join(shared, "sub", "deeper"), outside):
            os.makedirs(folder, exist_ok=True)
        for path, content in [(os.path.join(shared, "a.txt"), b"a"), (os.path.join(outside, "keep.txt"), b"keep"),
                              (os.path.join(shared, "sub", "deeper", "b.txt"), b"b")]:
            with open(path, "wb") as f:
                f.write(content)
        os.symlink(outside, os.path.join(shared, "leads-out"))
        os.symlink(os.path.join(outside, "keep.txt"), os.path.join(shared, "secret-link.txt"))
        outside_before = tree_digest(outside)

        ftp_port = free_port()
        with Program(shared, "--anonymous", "--allow-uploads", ftp_port=ftp_port) as program:
            program.wait_ftp_ready()
            deadline = time.monotonic() + SECONDS
            actions = [0]
            lock = threading.Lock()

            def count():
                with lock:
                    actions[0] += 1
                    return actions[0] < MAX_ACTIONS and time.monotonic() < deadline

            def ftp_client(seed):
                rng = random.Random(seed)
                while count():
                    try:
                        with socket.create_connection(("127.0.0.1", ftp_port), timeout=3) as control:
                            control.settimeout(0.2)
                            lines = [b"USER anonymous", b"PASS x"]
                            for _ in range(rng.randint(1, 40)):
                                verb = rng.choice(VERBS)
                                line = mutate(f"{verb} {rng.choice(PATHS)}".strip(), rng)
                                # Mutated lines are bytes in latin-1; the others are text sent as UTF-8.
                                raw = line.encode("latin-1") if max(map(ord, line), default=0) < 256 else line.encode("utf-8")
                                lines.append(raw)
                            for line in lines:
                                control.sendall(line + b"\r\n")
                                if rng.random() < 0.3:
                                    try:
                                        control.recv(65536)
                                    except socket.timeout:
                                        pass  # a command waiting for its data connection
                                if not count():
                                    break
                    except OSError:
                        pass

            # Resumable uploads that were really created, for later requests to aim at.
            uploads = []

            def upload_headers(rng):
                headers = ""
                if rng.random() < 0.8:
                    headers += "Tus-Resumable: " + mutate("1.0.0", rng) + "\r\n"
                if rng.random() < 0.6:
                    headers += "Upload-Length: " + mutate(rng.choice(["0", "5", "100", "-1", "1e9", str(1 << 63)]), rng) + "\r\n"
                if rng.random() < 0.6:
                    headers += "Upload-Offset: " + mutate(rng.choice(["0", "1", "5", "-0"]), rng) + "\r\n"
                if rng.random() < 0.6:
                    pairs = [f"filename {base64.b64encode(rng.choice(UPLOAD_NAMES).encode('utf-8', 'surrogatepass')).decode()}",
                             f"folder {base64.b64encode(rng.choice(UPLOAD_FOLDERS).encode()).decode()}"]
                    headers += "Upload-Metadata: " + mutate(",".join(pairs[: rng.randint(1, 2)]), rng) + "\r\n"
                if rng.random() < 0.6:
                    headers += "Content-Type: " + mutate("application/offset+octet-stream", rng) + "\r\n"
                if rng.random() < 0.2:
                    headers += "Origin: " + mutate("http://evil.example", rng) + "\r\n"
                return headers

            def http_client(seed):
                rng = random.Random(seed)
                while count():
                    try:
                        with socket.create_connection(("127.0.0.1", program.port), timeout=3) as connection:
                            connection.settimeout(1)
                            method = rng.choice(["GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "GE\x00T"])
                            path = mutate(rng.choice(HTTP_PATHS + uploads), rng)
                            host = f"127.0.0.1:{program.port}"
                            if rng.random() < 0.2:
                                host = mutate(rng.choice(HOSTS) + str(program.port), rng)
                            request = f"{method} {path} HTTP/1.1\r\nHost: {host}\r\n"
                            if rng.random() < 0.05:
                                request += f"Host: {host}\r\n"
                            if rng.random() < 0.1:
                                request += "Transfer-Encoding: " + mutate(rng.choice(CODINGS), rng) + "\r\n"
                            body = b""
                            if rng.random() < 0.1:
                                # A well-formed creation now and then, so that uploads exist to aim at.
                                request = (f"POST /api/upload HTTP/1.1\r\nHost: 127.0.0.1:{program.port}\r\nTus-Resumable: 1.0.0\r\n"
                                           f"Upload-Length: {rng.choice([0, 5, 100])}\r\nUpload-Metadata: filename "
                                           f"{base64.b64encode(rng.choice(UPLOAD_NAMES).encode('utf-8', 'surrogatepass')).decode()},"
                                           f"folder {base64.b64encode(rng.choice(UPLOAD_FOLDERS).encode()).decode()}\r\n")
                            elif rng.random() < 0.5:
                                request += upload_headers(rng)
                                body = rng.randbytes(rng.choice([0, 1, 100, 70000]))
                                request += f"Content-Length: {mutate(str(len(body)), rng)}\r\n"
                            if rng.random() < 0.5:
                                request += f"Authorization: {mutate(basic('user', PASSWORD), rng)}\r\n"
                            if rng.random() < 0.2:
                                request += "Content-Length: " + mutate("5", rng) + "\r\n"
                            if rng.random() < 0.3:
                                request += "Range: " + mutate(rng.choice(RANGES), rng) + "\r\n"
                                if rng.random() < 0.3:
                                    request += "If-Range: " + mutate('"1-2"', rng) + "\r\n"
                            connection.sendall((request + "\r\n").encode("latin-1", "replace") + body)
                            answer = connection.recv(65536)
                            found = re.search(rb"\r\nLocation: (/api/upload/[0-9a-f]{32})\r\n", answer)
                            if found and len(uploads) < 50:
                                uploads.append(found.group(1).decode())
                    except OSError:
                        pass

            workspace = os.path.join(shared, ".tessaline-uploads")

            def record_rewriter(seed):
                # Another writer changes unfinished uploads' records: the name they finish under must
                # still be one plain name inside the share.
                rng = random.Random(seed)
                while count():
                    try:
                        for name in os.listdir(workspace):
                            if name.endswith(".info") and rng.random() < 0.5:
                                with open(os.path.join(workspace, name), "w") as f:
                                    f.write('{"length": %d, "folder": "%s", "filename": "%s"}' % (
                                        rng.choice([0, 5, 100]), rng.choice(["", "sub", "leads-out"]),
                                        rng.choice(["../ESCAPED.txt", parent + "/ESCAPED.txt", "a/../../ESCAPED.txt",
                                                    "ok.txt"])))
                    except OSError:
                        pass
                    time.sleep(0.05)

            def idle_crowd():
                # One address holding far more connections than it may, none of them sending a byte.
                held = []
                try:
                    while count() and len(held) < 400:
                        for port in (program.port, ftp_port):
                            try:
                                held.append(socket.create_connection(("127.0.0.1", port), timeout=3,
                                                                     source_address=("127.0.0.9", 0)))
                            except OSError:
                                pass
                        time.sleep(0.01)
                    while count():
                        time.sleep(0.1)
                finally:
                    for connection in held:
                        connection.close()

            threads = [threading.Thread(target=ftp_client, args=(i,)) for i in range(6)]
            threads += [threading.Thread(target=record_rewriter, args=(50,)), threading.Thread(target=idle_crowd)]
            threads += [threading.Thread(target=http_client, args=(100 + i,)) for i in range(3)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(SECONDS + 60)

            self.assertIsNone(program.process.poll(), "the program is alive:\n" + "\n".join(program.lines[-30:]))
            # The FTP clients may have deleted anything in the share: a file sent now must come back.
            check = f"http://127.0.0.1:{program.port}/files/after-the-fuzz.txt"
            with urllib.request.urlopen(urllib.request.Request(check, data=b"alive", method="PUT"), timeout=10) as reply:
                landed = reply.read().decode().strip()
            with urllib.request.urlopen(check.rsplit("/", 1)[0] + "/" + urllib.parse.quote(landed), timeout=10) as reply:
                self.assertEqual(reply.read(), b"alive")
        self.assertTrue(os.path.isdir(shared), "the shared folder is still there")
        self.assertEqual(tree_digest(outside), outside_before, "nothing outside the share was touched")
        self.assertEqual(sorted(os.listdir(parent)), ["Shared", "outside"], "nothing was made beside the share")
        self.assertFalse(os.path.exists(parent + "/ESCAPED.txt"))
        self.assertGreater(actions[0], 100)
        self.assertTrue(uploads, "some resumable uploads were really created, so later requests hit them")


if __name__ == "__main__":
    unittest.main()
