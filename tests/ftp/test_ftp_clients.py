"""Real FTP clients against the server: curl, lftp and Python's ftplib, byte-exact."""
import filecmp
import ftplib
import hashlib
import io
import os
import shutil
import subprocess
import tempfile
import unittest

from ftp_harness import PASSWORD, USER, FtpServerProcess, SharedFolder, write_tree


def tree_files(root):
    found = {}
    for directory, _, files in os.walk(root):
        for name in files:
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = hashlib.sha256(f.read()).hexdigest()
    return found


class Clients(unittest.TestCase):
    def setUp(self):
        self.folder = SharedFolder()
        self.addCleanup(self.folder.remove)
        self.files = {
            "a.txt": b"hello\n",
            "caf\u00e9 \u00fcml/na\u00efve r\u00e9sum\u00e9.txt": "non-ascii \u00e9".encode(),
            "deep/er/blob.bin": os.urandom(3 << 20),
            "deep/empty.bin": b"",
            "space name.txt": b"spaces",
        }
        for name, content in self.files.items():
            self.folder.write(name, content)
        self.server = FtpServerProcess(self.folder.path)
        self.addCleanup(self.server.stop)
        self.url = f"ftp://{USER}:{PASSWORD}@127.0.0.1:{self.server.port}"
        self.work = tempfile.mkdtemp(prefix="tessaline-ftp-client-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def rclone(self, *args):
        """rclone on a config-less FTP remote; its data connections use EPSV (the port only)."""
        obscured = subprocess.run(["rclone", "obscure", PASSWORD], capture_output=True, text=True,
                                  check=True).stdout.strip()
        remote = f":ftp,host=127.0.0.1,port={self.server.port},user={USER},pass={obscured}:"
        command = ["rclone", "--config", "/dev/null", "--low-level-retries", "1", "--retries", "1",
                   *[arg.replace("REMOTE:", remote) for arg in args]]
        return subprocess.run(command, capture_output=True, text=True, timeout=120)

    @unittest.skipUnless(shutil.which("rclone"), "rclone is not installed")
    def test_rclone_copies_a_tree_up_and_down_checks_and_purges(self):
        up = os.path.join(self.work, "up")
        tree = {
            "top.txt": b"top level\n",
            "n\u00e9w/d\u00e9ep/f\u00fcrther/\u65e5\u672c.bin": os.urandom(300_000),
            "n\u00e9w/d\u00e9ep/empty.txt": b"",
            "n\u00e9w/side/\u00fcber caf\u00e9.txt": "caf\u00e9 \u00fcber".encode(),
            "other/x/y/z.txt": b"z",
        }
        write_tree(up, tree)
        # Into a folder that does not exist yet: rclone lists it first and must read "not found".
        result = self.rclone("copy", up, "REMOTE:incoming/batch 1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(tree_files(os.path.join(self.folder.path, "incoming", "batch 1")), tree_files(up))

        down = os.path.join(self.work, "down")
        result = self.rclone("copy", "REMOTE:", down)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(tree_files(down), tree_files(self.folder.path))

        result = self.rclone("check", up, "REMOTE:incoming/batch 1")
        self.assertEqual(result.returncode, 0, result.stderr)
        result = self.rclone("lsf", "-R", "REMOTE:incoming")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("batch 1/n\u00e9w/d\u00e9ep/f\u00fcrther/\u65e5\u672c.bin", result.stdout.splitlines())

        result = self.rclone("purge", "REMOTE:incoming")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.folder.path, "incoming")))
        self.assertEqual(tree_files(self.folder.path), {name: h for name, h in tree_files(down).items()
                                                        if not name.startswith("incoming")})

    def test_curl_list_only_gives_names(self):
        names = self.curl("--list-only", self.url + "/").decode().splitlines()
        self.assertEqual(sorted(names), sorted(["a.txt", "caf\u00e9 \u00fcml", "deep", "space name.txt"]))
        self.assertEqual(sorted(self.curl("--list-only", self.url + "/deep/").decode().splitlines()), ["empty.bin", "er"])

    def curl(self, *args):
        return subprocess.run(["curl", "-sS", "--fail", "--ftp-skip-pasv-ip", *args],
                              capture_output=True, timeout=60, check=True).stdout

    def test_curl_lists_downloads_uploads_and_makes_directories(self):
        listing = self.curl(self.url + "/").decode()
        # curl lists in ASCII mode, which turns the CR LF line ends into LF.
        self.assertIn(" a.txt\n", listing)
        self.assertIn(" deep\n", listing)
        self.assertTrue(listing.splitlines()[0][0] in "d-")
        self.assertEqual(self.curl(self.url + "/deep/er/blob.bin"), self.files["deep/er/blob.bin"])
        self.assertEqual(self.curl(self.url + "/caf%C3%A9%20%C3%BCml/na%C3%AFve%20r%C3%A9sum%C3%A9.txt"),
                         self.files["caf\u00e9 \u00fcml/na\u00efve r\u00e9sum\u00e9.txt"])
        self.assertEqual(self.curl("--disable-epsv", self.url + "/space%20name.txt"), b"spaces")
        upload = os.path.join(self.work, "up.bin")
        with open(upload, "wb") as f:
            f.write(os.urandom(1 << 20))
        # Without CWD the whole path goes to STOR, which creates the missing folders.
        self.curl("--ftp-method", "nocwd", "-T", upload, self.url + "/new/dir/up.bin")
        self.assertTrue(filecmp.cmp(upload, os.path.join(self.folder.path, "new", "dir", "up.bin"), shallow=False))
        self.curl("-Q", "MKD made by curl", self.url + "/")
        self.assertTrue(os.path.isdir(os.path.join(self.folder.path, "made by curl")))
        self.curl("-Q", "DELE a.txt", "-Q", "DELE deep/empty.bin", "-Q", "DELE deep/er/blob.bin", "-Q", "RMD deep/er",
                  "-Q", "RMD deep", self.url + "/")
        self.assertFalse(os.path.exists(os.path.join(self.folder.path, "a.txt")))
        self.assertFalse(os.path.exists(os.path.join(self.folder.path, "deep")))
        # A folder that still holds something is not removed.
        with self.assertRaises(subprocess.CalledProcessError):
            self.curl("-Q", "RMD caf\u00e9 \u00fcml", self.url + "/")
        self.assertTrue(os.path.isdir(os.path.join(self.folder.path, "caf\u00e9 \u00fcml")))

    def test_lftp_mirrors_a_tree_down_and_up(self):
        down = os.path.join(self.work, "down")
        up_source = os.path.join(self.work, "up")
        os.makedirs(os.path.join(up_source, "x", "y"))
        for name, size in [("x/y/one.bin", 1 << 20), ("x/two.txt", 10), ("three \u00e9.txt", 0)]:
            with open(os.path.join(up_source, name), "wb") as f:
                f.write(os.urandom(size))
        script = (f"set ftp:ignore-pasv-address true; set net:max-retries 1; set net:timeout 20; "
                  f"set ftp:passive-mode true; set cmd:fail-exit true; "
                  f"open -u {USER},{PASSWORD} -p {self.server.port} 127.0.0.1; "
                  f"mirror --no-perms . {down}; "
                  f"mirror -R --no-perms {up_source} uploaded; bye")
        result = subprocess.run(["lftp", "-c", script], capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        expected = {name: hashlib.sha256(content).hexdigest() for name, content in self.files.items()}
        self.assertEqual(tree_files(down), expected)
        self.assertEqual(tree_files(os.path.join(self.folder.path, "uploaded")), tree_files(up_source))

    def test_ftplib_session_with_abort(self):
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.server.port, timeout=30)
        ftp.login(USER, PASSWORD)
        self.assertEqual(ftp.pwd(), "\\Shared")
        # NLST gives the bare names of the entries LIST shows, in the same order.
        self.assertEqual(ftp.nlst(), [line.split(" ", 8)[8] for line in self._lines(ftp, "LIST")])
        self.assertEqual(ftp.nlst("deep/er/blob.bin"), ["blob.bin"])
        self.assertIn("space name.txt", [line.split(" ", 8)[8] for line in self._lines(ftp, "LIST")])
        out = io.BytesIO()
        ftp.retrbinary("RETR deep/er/blob.bin", out.write)
        self.assertEqual(out.getvalue(), self.files["deep/er/blob.bin"])
        payload = os.urandom(2 << 20)
        ftp.storbinary("STOR sub/fresh.bin", io.BytesIO(payload))
        with open(os.path.join(self.folder.path, "sub", "fresh.bin"), "rb") as f:
            self.assertEqual(f.read(), payload)
        self.assertEqual(ftp.size("sub/fresh.bin"), len(payload))
        ftp.cwd("caf\u00e9 \u00fcml")
        self.assertEqual(ftp.pwd(), "\\Shared\\caf\u00e9 \u00fcml")
        ftp.cwd("..")
        # An abort sent as urgent data in the middle of a large download.
        big = self.folder.write("big.bin", os.urandom(32 << 20))
        connection = ftp.transfercmd("RETR big.bin")
        connection.recv(1024)
        reply = ftp.abort()
        self.assertEqual(reply, "426 Transfer aborted")
        connection.close()
        self.assertEqual(ftp.voidcmd("NOOP"), "200 NOOP command successful")
        ftp.quit()
        os.remove(big)

    def _lines(self, ftp, command):
        lines = []
        ftp.retrlines(command, lines.append)
        return lines


if __name__ == "__main__":
    unittest.main()
