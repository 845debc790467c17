"""A folder that is not there (or is not a folder, or cannot be read) is never shared: the headless
program refuses to start with it, and a running instance handed one keeps the folder it shares."""
import os
import subprocess
import tempfile
import unittest
import urllib.request

from harness import BINARY, PASSWORD, Program, basic, free_port


class RefusedFolders(unittest.TestCase):
    def setUp(self):
        self.parent = tempfile.mkdtemp(prefix="tessaline-refused-")
        self.shared = os.path.join(self.parent, "Shared")
        os.mkdir(self.shared)
        with open(os.path.join(self.shared, "kept.txt"), "w") as f:
            f.write("kept")
        self.a_file = os.path.join(self.parent, "plain.txt")
        with open(self.a_file, "w") as f:
            f.write("not a folder")
        self.unreadable = os.path.join(self.parent, "locked")
        os.mkdir(self.unreadable, 0o000)
        self.addCleanup(os.chmod, self.unreadable, 0o700)

    def cases(self):
        yield os.path.join(self.parent, "Sahred"), "Server start failed: Shared directory not found: "
        yield self.a_file, "Server start failed: Shared directory is not a folder: "
        if os.geteuid() != 0:  # root reads any folder
            yield self.unreadable, "Server start failed: Shared directory cannot be read: "

    def test_headless_refuses_to_start(self):
        home = tempfile.mkdtemp(prefix="tessaline-refused-home-")
        runtime = os.path.join(home, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, TESSALINE_PASSWORD=PASSWORD)
        for folder, message in self.cases():
            with self.subTest(folder=folder):
                done = subprocess.run([BINARY, "--headless", "--http-port", "0", "--ftp-port", str(free_port()), folder],
                                      capture_output=True, text=True, env=env, timeout=30)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn(message + folder, done.stdout)
                self.assertNotIn("HTTP Server started", done.stdout)

    def test_a_handed_over_folder_that_is_not_there_changes_nothing(self):
        with Program(self.shared) as program:
            program.wait_ftp_ready()
            for folder, message in self.cases():
                with self.subTest(folder=folder):
                    mark = len(program.lines)
                    second = program.launch_again(folder)
                    self.assertEqual(second.returncode, 0, second.stdout + second.stderr)
                    program.wait_for(r"\] error " + message.replace(".", r"\.") + ".*", start=mark)
                    after = program.lines[mark:]
                    self.assertFalse(any("Stopping servers..." in line for line in after), after)
                    request = urllib.request.Request(f"http://127.0.0.1:{program.port}/files/kept.txt")
                    request.add_header("Authorization", basic("user", PASSWORD))
                    with urllib.request.urlopen(request, timeout=10) as reply:
                        self.assertEqual(reply.read(), b"kept")


if __name__ == "__main__":
    unittest.main()
