"""What FTP writes may touch: nothing outside the shared folder whatever the links in it, nothing
where unfinished uploads wait, no name with control characters; a refused STOR or RETR is answered
before any 150; a STOR lands whole or leaves the old file as it was."""
import os
import socket
import stat
import threading
import time
import unittest

from ftp_harness import Control, FtpServerProcess, SharedFolder, read_all

OUTSIDE = "Access denied: Path is outside the allowed directories"
STORE_FAILURE = "550 Error creating file or directory: "
MKD_FAILURE = "550 Failed to create directory, error: "
DELE_FAILURE = "550 Failed to delete file "
RMD_FAILURE = "550 Failed to delete directory "
WORKSPACE = ".tessaline-uploads"


def tree(root):
    """Every entry below root: its kind and its bytes or link target, links never followed."""
    found = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            mode = os.lstat(path).st_mode
            if stat.S_ISLNK(mode):
                found[os.path.relpath(path, root)] = ("link", os.readlink(path))
            elif stat.S_ISDIR(mode):
                found[os.path.relpath(path, root)] = ("folder", None)
            else:
                with open(path, "rb") as f:
                    found[os.path.relpath(path, root)] = ("file", f.read())
    return found


def closed_unused(data):
    """The prepared data connection is closed with nothing sent on it."""
    data.settimeout(5)
    try:
        return read_all(data) == b""
    except ConnectionResetError:
        return True


class ServerCase(unittest.TestCase):
    def start(self, *args):
        self.server = FtpServerProcess(self.folder.path, args=list(args))
        self.addCleanup(self.server.stop)

    def connect(self):
        control = Control(self.server.port)
        self.addCleanup(control.close)
        return control.login()

    def store(self, control, path, content):
        data = control.epsv_data()
        reply = control.command("STOR " + path)
        if reply != "150 Opening data connection":
            self.assertTrue(closed_unused(data), "a refused STOR sends no 150 and closes the data connection")
            return reply
        data.sendall(content)
        data.close()
        return control.line()

    def retrieve(self, control, path):
        data = control.epsv_data()
        reply = control.command("RETR " + path)
        if reply != "150 Opening data connection":
            self.assertTrue(closed_unused(data), "a refused RETR sends no 150 and closes the data connection")
            return reply, None
        content = read_all(data)
        return control.line(), content

    def run_commands(self, control, refusals):
        """(command, expected refusal) rows. STOR, RETR and listings get a data connection first:
        the refusal is their first reply (no 150 before it) and the connection is closed unused."""
        for command, expected in refusals:
            with self.subTest(command=command):
                verb = command.partition(" ")[0]
                data = control.epsv_data() if verb in ("STOR", "RETR", "LIST", "NLST", "MLSD") else None
                self.assertEqual(control.command(command), expected)
                if data:
                    self.assertTrue(closed_unused(data), "the data connection is closed unused")
        # The session goes on after its refusals.
        self.assertEqual(self.retrieve(control, "/Shared/a.txt"), ("226 Transfer complete", b"hello"))


class LinksLeadingOut(ServerCase):
    def setUp(self):
        self.folder = SharedFolder()
        self.addCleanup(self.folder.remove)
        self.outside = os.path.join(self.folder.parent, "outside")
        os.makedirs(os.path.join(self.outside, "rmme"))
        for name, content in [("secret.txt", b"secret"), ("deleteme.txt", b"keep me")]:
            with open(os.path.join(self.outside, name), "wb") as f:
                f.write(content)
        self.folder.write("a.txt", b"hello")
        self.folder.write("docs/inner.txt", b"inner")
        share = self.folder.path
        os.symlink(self.outside, os.path.join(share, "outlink"))
        os.symlink(os.path.join(self.outside, "secret.txt"), os.path.join(share, "secretlink.txt"))
        os.symlink(os.path.join(self.outside, "notyet.txt"), os.path.join(share, "dangling.txt"))
        os.symlink(os.path.join(self.outside, "notyet"), os.path.join(share, "danglingdir"))
        os.symlink("../outside", os.path.join(share, "relativeout"))
        os.symlink(os.path.join(share, "docs"), os.path.join(share, "inlink"))
        os.symlink("docs/inner.txt", os.path.join(share, "innerlink.txt"))
        self.start()

    def test_writes_through_links_that_lead_out_change_nothing_outside(self):
        control = self.connect()
        before = tree(self.outside)
        self.run_commands(control, [
            ("STOR secretlink.txt", STORE_FAILURE + OUTSIDE),
            ("STOR outlink/new.txt", STORE_FAILURE + OUTSIDE),
            ("STOR outlink/secret.txt", STORE_FAILURE + OUTSIDE),
            ("STOR outlink/deeper/new.txt", STORE_FAILURE + OUTSIDE),
            ("STOR relativeout/new.txt", STORE_FAILURE + OUTSIDE),
            ("STOR /Shared/outlink/new.txt", STORE_FAILURE + OUTSIDE),
            ("STOR dangling.txt", STORE_FAILURE + OUTSIDE),
            ("STOR danglingdir/new.txt", STORE_FAILURE + OUTSIDE),
            ("MKD outlink/made", MKD_FAILURE + OUTSIDE),
            ("MKD outlink/made/deeper", MKD_FAILURE + OUTSIDE),
            ("MKD relativeout/made", MKD_FAILURE + OUTSIDE),
            ("MKD danglingdir/made", MKD_FAILURE + OUTSIDE),
            ("XMKD outlink/made", MKD_FAILURE + OUTSIDE),
            ("DELE outlink/deleteme.txt", DELE_FAILURE + OUTSIDE),
            ("DELE relativeout/secret.txt", DELE_FAILURE + OUTSIDE),
            ("RMD outlink/rmme", RMD_FAILURE + OUTSIDE),
            ("XRMD relativeout/rmme", RMD_FAILURE + OUTSIDE),
            # The link to a folder is no folder to remove, and nothing it leads to is removed.
            ("RMD outlink", RMD_FAILURE + "Not a directory: outlink"),
        ])
        self.assertEqual(tree(self.outside), before)
        self.assertTrue(os.path.islink(os.path.join(self.folder.path, "secretlink.txt")))

    def test_reading_through_links_and_writing_inside_the_share_go_on(self):
        control = self.connect()
        before = tree(self.outside)
        self.assertEqual(self.retrieve(control, "secretlink.txt"), ("226 Transfer complete", b"secret"))
        self.assertEqual(self.retrieve(control, "outlink/deleteme.txt"), ("226 Transfer complete", b"keep me"))
        self.assertEqual(control.command("CWD outlink"), "250 Directory changed to \\Shared\\outlink")
        self.assertEqual(control.command("CWD /Shared"), "250 Directory changed to \\Shared")

        # Links that stay inside the share may be written through; a link to a file is written
        # where it leads, and stays a link.
        self.assertEqual(self.store(control, "inlink/made.txt", b"made"), "226 Transfer complete")
        self.assertEqual(control.command("MKD inlink/sub/deeper"), '257 "inlink/sub/deeper" created')
        self.assertEqual(self.store(control, "innerlink.txt", b"through the link"), "226 Transfer complete")
        share = self.folder.path
        self.assertTrue(os.path.isdir(os.path.join(share, "docs", "sub", "deeper")))
        with open(os.path.join(share, "docs", "made.txt"), "rb") as f:
            self.assertEqual(f.read(), b"made")
        self.assertTrue(os.path.islink(os.path.join(share, "innerlink.txt")))
        with open(os.path.join(share, "docs", "inner.txt"), "rb") as f:
            self.assertEqual(f.read(), b"through the link")
        self.assertEqual(control.command("DELE inlink/made.txt"), "250 File deleted")
        self.assertEqual(control.command("RMD inlink/sub/deeper"), "250 Directory deleted")

        # DELE of a link inside the share removes the link, not what it leads to.
        self.assertEqual(control.command("DELE secretlink.txt"), "250 File deleted")
        self.assertFalse(os.path.lexists(os.path.join(share, "secretlink.txt")))
        self.assertEqual(tree(self.outside), before)


class UploadWorkspace(ServerCase):
    def setUp(self):
        self.folder = SharedFolder()
        self.addCleanup(self.folder.remove)
        self.folder.write("a.txt", b"hello")
        self.folder.write(WORKSPACE + "/upload.info", b'{"filename":"a.txt"}')
        self.folder.write(WORKSPACE + "/inner/half.bin", b"half")
        os.symlink(os.path.join(self.folder.path, WORKSPACE), os.path.join(self.folder.path, "workspacelink"))
        self.start()

    def test_the_workspace_is_not_there_for_ftp(self):
        control = self.connect()
        workspace = os.path.join(self.folder.path, WORKSPACE)
        before = tree(workspace)
        cwd_refusal = "550 Access denied or directory not found Directory not found or access denied"
        rows = []
        for spelled in (WORKSPACE, ".TESSALINE-UPLOADS", ".Tessaline-Uploads", "/Shared/" + WORKSPACE,
                        "./" + WORKSPACE + "/../" + WORKSPACE):
            info = spelled + "/upload.info"
            rows += [
                ("CWD " + spelled, cwd_refusal),
                ("CWD " + spelled + "/inner", cwd_refusal),
                ("LIST " + spelled, "550 Failed to list directory"),
                ("NLST " + info, "550 Failed to list directory"),
                ("MLSD " + spelled, "550 Failed to list directory: Directory not found: " + spelled),
                ("RETR " + info, "550 File not found " + info),
                ("SIZE " + info, "550 Failed to get file size"),
                ("MDTM " + info, "550 File not found"),
                ("STOR " + info, STORE_FAILURE + "No such file or directory: " + info),
                ("STOR " + spelled + "/new.info", STORE_FAILURE + "No such file or directory: " + spelled + "/new.info"),
                ("MKD " + spelled, MKD_FAILURE + "No such file or directory: " + spelled),
                ("MKD " + spelled + "/made", MKD_FAILURE + "No such file or directory: " + spelled + "/made"),
                ("DELE " + info, DELE_FAILURE + "File not found: " + info),
                ("RMD " + spelled + "/inner", RMD_FAILURE + "Directory not found: " + spelled + "/inner"),
                ("RMD " + spelled, RMD_FAILURE + "Directory not found: " + spelled),
            ]
        # Reached through a link inside the share, it is outside what may be written.
        rows += [
            ("STOR workspacelink/upload.info", STORE_FAILURE + OUTSIDE),
            ("STOR workspacelink/new.info", STORE_FAILURE + OUTSIDE),
            ("MKD workspacelink/made", MKD_FAILURE + OUTSIDE),
            ("DELE workspacelink/upload.info", DELE_FAILURE + OUTSIDE),
            ("RMD workspacelink/inner", RMD_FAILURE + OUTSIDE),
        ]
        self.run_commands(control, rows)
        self.assertEqual(tree(workspace), before)
        self.assertEqual(control.command("PWD"), '257 "\\Shared" is current directory')


class NewNames(ServerCase):
    def setUp(self):
        self.folder = SharedFolder()
        self.addCleanup(self.folder.remove)
        self.folder.write("a.txt", b"hello")
        self.folder.write("docs/readme.txt", b"readme")
        self.start()

    def test_control_characters_in_new_names_are_refused(self):
        control = self.connect()
        refusal = "The file name cannot contain control characters"
        rows = []
        for name in ("bad\x01name.txt", "bad\x7fname.txt", "tab\tinside", "escape\x1b[31m", "bell\x07"):
            rows += [("STOR " + name, STORE_FAILURE + refusal),
                     ("STOR docs/" + name, STORE_FAILURE + refusal),
                     ("STOR " + name + "/inner.txt", STORE_FAILURE + refusal),
                     ("MKD " + name, MKD_FAILURE + refusal),
                     ("MKD docs/" + name + "/deeper", MKD_FAILURE + refusal)]
        self.run_commands(control, rows)
        self.assertEqual(sorted(os.listdir(self.folder.path)), ["a.txt", "docs"])
        self.assertEqual(os.listdir(os.path.join(self.folder.path, "docs")), ["readme.txt"])

    def test_refused_transfers_answer_before_any_150(self):
        control = self.connect()
        self.run_commands(control, [
            ("RETR missing.txt", "550 File not found missing.txt"),
            ("RETR docs", "550 File not found docs"),
            ("RETR ../outside.txt", "550 File not found ../outside.txt"),
            ("RETR /", "550 File not found /"),
            ("STOR docs", STORE_FAILURE + "Is a directory: docs"),
            ("STOR /", STORE_FAILURE + OUTSIDE),
            ("STOR /Shared", STORE_FAILURE + "Is a directory: /Shared"),
            ("STOR a.txt/inside.txt", STORE_FAILURE + "Not a directory: a.txt/inside.txt"),
            ("STOR /Elsewhere/x.txt",
             STORE_FAILURE + "Access denied or directory not found: path requested /Elsewhere/x.txt"),
        ])


def partials(folder):
    return [name for name in os.listdir(folder) if name.startswith(".tessaline-")]


class WholeStores(ServerCase):
    def setUp(self):
        self.folder = SharedFolder()
        self.addCleanup(self.folder.remove)
        self.folder.write("a.txt", b"hello")
        self.start("--stall-timeout-ms", "1500", "--max-sessions", "64")

    def test_ten_stores_to_one_name_leave_one_of_them_whole(self):
        target = self.folder.write("same.bin", b"old content")
        clients = [self.connect() for _ in range(10)]
        chunk = 16 << 10
        for round_number in range(5):
            payloads = [bytes([round_number * 10 + i]) * 8 + os.urandom((1 << 20) - 8) for i in range(10)]
            channels = []
            for control in clients:
                data = control.epsv_data()
                self.assertEqual(control.command("STOR same.bin"), "150 Opening data connection")
                channels.append(data)
            start = threading.Barrier(len(clients), timeout=30)
            failures = []

            def send(data, payload):
                try:
                    start.wait()
                    for offset in range(0, len(payload), chunk):
                        data.sendall(payload[offset:offset + chunk])
                    data.close()
                except Exception as error:  # reported below, in the test's thread
                    failures.append(error)

            threads = [threading.Thread(target=send, args=pair) for pair in zip(channels, payloads)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(60)
            self.assertEqual(failures, [])
            for control in clients:
                self.assertEqual(control.line(), "226 Transfer complete")
            with open(target, "rb") as f:
                stored = f.read()
            with self.subTest(round=round_number):
                self.assertIn(stored, payloads, f"round {round_number}: the file is one client's bytes, whole")
            self.assertEqual(partials(self.folder.path), [])

    def test_a_store_cut_off_leaves_an_old_file_as_it_was(self):
        old = os.urandom(300000)
        target = self.folder.write("keep.bin", old)
        os.chmod(target, 0o640)
        control = self.connect()
        # Stalled (the watchdog ends it), then aborted by the client.
        data = control.epsv_data()
        self.assertEqual(control.command("STOR keep.bin"), "150 Opening data connection")
        data.sendall(b"n" * 100000)
        self.assertEqual(control.line(), "426 Connection closed; transfer aborted")
        data.close()
        data = control.epsv_data()
        self.assertEqual(control.command("STOR keep.bin"), "150 Opening data connection")
        data.sendall(b"m" * 100000)
        time.sleep(0.2)  # the bytes are on their way before the abort
        self.assertEqual(control.command("ABOR"), "426 Transfer aborted")
        data.close()
        with open(target, "rb") as f:
            self.assertEqual(f.read(), old)
        deadline = time.monotonic() + 5
        while partials(self.folder.path) and time.monotonic() < deadline:
            time.sleep(0.1)  # the aborted transfer cleans up once its read ends
        self.assertEqual(partials(self.folder.path), [])

        # A complete store replaces it, keeping its permissions.
        self.assertEqual(self.store(control, "keep.bin", b"new"), "226 Transfer complete")
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"new")
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640)

    def test_a_new_file_cut_off_keeps_what_came_unless_the_name_was_taken(self):
        control = self.connect()
        data = control.epsv_data()
        self.assertEqual(control.command("STOR fresh.bin"), "150 Opening data connection")
        data.sendall(b"f" * 1000)
        self.assertEqual(control.line(), "426 Connection closed; transfer aborted")
        data.close()
        with open(os.path.join(self.folder.path, "fresh.bin"), "rb") as f:
            self.assertEqual(f.read(), b"f" * 1000)

        data = control.epsv_data()
        self.assertEqual(control.command("STOR taken.bin"), "150 Opening data connection")
        data.sendall(b"t" * 1000)
        self.folder.write("taken.bin", b"someone else's")
        self.assertEqual(control.line(), "426 Connection closed; transfer aborted")
        data.close()
        with open(os.path.join(self.folder.path, "taken.bin"), "rb") as f:
            self.assertEqual(f.read(), b"someone else's")
        self.assertEqual(partials(self.folder.path), [])


if __name__ == "__main__":
    unittest.main()
