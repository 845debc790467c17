"""Runs the browser test of uploading from the web page against the real program: one program
with uploads turned on (--allow-uploads) and one with them off, each sharing its own new folder."""
import os
import shutil
import subprocess
import sys
import tempfile

from browser_run import HERE, run_node

sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import PASSWORD, Program  # noqa: E402


def make_share(share):
    """A few files the test expects to find untouched."""
    os.makedirs(os.path.join(share, "Pictures"))
    with open(os.path.join(share, "hello.txt"), "w", encoding="utf-8") as f:
        f.write("hello from the shared folder\n")
    with open(os.path.join(share, "Pictures", "old.jpg"), "wb") as f:
        f.write(bytes(range(256)) * 8)


def main():
    artifacts = os.environ.get("TESSALINE_ARTIFACTS") or tempfile.mkdtemp(prefix="tessaline-upload-")
    os.makedirs(artifacts, exist_ok=True)
    if not os.path.isdir(os.path.join(HERE, "node_modules", "playwright-core")):
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], cwd=HERE, check=True)
    shares = [tempfile.mkdtemp(prefix="tessaline-upload-share-") for _ in range(2)]
    programs = []
    try:
        for share in shares:
            make_share(share)
        programs.append(Program(shares[0], "--allow-uploads").wait_started())
        programs.append(Program(shares[1]).wait_started())
        environment = dict(os.environ, TESSALINE_ARTIFACTS=artifacts,
                           TESSALINE_USER="user", TESSALINE_PASSWORD=PASSWORD,
                           TESSALINE_URL=f"http://127.0.0.1:{programs[0].port}", TESSALINE_SHARE=shares[0],
                           TESSALINE_URL_OFF=f"http://127.0.0.1:{programs[1].port}", TESSALINE_SHARE_OFF=shares[1])
        code = run_node("upload_test.mjs", environment, timeout=300)
        print(f"screenshots in {artifacts}")
        return code
    finally:
        for program in programs:
            program.stop()
        for share in shares:
            shutil.rmtree(share, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
