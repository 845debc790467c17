"""The page and its stylesheet, byte for byte with their headers, from where the program finds them:
beside the program, the working folder, or the copies built into the program."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import BINARY, PASSWORD, Program, basic
from test_http_routes import ROOT, request

AUTH = [("Authorization", basic("user", PASSWORD))]
PAGE_KEY = "lib/assets/server_file_manager.html"
STYLESHEET_KEY = "assets/server_file_manager.css"
MODULE_TYPE = "text/javascript; charset=utf-8"
# The page runs only its own modules, and nothing inline.
PAGE_HEADERS = [("Content-Security-Policy", "default-src 'self'; img-src 'self' blob: data:"),
                ("X-Content-Type-Options", "nosniff")]
MODULE_HEADERS = [("X-Content-Type-Options", "nosniff")]


MODULES = os.path.join(ROOT, "lib", "assets", "page")
# Written by the build: the page's modules joined into the one the page loads.
GENERATED = os.environ.get("TESSALINE_GENERATED_ASSETS") or os.path.join(os.path.dirname(BINARY), "generated", "assets")
SCRIPT_KEY = "lib/assets/page/app.js"


def read_asset(key):
    """An asset as the build embeds it: from the sources, or as the build wrote it."""
    for root in (ROOT, GENERATED):
        if os.path.isfile(os.path.join(root, key)):
            with open(os.path.join(root, key), "rb") as f:
                return f.read()
    raise FileNotFoundError(key)


def page_modules():
    """The page's scripts: (route, asset key)."""
    return [("/page/early.js", "lib/assets/page/early.js"), ("/page/app.js", SCRIPT_KEY)]


def join_modules(folder, output):
    """Runs the build's joining of the modules in `folder` from main.js; returns the process."""
    return subprocess.run(["cmake", "-DSOURCE_DIR=" + folder, "-DENTRY=main.js", "-DOUTPUT=" + output,
                           "-P", os.path.join(ROOT, "cmake", "bundle_page.cmake")],
                          capture_output=True, text=True, timeout=60)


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
    return set(found.group(1).split())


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
        expected_headers = [("Content-Type", content_type)] + extra_headers + \
            [("Referrer-Policy", "no-referrer"), ("Content-Length", str(len(content)))]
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

    def test_page_scripts_beside_the_page_win_and_only_plain_script_names_are_served(self):
        self.write("bin/lib/assets/page/app.js", b"// beside the page")
        with self.run_program() as program:
            self.assert_served(program, "/page/app.js", b"// beside the page", MODULE_TYPE)
            self.assert_served(program, "/page/early.js", read_asset("lib/assets/page/early.js"), MODULE_TYPE)
            # The modules the script is made of are not served one by one.
            for path in ["/page/main.js", "/page/viewer.js", "/page/nothing.js", "/page/../server_file_manager.html",
                         "/page/%2e%2e%2fserver_file_manager.html", "/page/app.js%00", "/page/.js", "/page/app",
                         "/page/sub/app.js", "/page/"]:
                with self.subTest(path=path):
                    self.assertEqual(request(program.port, path, AUTH)[0], 404)

    def test_the_page_loads_its_two_scripts_and_has_no_inline_script(self):
        page = read_asset(PAGE_KEY).decode()
        started = set(re.findall(r'<script type="module" src="(/page/[\w-]+\.js)"></script>', page))
        # One small classic script, run as soon as it arrives, asks for the listing early.
        early = set(re.findall(r'<script src="(/page/[\w-]+\.js)"></script>', page))
        self.assertEqual(started, {"/page/app.js"})
        self.assertEqual(early, {"/page/early.js"})
        self.assertEqual(len(re.findall(r"<script", page)), 2)
        self.assertNotIn("modulepreload", page)
        self.assertNotIn(" style=", page)

    def test_every_built_in_asset_is_either_served_above_or_known_not_to_be(self):
        self.assertEqual(built_in_keys(), {key for _, key, _ in SERVED} | set(NOT_SERVED))
        for key in built_in_keys():
            with self.subTest(key=key):
                self.assertGreater(len(read_asset(key)), 0)


class JoinedScript(unittest.TestCase):
    """The page's modules joined into the one script it loads (cmake/bundle_page.cmake)."""

    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="tessaline-script-")

    def tearDown(self):
        shutil.rmtree(self.base, ignore_errors=True)

    def node(self, *args):
        return subprocess.run(["node", *args], capture_output=True, text=True, timeout=60, cwd=self.base)

    def test_the_built_script_parses_and_holds_each_module_once_after_what_it_imports(self):
        script = read_asset(SCRIPT_KEY).decode()
        # A name declared at the top of two modules is an error in the joined scope.
        copy = os.path.join(self.base, "app.mjs")
        with open(copy, "w", encoding="utf-8") as f:
            f.write(script)
        checked = self.node("--check", copy)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        order = re.findall(r"^// --- ([a-z0-9_]+\.js)$", script, re.M)
        modules = sorted(n for n in os.listdir(MODULES) if n.endswith(".js") and n != "early.js")
        self.assertEqual(sorted(order), modules)
        # A browser runs a module once the modules it imports have run (depth first, in the order
        # of its imports; a module already under way in a cycle is not waited for).
        expected, seen = [], set()

        def visit(name):
            if name in seen:
                return
            seen.add(name)
            with open(os.path.join(MODULES, name), encoding="utf-8") as f:
                for dependency in re.findall(r"^import .*'\./([a-z0-9_]+\.js)';$", f.read(), re.M):
                    visit(dependency)
            expected.append(name)
        visit("main.js")
        self.assertEqual(order, expected)
        self.assertIsNone(re.search(r"^\s*(import|export)\b", script, re.M))

    def write_modules(self, modules):
        folder = os.path.join(self.base, "page")
        os.makedirs(folder, exist_ok=True)
        for name, text in modules.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)
        return folder

    def test_joined_modules_run_in_the_order_a_browser_runs_them(self):
        # A diamond and a cycle; a `let` changed by its own module is seen changed by the others.
        folder = self.write_modules({
            "main.js": "import { a } from './a.js';\nimport { b, bump } from './b.js';\nimport './c.js';\n"
                       "bump();\nlog('main ' + a() + ' ' + b + ' ' + count);\nimport { count, log } from './log.js';\n",
            "a.js": "import { log } from './log.js';\nimport { b } from './b.js';\nexport function a() { return 'a' + b; }\nlog('a');\n",
            "b.js": "import { log } from './log.js';\nimport { a } from './a.js';\nexport let b = 1;\n"
                    "export const bump = () => { b++; };\nlog('b');\n",
            "c.js": "import { log } from './log.js';\nlog('c');\n",
            "log.js": "export let count = 0;\nexport function log(s) { count++; console.log(s); }\n",
        })
        out = os.path.join(self.base, "joined.mjs")
        joined = join_modules(folder, out)
        self.assertEqual(joined.returncode, 0, joined.stderr)
        ran = self.node(out)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        # As native modules: log, then b (a's import, which imports a back), a, c, main.
        self.assertEqual(ran.stdout.split("\n"), ["b", "a", "c", "main a2 2 3", ""])

    def test_forms_that_joining_would_change_stop_the_build(self):
        cases = {
            "a default export": "export default function f() {}\n",
            "an export list": "const x = 1;\nexport { x };\n",
            "a re-export": "export * from './b.js';\n",
            "a renamed import": "import { b as c } from './b.js';\n",
            "a namespace import": "import * as b from './b.js';\n",
            "an import over two lines": "import {\n  b } from './b.js';\n",
            "import.meta": "const here = import.meta.url;\n",
            "a dynamic import": "const later = () => import('./b.js');\n",
            "a module that is not there": "import { z } from './z.js';\n",
        }
        for case, text in cases.items():
            with self.subTest(case=case):
                folder = self.write_modules({"main.js": text, "b.js": "export const b = 1;\n"})
                out = os.path.join(self.base, "joined.js")
                joined = join_modules(folder, out)
                self.assertNotEqual(joined.returncode, 0)
                self.assertIn("bundle_page: main.js", joined.stderr)
                self.assertFalse(os.path.exists(out))
                shutil.rmtree(folder)


if __name__ == "__main__":
    unittest.main()
