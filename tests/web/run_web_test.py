"""Runs the browser test of the web page against the real program sharing the test fixture."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import PASSWORD, Program  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    artifacts = os.environ.get("TESSALINE_ARTIFACTS") or tempfile.mkdtemp(prefix="tessaline-web-")
    os.makedirs(artifacts, exist_ok=True)
    if not os.path.isdir(os.path.join(HERE, "node_modules", "playwright-core")):
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], cwd=HERE, check=True)
    share = tempfile.mkdtemp(prefix="tessaline-web-share-")
    try:
        shutil.rmtree(share)
        subprocess.run(["node", "file_manager_test.mjs", "--make-fixture", share], cwd=HERE, check=True, timeout=60)
        program = Program(share).wait_started()
        try:
            env = dict(os.environ, TESSALINE_URL=f"http://127.0.0.1:{program.port}", TESSALINE_USER="user",
                       TESSALINE_PASSWORD=PASSWORD, TESSALINE_ARTIFACTS=artifacts)
            result = subprocess.run(["node", "file_manager_test.mjs"], cwd=HERE, env=env, timeout=150)
        finally:
            program.stop()
        print(f"screenshots in {artifacts}")
        return result.returncode
    finally:
        shutil.rmtree(share, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
