"""The real program with its window on an X server (the test runs under xvfb-run): it shares the
folder from its command line after the first frame, takes folders from later launches, and ends
with exit code 0 when its window is closed or it gets SIGTERM."""
import http.client
import os
import signal
import socket
import threading
import tempfile
import time
import unittest
import urllib.request

from harness import BINARY, PASSWORD, READY_WITHIN, Program, basic
from x11_windows import Display


def fetch(port, path="/", auth=True):
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}")
    if auth:
        request.add_header("Authorization", basic("user", PASSWORD))
    with urllib.request.urlopen(request, timeout=10) as reply:
        return reply.status, reply.read()


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display (run under xvfb-run)")
class WindowProgram(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tessaline-window-")
        with open(os.path.join(self.folder, "hello.txt"), "w") as f:
            f.write("hello from the window test\n")

    def wait_for_window(self, program, display):
        deadline = time.monotonic() + READY_WITHIN
        while time.monotonic() < deadline:
            windows = display.windows_titled("FTP Server")
            if windows:
                return windows
            self.assertIsNone(program.process.poll(), "the program ended:\n" + "\n".join(program.lines))
            time.sleep(0.1)
        self.fail("no window titled 'FTP Server' appeared")

    def test_shares_the_folder_and_ends_when_the_window_is_closed(self):
        display = Display()
        self.addCleanup(display.close)
        program = Program(self.folder, window=True).wait_started()
        try:
            windows = self.wait_for_window(program, display)
            # A window, not the terminal view: no terminal links or QR codes are printed.
            self.assertFalse(any(line.startswith("HTTP link:") for line in program.lines))
            program.wait_ftp_ready()
            # The folder from the command line is shared once, after the first frame.
            starts = [m for _, m in program.log_messages() if m == "Starting servers..."]
            self.assertEqual(len(starts), 1, "\n".join(program.lines))
            status, page = fetch(program.port)
            self.assertEqual(status, 200)
            self.assertIn(b"<html", page.lower())
            status, listing = fetch(program.port, "/api/list")
            self.assertIn(b"hello.txt", listing)

            closed_at = len(program.lines)
            for window in windows:
                display.request_close(window)
            code = program.process.wait(20)
        finally:
            if program.process.poll() is None:
                program.stop()
        self.assertEqual(code, 0, "\n".join(program.lines))
        after_close = "\n".join(program.lines[closed_at:])
        self.assertIn("] info Stopping servers...", after_close)
        self.assertEqual(program.log_messages()[-1], ("success", "Servers stopped successfully"), after_close)

    def test_closing_the_window_while_texts_arrive_and_pages_wait_for_them(self):
        display = Display()
        self.addCleanup(display.close)
        program = Program(self.folder, "--allow-uploads", window=True).wait_started()
        streams, stop = [], threading.Event()

        def send_texts():
            # A phone sending text after text (the rate limit answers 429 to most), until the program goes.
            while not stop.is_set():
                try:
                    connection = http.client.HTTPConnection("127.0.0.1", program.port, timeout=5)
                    connection.request("POST", "/api/text", body=b"arriving while the window closes",
                                       headers={"Authorization": basic("user", PASSWORD),
                                                "Content-Type": "text/plain; charset=utf-8"})
                    connection.getresponse().read()
                    connection.close()
                except OSError:
                    time.sleep(0.01)

        sender = threading.Thread(target=send_texts, daemon=True)
        try:
            windows = self.wait_for_window(program, display)
            program.wait_ftp_ready()
            for i in range(5):
                sock = socket.create_connection(("127.0.0.1", program.port), timeout=10,
                                                source_address=(f"127.5.0.{i + 1}", 0))
                sock.sendall(b"GET /api/text/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " +
                             basic("user", PASSWORD).encode() + b"\r\n\r\n")
                self.assertTrue(sock.recv(4096).startswith(b"HTTP/1.1 200"))
                streams.append(sock)
            sender.start()
            program.wait_for(r"\] info Text received from 127\.0\.0\.1 \(32 characters\)$")
            for window in windows:
                display.request_close(window)
            code = program.process.wait(20)
        finally:
            stop.set()
            if program.process.poll() is None:
                program.stop()
            for sock in streams:
                sock.close()
        self.assertEqual(code, 0, "\n".join(program.lines))
        self.assertEqual(program.log_messages()[-1], ("success", "Servers stopped successfully"))

    def test_a_later_launch_hands_its_folder_to_the_window(self):
        other = tempfile.mkdtemp(prefix="tessaline-window-other-")
        with open(os.path.join(other, "handed.txt"), "w") as f:
            f.write("handed over\n")
        program = Program(self.folder, window=True).wait_started()
        try:
            program.wait_ftp_ready()
            mark = len(program.lines)
            second = program.launch_again(other)
            self.assertEqual(second.returncode, 0, second.stdout + second.stderr)
            program.wait_for(r"info Shared directory: " + other.replace(".", r"\.") + "$", start=mark)
            found = program.wait_for(r"HTTP Server started on [\d.]+:(\d+)", start=mark)
            status, listing = fetch(int(found.group(1)), "/api/list")
            self.assertIn(b"handed.txt", listing)
            self.assertNotIn(b"hello.txt", listing)
        finally:
            code = program.stop(signal.SIGTERM)
        # SIGTERM closes the window like the user would.
        self.assertEqual(code, 0)
        self.assertEqual(program.log_messages()[-1], ("success", "Servers stopped successfully"))

    def test_headless_without_a_display_or_when_asked(self):
        for extra_args, env in [((), {"DISPLAY": "", "WAYLAND_DISPLAY": ""}), (("--headless",), {}),
                                ((), {"DISPLAY": ":31999", "WAYLAND_DISPLAY": ""})]:  # a display that is gone
            with self.subTest(args=extra_args, env=env):
                program = Program(self.folder, *extra_args, window=True, env=env).wait_started()
                try:
                    program.wait_for(r"^HTTP link: http://")
                finally:
                    self.assertEqual(program.stop(), 0)


if __name__ == "__main__":
    unittest.main()
