"""The real program's FTP side leaves the folder where HTTP uploads wait alone: an FTP client cannot
read, rewrite, remove or even enter an unfinished upload's record, so it cannot redirect where the
upload lands."""
import base64
import ftplib
import http.client
import io
import os
import shutil
import tempfile
import unittest

from harness import PASSWORD, Program, basic, tree_digest

AUTH = basic("user", PASSWORD)
WORKSPACE = ".tessaline-uploads"


def request(port, method, path, body=None, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        connection.request(method, path, body=body, headers={"Authorization": AUTH, "Tus-Resumable": "1.0.0",
                                                             **(headers or {})})
        response = connection.getresponse()
        return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
    finally:
        connection.close()


class FtpLeavesUnfinishedUploadsAlone(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="tessaline-workspace-")
        self.addCleanup(shutil.rmtree, self.base, ignore_errors=True)
        self.shared = os.path.join(self.base, "share")
        os.makedirs(self.shared)
        self.program = Program(self.shared, "--allow-uploads")
        self.addCleanup(self.program.stop)
        self.program.wait_started()
        self.program.wait_ftp_ready()

    def test_an_upload_record_cannot_be_reached_over_ftp(self):
        meta = ",".join(f"{key} {base64.b64encode(value.encode()).decode()}"
                        for key, value in {"filename": "report.txt"}.items())
        status, headers, _ = request(self.program.port, "POST", "/api/upload",
                                     headers={"Upload-Length": "6", "Upload-Metadata": meta})
        self.assertEqual(status, 201)
        location = headers["location"]
        workspace = os.path.join(self.shared, WORKSPACE)
        records = [name for name in os.listdir(workspace) if name.endswith(".info")]
        self.assertEqual(len(records), 1, os.listdir(workspace))
        record = f"{WORKSPACE}/{records[0]}"
        before = tree_digest(workspace)

        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.program.ftp_port, timeout=10)
        self.addCleanup(ftp.close)
        ftp.login("user", PASSWORD)
        ftp.cwd("/share")
        rewritten = b'{"filename":"../ESC1.txt","folder":""}'
        attempts = [
            ("CWD", lambda: ftp.cwd(WORKSPACE)),
            ("LIST", lambda: ftp.retrlines("LIST " + WORKSPACE, lambda line: None)),
            ("RETR", lambda: ftp.retrbinary("RETR " + record, lambda chunk: None)),
            ("STOR", lambda: ftp.storbinary("STOR " + record, io.BytesIO(rewritten))),
            ("STOR new", lambda: ftp.storbinary(f"STOR {WORKSPACE}/other.info", io.BytesIO(rewritten))),
            ("STOR other case", lambda: ftp.storbinary("STOR " + record.upper(), io.BytesIO(rewritten))),
            ("MKD", lambda: ftp.mkd(f"{WORKSPACE}/made")),
            ("DELE", lambda: ftp.delete(record)),
            ("RMD", lambda: ftp.rmd(WORKSPACE)),
            ("SIZE", lambda: ftp.size(record)),
        ]
        for name, attempt in attempts:
            with self.subTest(command=name):
                with self.assertRaisesRegex(ftplib.error_perm, r"^550 "):
                    attempt()
        self.assertEqual(ftp.pwd(), "\\share")
        self.assertNotIn(WORKSPACE, ftp.nlst())
        ftp.quit()
        self.assertEqual(tree_digest(workspace), before, "the workspace is as the upload left it")

        # The upload finishes where its client asked, and nothing lands above the share.
        status, _, _ = request(self.program.port, "PATCH", location, b"hello\n",
                               {"Content-Type": "application/offset+octet-stream", "Upload-Offset": "0"})
        self.assertEqual(status, 204)
        with open(os.path.join(self.shared, "report.txt"), "rb") as f:
            self.assertEqual(f.read(), b"hello\n")
        self.assertFalse(os.path.exists(os.path.join(self.base, "ESC1.txt")))
        self.assertEqual(os.listdir(self.base), ["share"])


if __name__ == "__main__":
    unittest.main()
