"""The control connection and data connections of the FTP server, command by command."""
import os
import re
import socket
import time
import unittest

from ftp_harness import Control, FtpServerProcess, SharedFolder, read_all


class Conformance(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = SharedFolder()
        cls.folder.write("a.txt", b"hello")
        cls.folder.write("docs/readme.txt", b"read me")
        os.makedirs(os.path.join(cls.folder.path, "empty"))
        cls.folder.write(os.path.join("..", "Shared2", "secret.txt"), b"secret")
        cls.server = FtpServerProcess(cls.folder.path, args=["--passive-wait-ms", "1500"])

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.folder.remove()

    def connect(self, login=True):
        control = Control(self.server.port)
        self.addCleanup(control.close)
        return control.login() if login else control

    def run_table(self, control, table):
        for command, expected in table:
            with self.subTest(command=command):
                reply = control.command(command)
                if isinstance(expected, re.Pattern):
                    self.assertRegex(reply, expected)
                else:
                    self.assertEqual(reply, expected)

    def test_before_login(self):
        control = self.connect(login=False)
        self.assertEqual(control.line(), "220 Welcome to the FTP server")
        self.run_table(control, [
            ("CWD docs", "530 Not logged in"),
            ("LIST", "530 Not logged in"),
            ("RETR a.txt", "530 Not logged in"),
            ("PWD", "530 Not logged in"),
            ("PASV", "530 Not logged in"),
            ("HELP", "530 Not logged in"),
            ("SYST", "215 UNIX Type: L8"),
            ("NOOP", "200 NOOP command successful"),
            ("OPTS UTF8 ON", "200 UTF8 mode enable"),
            ("PASS Ab3x", "530 Not logged in"),
            ("USER someone", "331 Password required for someone"),
            ("PASS Ab3x", "530 Not logged in"),
            ("USER user", "331 Password required for user"),
            ("PASS ab3x", "530 Not logged in"),
            ("USER user", "331 Password required for user"),
            ("PASS Ab3x", "230 User logged in, proceed"),
            ("PWD", '257 "\\Shared" is current directory'),
            ("USER user", "331 Password required for user"),
            ("PWD", "530 Not logged in"),
        ])
        control.send("FEAT")
        self.assertEqual([control.line() for _ in range(7)],
                         ["211-Features:", " SIZE", " MDTM", " EPSV", " PASV", " UTF8", "211 End"])
        self.assertEqual(control.command("QUIT"), "221 Service closing control connection")
        self.assertEqual(control.sock.recv(10), b"")

    def test_simple_commands(self):
        control = self.connect()
        self.run_table(control, [
            ("syst", "215 UNIX Type: L8"),
            ("OPTS UTF8 off", "200 UTF8 mode disable"),
            ("opts utf8 On", "200 UTF8 mode enable"),
            ("OPTS UTF8", "500 Internal server error"),
            ("OPTS MODE Z", "502 Command not implemented handleOptions"),
            ("TYPE A", "200 Type set to A"),
            ("TYPE I", "200 Type set to I"),
            ("TYPE i", "500 Syntax error, command unrecognized"),
            ("TYPE A N", "500 Syntax error, command unrecognized"),
            ("TYPE", "500 Syntax error, command unrecognized"),
            ("HELP", "502 Command not implemented HELP "),
            ("REST 100", "502 Command not implemented REST 100"),
            ("  noop  ", "200 NOOP command successful"),
            ("XPWD", '257 "\\Shared" is current directory'),
            ("ABOR", "226 No transfer in progress"),
        ])
        control.send(b"NOOP \xc3\x28")
        self.assertEqual(control.line(), "500 Internal server error")
        self.assertEqual(control.command("NOOP"), "200 NOOP command successful", "the connection stays open")

    def test_directory_navigation(self):
        control = self.connect()
        self.run_table(control, [
            ("CWD docs", "250 Directory changed to \\Shared\\docs"),
            ("PWD", '257 "\\Shared\\docs" is current directory'),
            ("CDUP", "250 Directory changed to \\Shared"),
            ("CWD ..", "250 Directory changed to \\"),
            ("PWD", '257 "\\" is current directory'),
            ("CDUP", "550 Access denied or directory not found Cannot navigate above root"),
            ("CWD /Shared/docs/../docs/./", "250 Directory changed to \\Shared\\docs"),
            ("CWD ../..", "250 Directory changed to \\"),
            ("CWD \\Shared\\docs", "250 Directory changed to \\Shared\\docs"),
            ("CWD ../../../../..", "250 Directory changed to \\"),
            ("CWD Shared", "250 Directory changed to \\Shared"),
            ("CWD missing", "550 Access denied or directory not found Directory not found or access denied"),
            ("CWD a.txt", "550 Access denied or directory not found Directory not found or access denied"),
            ("CWD /", "250 Directory changed to \\"),
            ("CWD \\", "250 Directory changed to \\"),
        ])
        # The refusal names the client's path only, never a folder of this computer.
        self.assertEqual(control.command("CWD shared"),
                         "550 Access denied or directory not found Access denied or directory not found: "
                         "path requested shared")
        for path in ("/Shared2", "../Shared2", "C:\\Windows", "/etc", "%2e%2e"):
            with self.subTest(path=path):
                self.assertRegex(control.command("CWD " + path), r"^550 Access denied or directory not found ")
        self.assertEqual(control.command("PWD"), '257 "\\" is current directory', "failures keep the directory")

    def test_file_and_directory_commands(self):
        control = self.connect()
        mtime = 1709647629  # 2024-03-05 14:07:09 UTC
        os.utime(os.path.join(self.folder.path, "docs", "readme.txt"), (mtime, mtime))
        local = os.path.join(self.folder.path, "made", "deep", "er")
        self.run_table(control, [
            ("SIZE a.txt", "213 5"),
            ("SIZE /Shared/docs/readme.txt", "213 7"),
            ("SIZE docs", "550 Failed to get file size"),
            ("SIZE missing", "550 Failed to get file size"),
            ("SIZE /", "550 Failed to get file size"),
            ("MDTM docs/readme.txt", "213 20240305140709"),
            ("MDTM docs", "550 File not found"),
            ("MDTM missing", "550 File not found"),
            ("MKD made/deep/er", '257 "made/deep/er" created'),
            ("MKD made/deep/er", "550 Failed to create directory, error: Directory Already found: made/deep/er"),
            ("XMKD \\Shared\\x", '257 "\\Shared\\x" created'),
            ("MKD /", "550 Failed to create directory, error: Access denied: Path is outside the allowed directories"),
            ("RMD /", "550 Failed to delete directory Access denied: Path is outside the allowed directories"),
            ("DELE /", "550 Failed to delete file Access denied: Path is outside the allowed directories"),
            ("RMD nothing", "550 Failed to delete directory Directory not found: nothing"),
            ("DELE docs", "550 Failed to delete file File not found: docs"),
            ("DELE missing.txt", "550 Failed to delete file File not found: missing.txt"),
            # RMD removes one empty folder; clients delete a tree's files and folders first.
            ("RMD made", "550 Failed to delete directory Directory not empty: made"),
            ("RMD made/deep", "550 Failed to delete directory Directory not empty: made/deep"),
            ("RMD made/deep/er", "250 Directory deleted"),
            ("RMD made/deep", "250 Directory deleted"),
            ("RMD made", "250 Directory deleted"),
            ("XRMD x", "250 Directory deleted"),
        ])
        self.assertFalse(os.path.exists(local))
        self.assertFalse(os.path.exists(os.path.join(self.folder.path, "made")))
        self.folder.write("gone.txt", b"x")
        self.assertEqual(control.command("DELE gone.txt"), "250 File deleted")
        self.assertFalse(os.path.exists(os.path.join(self.folder.path, "gone.txt")))
        for path in ("../Shared2/secret.txt", "/Shared2/secret.txt", "\\..\\Shared2\\secret.txt", "/etc/passwd",
                     "C:\\Windows\\win.ini", "..\\..\\etc\\passwd"):
            with self.subTest(path=path):
                self.assertEqual(control.command("SIZE " + path), "550 Failed to get file size")
                self.assertRegex(control.command("DELE " + path), r"^550 Failed to delete file ")
        self.assertTrue(os.path.exists(os.path.join(self.folder.parent, "Shared2", "secret.txt")))

    def test_listings(self):
        control = self.connect()
        os.utime(os.path.join(self.folder.path, "a.txt"), (1709647629, 1709647629))
        self.assertEqual(control.command("LIST"), "425 Can't open data connection")
        data = control.epsv_data()
        self.assertEqual(control.command("LIST"), "150 Opening data connection")
        lines = read_all(data).decode().split("\r\n")
        self.assertEqual(control.line(), "226 Transfer complete")
        self.assertEqual(lines[-1], "")
        by_name = {line.rsplit(" ", 1)[1]: line for line in lines[:-1]}
        self.assertEqual(set(by_name), {"a.txt", "docs", "empty"} | set(os.listdir(self.folder.path)))
        # Local time in the IST-5:30 zone the test runs in: 14:07 UTC is 19:37.
        self.assertRegex(by_name["a.txt"], r"^-rw-r--r-- 1 ftp ftp 5 Mar 05 19:37 a\.txt$")
        self.assertRegex(by_name["docs"], r"^drwxr-xr-x 1 ftp ftp \d+ \w{3} \d\d \d\d:\d\d docs$")
        self.assertEqual(control.command("LIST"), "425 Can't open data connection", "one transfer per connection")

        data = control.epsv_data()
        self.assertEqual(control.command("MLSD"), "150 Opening data connection")
        facts = read_all(data).decode()
        self.assertEqual(control.line(), "226 Transfer complete.")
        self.assertIn("type=file;modify=20240305140709;size=5; a.txt\r\n", facts)
        self.assertRegex(facts, r"type=dir;modify=\d{14};size=\d+; docs\r\n")

        # NLST gives bare names, the same entries in the same order as LIST.
        data = control.epsv_data()
        self.assertEqual(control.command("LIST"), "150 Opening data connection")
        long_names = [line.split(" ", 8)[8] for line in read_all(data).decode().split("\r\n")[:-1]]
        self.assertEqual(control.line(), "226 Transfer complete")
        data = control.epsv_data()
        self.assertEqual(control.command("NLST"), "150 Opening data connection")
        self.assertEqual(read_all(data).decode(), "".join(name + "\r\n" for name in long_names))
        self.assertEqual(control.line(), "226 Transfer complete")
        data = control.epsv_data()
        self.assertEqual(control.command("NLST docs"), "150 Opening data connection")
        self.assertEqual(read_all(data), b"readme.txt\r\n")
        self.assertEqual(control.line(), "226 Transfer complete")

        data = control.epsv_data()
        self.assertEqual(control.command("MLSD empty"), "150 Opening data connection")
        self.assertEqual(read_all(data), b"")
        self.assertEqual(control.line(), "226 Transfer complete.")

        # Options before the path are skipped; a file lists as itself.
        readme = r"-rw-r--r-- 1 ftp ftp 7 \w{3} \d\d \d\d:\d\d readme\.txt\r\n"
        for command, listing in [("LIST -a", r"(.*\r\n)*.* docs\r\n(.*\r\n)*"),
                                 ("LIST -la", r"(.*\r\n)*.* a\.txt\r\n(.*\r\n)*"),
                                 ("LIST -al docs", readme),
                                 ("LIST -a -l docs", readme),
                                 ("LIST docs/readme.txt", readme),
                                 ("LIST -la docs/readme.txt", readme),
                                 ("NLST -a docs", r"readme\.txt\r\n"),
                                 ("NLST docs/readme.txt", r"readme\.txt\r\n"),
                                 ("MLSD -a docs", r"type=file;modify=\d{14};size=7; readme\.txt\r\n"),
                                 ("LIST -", r"(.*\r\n)*.* docs\r\n(.*\r\n)*"),
                                 ("LIST --", r"(.*\r\n)*.* docs\r\n(.*\r\n)*"),
                                 ("LIST " + "-x " * 300 + "docs", readme)]:
            with self.subTest(command=command[:40]):
                data = control.epsv_data()
                self.assertEqual(control.command(command), "150 Opening data connection")
                self.assertRegex(read_all(data).decode(), "^" + listing + "$")
                self.assertEqual(control.line(), "226 Transfer complete." if command.startswith("MLSD")
                                 else "226 Transfer complete")

        # A folder that cannot be listed is refused instead of the 150, the prepared data
        # connection is closed, and a fresh one works.
        for command, failure in [("LIST missing", "550 Failed to list directory"),
                                 ("LIST -la missing", "550 Failed to list directory"),
                                 ("NLST missing", "550 Failed to list directory"),
                                 ("NLST /Shared2", "550 Failed to list directory"),
                                 ("LIST ../../..", None),
                                 ("MLSD a.txt", "550 Failed to list directory: Not a directory: a.txt"),
                                 ("MLSD missing", "550 Failed to list directory: Directory not found: missing"),
                                 ("MLSD /Shared2", re.compile(r"^550 Failed to list directory: Access denied"))]:
            with self.subTest(command=command):
                for opener in (control.epsv_data, lambda: control.pasv_data()[0]):
                    data = opener()
                    reply = control.command(command)
                    if failure is None:  # ".." stops at the root, which lists fine
                        self.assertEqual(reply, "150 Opening data connection")
                        read_all(data)
                        self.assertEqual(control.line(), "226 Transfer complete")
                        continue
                    if isinstance(failure, re.Pattern):
                        self.assertRegex(reply, failure)
                    else:
                        self.assertEqual(reply, failure)
                        self.assertNotIn(self.folder.path, reply, "replies never name the local folder")
                    data.settimeout(5)
                    try:  # closed: an end of stream, or a reset when it was never accepted
                        self.assertEqual(read_all(data), b"", "nothing is sent on a refused listing")
                    except ConnectionResetError:
                        pass
                    self.assertEqual(control.command("LIST docs"), "425 Can't open data connection")
                data = control.epsv_data()
                self.assertEqual(control.command("NLST"), "150 Opening data connection")
                self.assertIn(b"a.txt\r\n", read_all(data))
                self.assertEqual(control.line(), "226 Transfer complete")

        # A folder literally named like an option is reached as ./-x.
        os.makedirs(os.path.join(self.folder.path, "-x"), exist_ok=True)
        self.addCleanup(os.rmdir, os.path.join(self.folder.path, "-x"))
        self.folder.write("-x/inner.txt", b"in")
        self.addCleanup(os.remove, os.path.join(self.folder.path, "-x", "inner.txt"))
        data = control.epsv_data()
        self.assertEqual(control.command("NLST ./-x"), "150 Opening data connection")
        self.assertEqual(read_all(data), b"inner.txt\r\n")
        self.assertEqual(control.line(), "226 Transfer complete")

        self.assertEqual(control.command("CWD /"), "250 Directory changed to \\")
        data = control.epsv_data()
        self.assertEqual(control.command("LIST"), "150 Opening data connection")
        self.assertRegex(read_all(data).decode(), r"^drwx------ 1 ftp ftp \d+ \w{3} \d\d \d\d:\d\d Shared\r\n$"
                         if os.stat(self.folder.path).st_mode & 0o077 == 0 else r"^d[rwx-]{9} 1 ftp ftp .* Shared\r\n$")
        self.assertEqual(control.line(), "226 Transfer complete")
        data = control.epsv_data()
        self.assertEqual(control.command("NLST"), "150 Opening data connection")
        self.assertEqual(read_all(data), b"Shared\r\n")
        self.assertEqual(control.line(), "226 Transfer complete")

    def test_retr_and_stor(self):
        control = self.connect()
        data, reply = control.pasv_data()
        # The control connection reached 127.0.0.1, so that is the address PASV names.
        self.assertRegex(reply, r"^227 Entering Passive Mode \(127,0,0,1,\d+,\d+\)$")
        self.assertEqual(control.command("RETR a.txt"), "150 Opening data connection")
        self.assertEqual(read_all(data), b"hello")
        self.assertEqual(control.line(), "226 Transfer complete")

        for path, expected in [("docs", "550 File not found docs"),
                               ("missing.bin", "550 File not found missing.bin"),
                               ("../Shared2/secret.txt", "550 File not found ../Shared2/secret.txt"),
                               ("/", "550 File not found /")]:
            with self.subTest(path=path):
                # Refused instead of the 150, the prepared data connection closed.
                data = control.epsv_data()
                self.assertEqual(control.command("RETR " + path), expected)
                self.assertEqual(read_all(data), b"")

        for path, content in [("new/sub/dir/up.bin", os.urandom(300000)), ("a.txt", b"replaced")]:
            data = control.epsv_data()
            self.assertEqual(control.command("STOR " + path), "150 Opening data connection")
            data.sendall(content)
            data.close()
            self.assertEqual(control.line(), "226 Transfer complete")
            with open(os.path.join(self.folder.path, path), "rb") as f:
                self.assertEqual(f.read(), content)
        self.folder.write("a.txt", b"hello")

        data = control.epsv_data()
        self.assertEqual(control.command("STOR /"),
                         "550 Error creating file or directory: Access denied: Path is outside the allowed directories")
        self.assertEqual(read_all(data), b"")
        data = control.epsv_data()
        self.assertRegex(control.command("STOR ../Shared2/evil.txt"), r"^550 Error creating file or directory: ")
        data.close()
        self.assertFalse(os.path.exists(os.path.join(self.folder.parent, "Shared2", "evil.txt")))

    def test_abort_of_a_running_retr(self):
        big = self.folder.write("big.bin", os.urandom(64 << 20))
        self.addCleanup(os.remove, big)
        control = self.connect()
        data = control.epsv_data()
        data.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.assertEqual(control.command("RETR big.bin"), "150 Opening data connection")
        data.recv(1000)  # the transfer is under way, held back by this slow reader
        self.assertEqual(control.command("ABOR"), "426 Transfer aborted")
        self.assertEqual(control.command("NOOP"), "200 NOOP command successful", "no 226 after an abort")
        data.close()
        self.assertEqual(control.command("RETR a.txt"), "425 Can't open data connection")

    def test_active_mode(self):
        control = self.connect()
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        self.assertEqual(control.command(f"PORT 127,0,0,1,{port // 256},{port % 256}"),
                         "200 Active mode connection established")
        data, _ = listener.accept()
        self.assertEqual(control.command("RETR a.txt"), "150 Opening data connection")
        self.assertEqual(read_all(data), b"hello")
        self.assertEqual(control.line(), "226 Transfer complete")
        for argument in [f"192,0,2,1,{port // 256},{port % 256}", f"10,0,0,1,{port // 256},{port % 256}",
                         "127,0,0,1,1", "127,0,0,1,x,1", "127,0,0,1,300,1", ""]:
            with self.subTest(argument=argument):
                self.assertEqual(control.command("PORT " + argument), "425 Can't enter active mode")
        listener.close()

    def test_passive_listener_rules(self):
        control = self.connect()
        # A new EPSV closes the listener of the one before.
        first = int(re.search(r"\|(\d+)\|", control.command("EPSV")).group(1))
        second = control.epsv_data()
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", first), timeout=5)
        self.assertEqual(control.command("RETR a.txt"), "150 Opening data connection")
        self.assertEqual(read_all(second), b"hello")
        self.assertEqual(control.line(), "226 Transfer complete")
        # EPSV, then the command at once, then the connection: the command waits for it.
        port = int(re.search(r"\|(\d+)\|", control.command("EPSV")).group(1))
        control.send("RETR a.txt")
        time.sleep(0.2)
        late = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.assertEqual(control.line(), "150 Opening data connection")
        self.assertEqual(read_all(late), b"hello")
        self.assertEqual(control.line(), "226 Transfer complete")

    def test_passive_wait_expires(self):
        # This server waits 1.5 s for a passive connection (30 s in the program).
        control = self.connect()
        reply = control.command("PASV")
        numbers = [int(n) for n in re.search(r"\(([\d,]+)\)", reply).group(1).split(",")]
        time.sleep(2)
        self.assertEqual(control.command("LIST"), "425 Can't open data connection")
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", numbers[4] * 256 + numbers[5]), timeout=5).recv(1)
        self.assertEqual(control.command("NOOP"), "200 NOOP command successful")
        self.assertTrue(self.server.alive())


class SharedFolderIsNeverRemoved(unittest.TestCase):
    """RMD of the shared folder, however it is named, and of anything holding files, removes
    nothing: with anonymous access on, anyone on the network could otherwise wipe the share."""

    def check(self, folder, populate):
        if populate:
            folder.write("keep.txt", b"precious")
            folder.write("sub/inner.txt", b"also precious")
        server = FtpServerProcess(folder.path)
        self.addCleanup(server.stop)
        control = Control(server.port)
        self.addCleanup(control.close)
        control.login()
        refused = "550 Failed to delete directory Access denied: Path is outside the allowed directories"
        for command in ["RMD \\Shared", "RMD /Shared", "RMD .", "RMD ../Shared", "XRMD \\Shared\\", "RMD /"]:
            with self.subTest(command=command, populated=populate):
                self.assertEqual(control.command(command), refused)
        self.assertTrue(os.path.isdir(folder.path))
        if populate:
            self.assertEqual(control.command("RMD sub"), "550 Failed to delete directory Directory not empty: sub")
            with open(os.path.join(folder.path, "keep.txt"), "rb") as f:
                self.assertEqual(f.read(), b"precious")
            self.assertTrue(os.path.isfile(os.path.join(folder.path, "sub", "inner.txt")))
        self.assertEqual(control.command("CWD /"), "250 Directory changed to \\")
        self.assertEqual(control.command("RMD Shared"), refused)
        self.assertTrue(os.path.isdir(folder.path))

    def test_shared_folder_with_files(self):
        folder = SharedFolder()
        self.addCleanup(folder.remove)
        self.check(folder, True)

    def test_empty_shared_folder(self):
        folder = SharedFolder()
        self.addCleanup(folder.remove)
        self.check(folder, False)


class StartAndAnonymous(unittest.TestCase):
    def test_starting_directory_missing_and_anonymous_logins(self):
        folder = SharedFolder()
        self.addCleanup(folder.remove)
        server = FtpServerProcess(folder.path, args=["--anonymous"])
        self.addCleanup(server.stop)
        for user, password in [("anonymous", "me@example.com"), ("ftp", ""), ("user", "Ab3x")]:
            with self.subTest(user=user):
                control = Control(server.port)
                self.assertEqual(control.line(), "220 Welcome to the FTP server")
                control.command("USER " + user)
                self.assertEqual(control.command("PASS " + password), "230 User logged in, proceed")
                control.close()
        control = Control(server.port)
        control.line()
        control.command("USER user")
        self.assertEqual(control.command("PASS wrong"), "530 Not logged in")
        control.close()

        os.rmdir(folder.path)
        control = Control(server.port)
        self.assertEqual(control.line(), "220 Welcome to the FTP server")
        self.assertEqual(control.line(), "550 Failed to set starting directory")
        control.command("USER user")
        control.command("PASS Ab3x")
        self.assertEqual(control.command("PWD"), '257 "\\" is current directory')
        control.close()

    def test_anonymous_is_refused_unless_enabled(self):
        folder = SharedFolder()
        self.addCleanup(folder.remove)
        server = FtpServerProcess(folder.path)
        self.addCleanup(server.stop)
        control = Control(server.port)
        control.line()
        control.command("USER anonymous")
        self.assertEqual(control.command("PASS x"), "530 Not logged in")
        control.close()

    def test_port_in_use_fails_the_start(self):
        blocker = socket.socket()
        blocker.bind(("0.0.0.0", 0))
        blocker.listen()
        folder = SharedFolder()
        self.addCleanup(folder.remove)
        with self.assertRaisesRegex(AssertionError, "start failed: Address already in use"):
            FtpServerProcess(folder.path, args=["--port", str(blocker.getsockname()[1])])
        blocker.close()


if __name__ == "__main__":
    unittest.main()
