"""The folder menu entries for the current user's file managers: added, checked and removed."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import BINARY

FILES = [
    "applications/tessaline-share-folder.desktop",
    "kservices5/ServiceMenus/tessaline-share-folder.desktop",
    "kio/servicemenus/tessaline-share-folder.desktop",
    "nautilus/scripts/Darad Udozir Ide-DIV",
    "nemo/actions/tessaline-share-folder.nemo_action",
]


class ContextMenu(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tessaline-menu-")
        self.addCleanup(shutil.rmtree, self.home, True)
        # A program path with spaces and a quote, which every entry must keep intact.
        folder = os.path.join(self.home, "My Apps", "it's here")
        os.makedirs(folder)
        self.binary = os.path.join(folder, "tessaline")
        shutil.copy2(BINARY, self.binary)
        self.data = os.path.join(self.home, ".local", "share")

    def run_program(self, option):
        env = dict(os.environ, HOME=self.home)
        env.pop("XDG_DATA_HOME", None)
        return subprocess.run([self.binary, option], capture_output=True, text=True, env=env, timeout=30)

    def read(self, relative):
        with open(os.path.join(self.data, relative)) as f:
            return f.read()

    def test_add_twice_then_remove_twice(self):
        for _ in range(2):
            result = self.run_program("--add-context-menu")
            self.assertEqual((result.returncode, result.stdout), (0, "Context menu added successfully\n"))
        for relative in FILES:
            self.assertTrue(os.path.isfile(os.path.join(self.data, relative)), relative)
        exec_line = '"' + self.binary.replace("\\", "\\\\\\\\") + '"'
        desktop = self.read(FILES[0])
        self.assertIn("Name=Darad Udozir Ide-DIV\n", desktop)
        self.assertIn(f"Exec={exec_line} %f\n", desktop)
        self.assertIn("MimeType=inode/directory;\n", desktop)
        icon = os.path.join(self.data, "icons", "tessaline-ftp.ico")
        self.assertIn(f"Icon={icon}\n", desktop)
        with open(icon, "rb") as f:
            self.assertEqual(f.read(4), b"\x00\x00\x01\x00")
        for service in FILES[1:3]:
            text = self.read(service)
            self.assertIn("Name=Darad Udozir Ide-DIV\n", text)
            self.assertIn(f"Exec={exec_line} %f\n", text)
        self.assertTrue(os.access(os.path.join(self.data, FILES[2]), os.X_OK))
        script = os.path.join(self.data, FILES[3])
        self.assertTrue(os.access(script, os.X_OK))
        self.assertIn("exec '" + self.binary.replace("'", "'\\''") + "' \"$folder\"\n", self.read(FILES[3]))
        self.assertEqual(subprocess.run(["sh", "-n", script]).returncode, 0)
        self.assertIn(f"Exec={exec_line} %F\n", self.read(FILES[4]))

        for _ in range(2):
            result = self.run_program("--remove-context-menu")
            self.assertEqual((result.returncode, result.stdout), (0, "Context menu removed successfully\n"))
        left = [os.path.join(d, f) for d, _, files in os.walk(self.data) for f in files]
        self.assertEqual(left, [])

    def test_remove_when_never_added_and_failures_exit_1(self):
        result = self.run_program("--remove-context-menu")
        self.assertEqual((result.returncode, result.stdout), (0, "Context menu removed successfully\n"))
        # A file where the menu folder must go makes adding fail.
        os.makedirs(self.data)
        with open(os.path.join(self.data, "applications"), "w") as f:
            f.write("in the way")
        result = self.run_program("--add-context-menu")
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stdout.startswith("Error adding context menu: Failed to add menu entry: "), result.stdout)


if __name__ == "__main__":
    unittest.main()
