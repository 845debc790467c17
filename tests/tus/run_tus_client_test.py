"""Runs the stock tus-js-client against the real program sharing an empty folder with uploads on."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import PASSWORD, Program  # noqa: E402

if __name__ == "__main__":
    if not os.path.isdir(os.path.join(HERE, "node_modules", "tus-js-client")):
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], cwd=HERE, check=True)
    share = tempfile.mkdtemp(prefix="tessaline-tus-")
    os.mkdir(os.path.join(share, "Pictures"))
    program = Program(share, "--allow-uploads").wait_started()
    try:
        env = dict(os.environ, TESSALINE_URL=f"http://127.0.0.1:{program.port}", TESSALINE_SHARE=share,
                   TESSALINE_USER="user", TESSALINE_PASSWORD=PASSWORD)
        code = subprocess.run(["node", "tus_client_test.mjs"], cwd=HERE, env=env, timeout=180).returncode
    finally:
        program.stop()
        shutil.rmtree(share, ignore_errors=True)
    sys.exit(code)
