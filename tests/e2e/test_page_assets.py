"""The page and its stylesheet, byte for byte with their headers, from where the program finds them:
beside the program, the working folder, or the copies built into the program."""
import os
import re
import shutil
import tempfile
import unittest

from harness import BINARY, PASSWORD, Program, basic
from test_http_routes import ROOT, read_asset, request

AUTH = [("Authorization", basic("user", PASSWORD))]
PAGE_KEY = "lib/assets/server_file_manager.html"
STYLESHEET_KEY = "assets/server_file_manager.css"
MODULE_TYPE = "text/javascript; charset=utf-8"
# The page runs only its own modules, and nothing inline.
PAGE_HEADERS = [("Content-Security-Policy", "default-src 'self'; img-src 'self' blob: data:"),
                ("X-Content-Type-Options", "nosniff")]
MODULE_HEADERS = [("X-Content-Type-Options", "nosniff")]


def page_modules():
    """The page's script modules: (route, asset key)."""
    folder = os.path.join(ROOT, "lib", "assets", "page")
    return [("/page/" + name, "lib/assets/page/" + name) for name in sorted(os.listdir(folder)) if name.endswith(".js")]


# Each route that serves a built-in asset: (path, asset key, Content-Type).
SERVED = [("/", PAGE_KEY, "text/html; charset=utf-8"),
          ("/index.html", PAGE_KEY, "text/html; charset=utf-8"),
          ("/server_file_manager.css", STYLESHEET_KEY, "text/css")] + \
         [(route, key, MODULE_TYPE) for route, key in page_modules()]
# Built in for the window and the desktop integration, never served over HTTP.
NOT_SERVED = {"assets/ftp.ico": ["/ftp.ico", "/assets/ftp.ico"]}


def built_in_keys():
    """The asset keys the build embeds, as CMakeLists.txt lists them."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"set\(TESSALINE_ASSET_KEYS\s+([^)]*)\)", f.read())
    keys = set(found.group(1).split())
    # The modules are found by a pattern, not listed one by one.
    keys.remove("${page_modules}")
    return keys | {key for _, key in page_modules()}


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

    def assert_served(self, program, path, content, content_type):
        """GET answers exactly `content`; HEAD the same headers without a body. Assets carry their
        type and length (the page its policy, scripts nosniff): no validators and no caching
        headers, so a conditional request gets the whole asset again."""
        extra_headers = PAGE_HEADERS if content_type.startswith("text/html") else \
            MODULE_HEADERS if content_type == MODULE_TYPE else []
        expected_headers = [("Content-Type", content_type)] + extra_headers + [("Content-Length", str(len(content)))]
        for method, extra, body in [("GET", [], content), ("HEAD", [], b""),
                                    ("GET", [("If-None-Match", "*")], content),
                                    ("GET", [("Range", "bytes=0-0")], content)]:
            with self.subTest(path=path, method=method, extra=extra):
                status, headers, received = request(program.port, path, AUTH + extra, method)
                self.assertEqual(status, 200)
                self.assertEqual(headers, expected_headers)
                self.assertEqual(received, body)

    def test_built_in_copies_serve_when_no_files_are_beside_the_program(self):
        page_path = os.path.join(self.bin, "lib", "assets", "server_file_manager.html")
        with self.run_program() as program:
            for path, key, content_type in SERVED:
                self.assert_served(program, path, read_asset(key), content_type)
            for key, paths in NOT_SERVED.items():
                for path in paths:
                    with self.subTest(key=key, path=path):
                        self.assertEqual(request(program.port, path, AUTH)[0::2], (404, b"Not found"))
            # The console says where the page was looked for.
            program.wait_for("^Asset path: " + re.escape(page_path) + "$")
            program.wait_for("^File not found at path: " + re.escape(page_path) + "$")
            # A folder where the page should be is not the page.
            os.makedirs(page_path)
            self.assert_served(program, "/index.html", read_asset(PAGE_KEY), "text/html; charset=utf-8")

    def test_files_on_disk_win_working_folder_first_for_the_stylesheet(self):
        page = "<p>page on disk \u00e9</p>".encode()
        self.write("bin/lib/assets/server_file_manager.html", page)
        self.write("bin/assets/server_file_manager.css", b"/* beside the program */")
        with self.run_program() as program:
            self.assert_served(program, "/", page, "text/html; charset=utf-8")
            program.wait_for("^File exists at path$")
            self.assert_served(program, "/server_file_manager.css", b"/* beside the program */", "text/css")
            self.write("elsewhere/assets/server_file_manager.css", b"/* in the working folder */")
            self.assert_served(program, "/server_file_manager.css", b"/* in the working folder */", "text/css")
            # A page that changes on disk is served as it is now, with its new length.
            longer = page + b"<p>and a second paragraph</p>"
            self.write("bin/lib/assets/server_file_manager.html", longer)
            self.assert_served(program, "/index.html", longer, "text/html; charset=utf-8")
            # The page path is fixed at the first page request; removing the file falls back.
            os.remove(os.path.join(self.bin, "lib", "assets", "server_file_manager.html"))
            self.assert_served(program, "/", read_asset(PAGE_KEY), "text/html; charset=utf-8")
            os.remove(os.path.join(self.cwd, "assets", "server_file_manager.css"))
            os.remove(os.path.join(self.bin, "assets", "server_file_manager.css"))
            self.assert_served(program, "/server_file_manager.css", read_asset(STYLESHEET_KEY), "text/css")

    def test_page_modules_beside_the_page_win_and_only_plain_module_names_are_served(self):
        self.write("bin/lib/assets/page/main.js", b"// beside the page")
        with self.run_program() as program:
            self.assert_served(program, "/page/main.js", b"// beside the page", MODULE_TYPE)
            self.assert_served(program, "/page/viewer.js", read_asset("lib/assets/page/viewer.js"), MODULE_TYPE)
            for path in ["/page/nothing.js", "/page/../server_file_manager.html", "/page/%2e%2e%2fserver_file_manager.html",
                         "/page/main.js%00", "/page/.js", "/page/main", "/page/sub/main.js", "/page/"]:
                with self.subTest(path=path):
                    self.assertEqual(request(program.port, path, AUTH)[0], 404)

    def test_the_page_preloads_every_module_and_has_no_inline_script(self):
        page = read_asset(PAGE_KEY).decode()
        preloaded = set(re.findall(r'<link rel="modulepreload" href="(/page/[\w-]+\.js)">', page))
        started = set(re.findall(r'<script type="module" src="(/page/[\w-]+\.js)"></script>', page))
        # One small classic script, run as soon as it arrives, asks for the listing early.
        early = set(re.findall(r'<script src="(/page/[\w-]+\.js)"></script>', page))
        self.assertEqual(preloaded | started | early, {route for route, _ in page_modules()})
        self.assertEqual(started, {"/page/main.js"})
        self.assertEqual(early, {"/page/early.js"})
        self.assertEqual(len(re.findall(r"<script", page)), 2)
        self.assertNotIn(" style=", page)

    def test_every_built_in_asset_is_either_served_above_or_known_not_to_be(self):
        self.assertEqual(built_in_keys(), {key for _, key, _ in SERVED} | set(NOT_SERVED))
        for key in built_in_keys():
            with self.subTest(key=key):
                self.assertGreater(len(read_asset(key)), 0)


if __name__ == "__main__":
    unittest.main()
