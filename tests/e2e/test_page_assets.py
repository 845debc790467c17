"""Where the page and its stylesheet come from: beside the program, the working folder, or the
copies built into the program."""
import os
import shutil
import tempfile
import unittest

from harness import BINARY, PASSWORD, Program, basic
from test_http_routes import read_asset, request

AUTH = [("Authorization", basic("user", PASSWORD))]


class AssetLookup(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="tessaline-assets-")
        self.bin = os.path.join(self.base, "bin")
        self.cwd = os.path.join(self.base, "elsewhere")
        self.shared = os.path.join(self.base, "shared")
        for d in (self.bin, self.cwd, self.shared):
            os.makedirs(d)
        self.binary = os.path.join(self.bin, "tessaline")
        shutil.copy2(BINARY, self.binary)

    def tearDown(self):
        shutil.rmtree(self.base, ignore_errors=True)

    def write(self, relative, content):
        path = os.path.join(self.base, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)

    def run_program(self):
        return Program(self.shared, binary=self.binary, cwd=self.cwd)

    def test_built_in_copies_serve_when_no_files_are_beside_the_program(self):
        page_path = os.path.join(self.bin, "lib", "assets", "server_file_manager.html")
        with self.run_program() as program:
            self.assertEqual(request(program.port, "/", AUTH)[0::2], (200, read_asset("lib/assets/server_file_manager.html")))
            program.wait_for("^Asset path: " + page_path + "$")
            program.wait_for("^File not found at path: " + page_path + "$")
            status, headers, body = request(program.port, "/server_file_manager.css", AUTH)
            self.assertEqual((status, body), (200, read_asset("assets/server_file_manager.css")))
            self.assertIn(("Content-Type", "text/css"), headers)
            # A folder where the page should be is not the page.
            os.makedirs(page_path)
            self.assertEqual(request(program.port, "/index.html", AUTH)[0::2],
                             (200, read_asset("lib/assets/server_file_manager.html")))

    def test_files_on_disk_win_working_folder_first_for_the_stylesheet(self):
        self.write("bin/lib/assets/server_file_manager.html", "<p>page on disk \u00e9</p>".encode())
        self.write("bin/assets/server_file_manager.css", b"/* beside the program */")
        with self.run_program() as program:
            self.assertEqual(request(program.port, "/", AUTH)[0::2], (200, "<p>page on disk \u00e9</p>".encode()))
            program.wait_for("^File exists at path$")
            self.assertEqual(request(program.port, "/server_file_manager.css", AUTH)[0::2],
                             (200, b"/* beside the program */"))
            self.write("elsewhere/assets/server_file_manager.css", b"/* in the working folder */")
            self.assertEqual(request(program.port, "/server_file_manager.css", AUTH)[0::2],
                             (200, b"/* in the working folder */"))
            # The page path is fixed at the first page request; removing the file falls back.
            os.remove(os.path.join(self.bin, "lib", "assets", "server_file_manager.html"))
            self.assertEqual(request(program.port, "/", AUTH)[0::2],
                             (200, read_asset("lib/assets/server_file_manager.html")))


if __name__ == "__main__":
    unittest.main()
