"""What the tests start ends with them: a program whose readiness wait fails is stopped before the
failure is told, and tests/contained.py (through which CTest runs the tests) ends whatever a test
left running and interrupts a test that overruns its time, so that its clean-ups run."""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest
from unittest import mock

import harness
from harness import Program, can_make_namespaces

CONTAINED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "contained.py")


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


class ReadinessWaits(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="tessaline-never-ready-")
        self.addCleanup(shutil.rmtree, self.base, True)

    def fake_program(self, says):
        """A stand-in for the program that prints `says` and then serves nothing for minutes."""
        path = os.path.join(self.base, "fake-program")
        with open(path, "w") as f:
            f.write(f"#!/bin/sh\necho '{says}'\nexec sleep 300\n")
        os.chmod(path, 0o755)
        return path

    def test_a_program_whose_start_failed_is_stopped_before_the_failure_is_told(self):
        program = Program(None, binary=self.fake_program("[00:00:00] error Server start failed: Address in use"))
        self.addCleanup(lambda p=program: running(p.process.pid) and p.process.kill())
        with self.assertRaisesRegex(AssertionError, "start failed: Server start failed: Address in use"):
            program.wait_started()
        self.assertFalse(running(program.process.pid), "the program still runs after its failed start")

    def test_a_program_that_never_gets_ready_is_stopped_with_all_it_printed(self):
        for wait in ("wait_started", "wait_ftp_ready"):
            with self.subTest(wait=wait):
                program = Program(None, binary=self.fake_program("starting, slowly"))
                self.addCleanup(lambda p=program: running(p.process.pid) and p.process.kill())
                with mock.patch.object(harness, "READY_WITHIN", 1):
                    with self.assertRaisesRegex(AssertionError, "the program was stopped; output:\nstarting, slowly"):
                        getattr(program, wait)()
                self.assertFalse(running(program.process.pid), "the program still runs after the wait gave up")


class ContainedRuns(unittest.TestCase):
    def contained(self, seconds, code):
        started = time.monotonic()
        ran = subprocess.run([sys.executable, CONTAINED, str(seconds), sys.executable, "-c", textwrap.dedent(code)],
                             capture_output=True, text=True, timeout=120)
        return ran, time.monotonic() - started

    def test_what_a_test_leaves_running_is_ended_and_told(self):
        # A server started apart from the test (its own session, its parent gone) still ends.
        ran, _ = self.contained(60, """
            import subprocess, sys
            left = subprocess.Popen(["sh", "-c", "sleep 300 & echo $!"], stdout=subprocess.PIPE, text=True,
                                    start_new_session=True)
            print(left.stdout.readline().strip(), flush=True)
            sys.exit(77)
            """)
        self.assertEqual(ran.returncode, 77, ran.stderr)
        left = int(ran.stdout.split()[0])
        self.assertFalse(running(left), "the process the test left runs on")
        self.assertRegex(ran.stderr, rf"left running when the test ended, now ended: {left} sleep 300")

    @unittest.skipUnless(can_make_namespaces(), "network namespaces cannot be made here (needs root and iproute2)")
    def test_a_network_namespace_a_test_leaves_is_deleted(self):
        ran, _ = self.contained(60, """
            import subprocess, sys
            sys.path.insert(0, %r)
            from harness import namespace_name
            name = namespace_name()
            subprocess.run(["ip", "netns", "add", name], check=True)
            print(name)
            """ % os.path.dirname(os.path.abspath(__file__)))
        self.assertEqual(ran.returncode, 0, ran.stderr)
        name = ran.stdout.strip()
        self.addCleanup(subprocess.run, ["ip", "netns", "delete", name], capture_output=True)
        self.assertFalse(os.path.exists(f"/run/netns/{name}"), "the namespace the test left is still there")
        self.assertIn(f"network namespaces left when the test ended, now deleted: {name}", ran.stderr)

    def test_a_test_past_its_time_is_interrupted_and_its_clean_ups_run(self):
        ran, took = self.contained(1, """
            import subprocess, time
            held = subprocess.Popen(["sleep", "300"])
            try:
                time.sleep(300)
            finally:
                held.kill()
                print("cleaned up", flush=True)
            """)
        self.assertNotEqual(ran.returncode, 0)
        self.assertIn("cleaned up", ran.stdout)
        self.assertIn("did not end within 1 s: interrupted", ran.stderr)
        self.assertNotIn("left running", ran.stderr)
        self.assertLess(took, 60)


if __name__ == "__main__":
    unittest.main()
