"""Runs the browser test of the web page against the real program sharing the test fixture."""
import os
import subprocess
import sys

from browser_run import HERE, run_browser_test

sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import PASSWORD  # noqa: E402


def make_fixture(share):
    subprocess.run(["node", "file_manager_test.mjs", "--make-fixture", share], cwd=HERE, check=True, timeout=60)


if __name__ == "__main__":
    sys.exit(run_browser_test("file_manager_test.mjs", make_fixture,
                              env={"TESSALINE_USER": "user", "TESSALINE_PASSWORD": PASSWORD}))
