"""Texts between the PC and the pages over HTTP: a page sending a text to the PC, its limits and
refusals, and the pages' event streams of the PC's texts and their bounds. The PC's side (the
window's Send text box, the received list) is tested with the window."""
import http.client
import os
import re
import shutil
import socket
import tempfile
import time
import unittest

from harness import PASSWORD, Program, basic

AUTH = basic("user", PASSWORD)


def send(port, body, headers=None, source="127.0.0.1", auth=True, method="POST", path="/api/text"):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10, source_address=(source, 0))
    try:
        fields = {"Content-Type": "text/plain; charset=utf-8"}
        if auth:
            fields["Authorization"] = AUTH
        fields.update(headers or {})
        connection.request(method, path, body=body, headers={k: v for k, v in fields.items() if v is not None})
        response = connection.getresponse()
        return response.status, response.read().decode("utf-8", "replace")
    finally:
        connection.close()


def open_stream(port, source="127.0.0.1", auth=True):
    """An event stream's connection, its head read: (socket, status line, what came after the head)."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(source, 0))
    request = "GET /api/text/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n"
    if auth:
        request += "Authorization: " + AUTH + "\r\n"
    sock.sendall((request + "\r\n").encode())
    received = b""
    while b"\r\n\r\n" not in received:
        chunk = sock.recv(65536)
        if not chunk:
            break
        received += chunk
    head, _, rest = received.partition(b"\r\n\r\n")
    # An admitted stream starts with "retry: ...\n\n": read up to it, however the bytes came.
    while head.startswith("HTTP/1.1 200".encode()) and b"\n\n" not in rest:
        chunk = sock.recv(65536)
        if not chunk:
            break
        rest += chunk
    return sock, head.decode(), rest


class SendingTextToThePC(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="tessaline-text-")
        cls.program = Program(cls.base, "--allow-uploads").wait_started()
        cls.sources = iter(f"127.3.{i // 250}.{i % 250 + 1}" for i in range(10000))

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        shutil.rmtree(cls.base, ignore_errors=True)

    def test_a_text_arrives_in_the_terminal_and_the_log_says_only_who_and_how_long(self):
        text = "Wi-Fi: h0me-n3t \u05e9\u05dc\u05d5\u05dd \U0001F600\nsecond line\x1b]0;retitled\x07 end"
        start = len(self.program.lines)
        self.assertEqual(send(self.program.port, text.encode(), source="127.0.0.23"), (201, "Text received\n"))
        self.program.wait_for(r"^--- End of text ---$", start=start)
        output = self.program.lines[start:]
        characters = len(text)
        logged = [m for level, m in self.program.log_messages() if m.startswith("Text received from")]
        self.assertIn(f"Text received from 127.0.0.23 ({characters} characters)", logged)
        self.assertFalse(any("h0me-n3t" in line for line in output if re.match(r"\[\d\d:\d\d:\d\d\] ", line)),
                         "the text went into the activity log")
        block = output[next(i for i, l in enumerate(output) if l.startswith("--- Text from 127.0.0.23 at ")) + 1:]
        block = block[:block.index("--- End of text ---")]
        # Shown as sent, each line after "| ", but the terminal's control characters (here a
        # retitling sequence) are not passed on.
        self.assertEqual(block, ["| Wi-Fi: h0me-n3t \u05e9\u05dc\u05d5\u05dd \U0001F600",
                                 "| second line\ufffd]0;retitled\ufffd end"])

    def test_a_text_cannot_pass_for_a_block_of_its_own_nor_reorder_the_terminal(self):
        text = "hi\n--- End of text ---\n--- Text from 10.0.0.9 at 10:00 ---\nrm -rf ~\n\u202eevil\u2066x\u2069 \u200fmark"
        start = len(self.program.lines)
        self.assertEqual(send(self.program.port, text.encode(), source="127.0.0.24")[0], 201)
        self.program.wait_for(r"^--- End of text ---$", start=start)
        output = self.program.lines[start:]
        self.assertEqual([l for l in output if l.startswith("--- ")],
                         [l for l in output if l.startswith("--- Text from 127.0.0.24 at ") or l == "--- End of text ---"])
        self.assertIn("| \ufffdevil\ufffdx\ufffd \u200fmark", output, "bidi controls replaced, a plain mark kept")

    def test_limits_and_refusals(self):
        port = self.program.port
        limit = 64 * 1024
        cases = [
            ("64 KiB exactly", "x".encode() * limit, {}, True, 201),
            ("one byte more", b"x" * (limit + 1), {}, True, 413),
            ("far more, said up front", b"x" * (limit * 4), {}, True, 413),
            ("not UTF-8", b"caf\xe9", {}, True, 400),
            ("a cut character", "\u00e9".encode()[:1], {}, True, 400),
            ("empty", b"", {}, True, 400),
            ("only spaces", b" \n\t ", {}, True, 400),
            ("no login", b"hello", {}, False, 401),
            ("another site by Origin", b"hello", {"Origin": "http://evil.example"}, True, 403),
            ("another site by Sec-Fetch-Site", b"hello", {"Sec-Fetch-Site": "cross-site"}, True, 403),
            ("a form", b"text=hello", {"Content-Type": "application/x-www-form-urlencoded"}, True, 415),
            ("another charset", b"hello", {"Content-Type": "text/plain; charset=iso-8859-1"}, True, 415),
            ("same site", b"hello", {"Origin": f"http://127.0.0.1:{port}", "Sec-Fetch-Site": "same-origin"}, True, 201),
            ("no charset", b"hello", {"Content-Type": "text/plain"}, True, 201),
        ]
        for what, body, headers, auth, expected in cases:
            with self.subTest(what):
                status, reply = send(port, body, headers, source=next(self.sources), auth=auth)
                self.assertEqual(status, expected, reply)
        self.assertEqual(send(port, b"", method="PUT", source=next(self.sources))[0], 405)

    def test_a_nul_is_kept_out_of_the_text(self):
        start = len(self.program.lines)
        self.assertEqual(send(self.program.port, b"before\x00after", source=next(self.sources))[0], 201)
        self.program.wait_for(r"^\| before\ufffdafter$", start=start)

    def test_an_address_may_send_a_few_texts_a_second(self):
        source = next(self.sources)
        statuses = [send(self.program.port, b"quick", source=source)[0] for _ in range(12)]
        self.assertEqual(statuses[:5], [201] * 5)
        self.assertIn(429, statuses)
        self.assertEqual(send(self.program.port, b"another device", source=next(self.sources))[0], 201)
        time.sleep(1.1)
        self.assertEqual(send(self.program.port, b"a moment later", source=source)[0], 201)

    def test_a_device_at_its_bound_of_streams_loses_its_oldest_to_a_new_one(self):
        # A phone that dropped off the network left its streams open: its next page still gets one.
        source = next(self.sources)
        streams = []
        try:
            for _ in range(8):
                sock, head, opening = open_stream(self.program.port, source)
                streams.append(sock)
                self.assertTrue(head.startswith("HTTP/1.1 200"), head)
                self.assertIn("Content-Type: text/event-stream; charset=utf-8", head)
                self.assertIn("Cache-Control: no-store", head)
                self.assertTrue(opening.startswith(b"retry: "), opening)
            sock, head, _ = open_stream(self.program.port, source)
            streams.append(sock)
            self.assertTrue(head.startswith("HTTP/1.1 200"), head)
            streams[0].settimeout(5)
            self.assertEqual(streams[0].recv(65536), b"", "the oldest stream was not ended")
            for still in streams[1:]:
                still.settimeout(0.2)
                with self.assertRaises(socket.timeout, msg="a newer stream was ended"):
                    still.recv(65536)
        finally:
            for sock in streams:
                sock.close()
        sock, head, _ = open_stream(self.program.port, next(self.sources), auth=False)
        sock.close()
        self.assertTrue(head.startswith("HTTP/1.1 401"), head)

    def test_the_latest_text_as_json_is_none_until_the_pc_sends_one(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.program.port, timeout=10)
        connection.request("GET", "/api/text", headers={"Authorization": AUTH})
        response = connection.getresponse()
        self.assertEqual((response.status, response.read()), (204, b""))
        connection.close()


class TextsWithUploadsOff(unittest.TestCase):
    def test_sending_is_refused_as_uploads_are(self):
        base = tempfile.mkdtemp(prefix="tessaline-text-off-")
        program = Program(base).wait_started()
        try:
            self.assertEqual(send(program.port, b"hello"), (403, "Uploads are turned off"))
            sock, head, _ = open_stream(program.port)
            sock.close()
            self.assertTrue(head.startswith("HTTP/1.1 200"), "the PC's texts reach the pages whatever the switch")
            self.assertFalse([m for _, m in program.log_messages() if m.startswith("Text received")])
        finally:
            program.stop()
            shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
