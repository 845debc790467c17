"""The headless program as a user runs it: its log, its settings, its signals and its failures."""
import datetime
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from harness import BINARY, Program, basic, free_port
from test_http_routes import request


class HeadlessProgram(unittest.TestCase):
    def setUp(self):
        self.shared = tempfile.mkdtemp(prefix="tessaline-shared-")
        with open(os.path.join(self.shared, "f.txt"), "w") as f:
            f.write("f")

    def tearDown(self):
        shutil.rmtree(self.shared, ignore_errors=True)

    def test_start_and_stop_write_the_log_in_order_and_exit_cleanly(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                program = Program(self.shared).wait_started()
                address = program.wait_for(r"HTTP Server started on ([\d.]+):").group(1)
                program.wait_ftp_ready()
                # Whether the servers were announced on the network is told when the responder
                # answers, among the FTP worker's lines: once, after the HTTP server started.
                program.wait_for(r"\] info Not announced on the local network: ")
                messages = program.log_messages()
                announcement = [i for i, (_, m) in enumerate(messages) if m.startswith("Not announced on the local")]
                self.assertEqual(len(announcement), 1, messages)
                self.assertGreater(announcement[0], 3)
                del messages[announcement[0]]
                self.assertEqual(messages, [
                    ("info", "Stopping servers..."),
                    ("success", "Servers stopped successfully"),
                    ("info", "Starting servers..."),
                    ("success", f"HTTP Server started on {address}:{program.port}"),
                    ("success", f"Server started on port {program.ftp_port}"),
                    ("info", "FTP Server is ready for connections"),
                    ("info", f"Shared directory: {self.shared}"),
                    ("info", "Username: user"),
                ])
                self.assertNotEqual(address, "127.0.0.1")
                program.wait_for(rf"^HTTP link: http://{re.escape(address)}:{program.port}$")
                start = len(program.lines)
                self.assertEqual(program.stop(sig), 0)
                self.assertEqual(program.log_messages()[-5:], [
                    ("info", "Stopping servers..."),
                    ("info", "Server stopped"),
                    ("info", "All connections closed"),
                    ("info", "FTP worker event port closed"),
                    ("success", "Servers stopped successfully"),
                ])
                self.assertGreater(len(program.lines), start)

    def test_log_clock_is_local_time(self):
        # TZ=IST-5:30 for the program and this test: a UTC clock would be 5:30 off.
        self.assertEqual(os.environ.get("TZ"), "IST-5:30")
        with Program(self.shared) as program:
            line = program.wait_for(r"^\[(\d\d):(\d\d):(\d\d)\] success HTTP Server started")
            now = datetime.datetime.now()
            stamp = now.replace(hour=int(line.group(1)), minute=int(line.group(2)), second=int(line.group(3)))
            drift = abs((now - stamp).total_seconds())
            self.assertLess(min(drift, 86400 - drift), 30)

    def test_first_launch_writes_a_random_password_that_later_launches_reuse(self):
        program = Program(self.shared, password=None).wait_started()
        settings = os.path.join(program.home, ".config", "tessaline", "settings.json")
        with open(settings) as f:
            password = re.search(r'"defaultPassword":"([A-Za-z0-9]{4})"', f.read()).group(1)
        self.assertEqual(os.stat(settings).st_mode & 0o777, 0o600)
        self.assertEqual(request(program.port, "/files/f.txt", [("Authorization", basic("user", password))])[0::2],
                         (200, b"f"))
        self.assertEqual(request(program.port, "/files/f.txt", [("Authorization", basic("user", "x"))])[0], 401)
        self.assertNotIn(password, "\n".join(program.lines))
        program.process.send_signal(signal.SIGTERM)
        program.process.wait(10)
        # Same HOME again: the saved password still admits.
        again = subprocess.Popen([BINARY, "--headless", "--http-port", "0", "--ftp-port", str(free_port()), self.shared],
                                 stdout=subprocess.PIPE, text=True,
                                 env={**os.environ, "HOME": program.home, "XDG_RUNTIME_DIR": program.runtime,
                                      "XDG_CONFIG_HOME": os.path.join(program.home, ".config")})
        try:
            port = None
            for line in again.stdout:
                found = re.search(r"HTTP Server started on [\d.]+:(\d+)", line)
                if found:
                    port = int(found.group(1))
                    break
            self.assertEqual(request(port, "/files/f.txt", [("Authorization", basic("user", password))])[0], 200)
        finally:
            again.terminate()
            again.wait(10)
            shutil.rmtree(program.home, ignore_errors=True)

    def test_user_option_and_password_from_the_environment(self):
        with Program(self.shared, "--user", "caf\u00e9", password="p:w@d") as program:
            self.assertEqual(request(program.port, "/files/f.txt", [("Authorization", basic("caf\u00e9", "p:w@d"))])[0::2],
                             (200, b"f"))
            self.assertEqual(request(program.port, "/files/f.txt", [("Authorization", basic("user", "p:w@d"))])[0], 401)
            self.assertNotIn("p:w@d", "\n".join(program.lines))

    def test_a_start_that_cannot_listen_ends_the_program_with_code_1(self):
        # A script or a service manager learns it from the exit code; the reason is printed as ever.
        blocker = socket.socket()
        blocker.bind(("0.0.0.0", 0))
        blocker.listen()
        taken = blocker.getsockname()[1]
        cases = [
            ("HTTP port taken", ["--http-port", str(taken), "--ftp-port", str(free_port())],
             r"error Server start failed: Address already in use$"),
            ("FTP port taken", ["--http-port", "0", "--ftp-port", str(taken)],
             rf"error FTP Server error: Address already in use \(port {taken}\)$"),
            ("unknown interface", ["--http-port", "0", "--ftp-port", str(free_port()), "--interface", "no-such-card0"],
             r"error Server start failed: No usable network interface of this PC is named no-such-card0"),
            ("unknown address", ["--http-port", "0", "--ftp-port", str(free_port()), "--address", "203.0.113.99"],
             r"error Server start failed: .*203\.0\.113\.99"),
        ]
        try:
            for name, args, reason in cases:
                with self.subTest(name):
                    home = tempfile.mkdtemp()
                    self.addCleanup(shutil.rmtree, home, True)
                    os.mkdir(os.path.join(home, "runtime"), 0o700)
                    process = subprocess.Popen([BINARY, "--headless", *args, self.shared], stdout=subprocess.PIPE, text=True,
                                               env={**os.environ, "HOME": home, "TESSALINE_PASSWORD": "x",
                                                    "XDG_RUNTIME_DIR": os.path.join(home, "runtime")})
                    try:
                        output, _ = process.communicate(timeout=30)
                    except subprocess.TimeoutExpired:
                        process.kill()
                        output, _ = process.communicate()
                    if "Could not determine local IP address" in output:
                        self.skipTest("no LAN IPv4 address on this machine")
                    self.assertEqual(process.returncode, 1, output)
                    self.assertRegex(output, re.compile(reason, re.M))
        finally:
            blocker.close()

    def test_bad_command_lines_are_refused_with_usage(self):
        for args in (["--http-port", "70000"], ["--http-port"], ["--password", "x"], ["--bogus"], ["a", "b"],
                     ["--address", "wlan0"], ["--address", "2001:db8::1"], ["--address", "192.168.1.300"],
                     ["--address", "192.168.1.20:8080"], ["--address", "192.168.001.010"], ["--address", "10.1"],
                     ["--interface"], ["--address", "192.168.1.20", "--interface", "eth0"]):
            with self.subTest(args=args):
                result = subprocess.run([BINARY, "--headless", *args], capture_output=True, text=True, timeout=10)
                self.assertEqual(result.returncode, 2)
                self.assertIn("Usage: tessaline", result.stderr)
        result = subprocess.run([BINARY, "--help"], capture_output=True, text=True, timeout=10)
        self.assertEqual((result.returncode, result.stdout.startswith("Usage: tessaline")), (0, True))
        self.assertIn("  --allow-changes let the page and HTTP clients rename, move and delete (off unless given)\n",
                      result.stdout)
        result = subprocess.run([BINARY, "--version"], capture_output=True, text=True, timeout=10)
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r"^tessaline \d+\.\d+\.\d+\n$")


if __name__ == "__main__":
    unittest.main()
