"""Runs the browser test of renaming, moving and deleting from the page: one program with changes
allowed, one without, sharing the same new folder; what the page deletes goes to the trash of
the first program's home."""
import os
import shutil
import sys
import tempfile

from browser_run import HERE, run_node
from run_page_features_test import write

sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import PASSWORD, Program  # noqa: E402


def make_share(share):
    write(os.path.join(share, "Docs", "a.txt"), b"alpha\n")
    write(os.path.join(share, "Docs", "b.txt"), b"beta\n")
    write(os.path.join(share, "Docs", "Sub", "inside.txt"), b"inside\n")
    write(os.path.join(share, "Photos", "p.txt"), b"photo\n")


def main():
    artifacts = os.environ.get("TESSALINE_ARTIFACTS") or tempfile.mkdtemp(prefix="tessaline-changes-")
    os.makedirs(artifacts, exist_ok=True)
    share = tempfile.mkdtemp(prefix="tessaline-changes-share-")
    programs = []
    try:
        make_share(share)
        programs.append(Program(share, "--allow-changes").wait_started())
        programs.append(Program(share).wait_started())
        environment = dict(os.environ, TESSALINE_ARTIFACTS=artifacts, TESSALINE_SHARE=share,
                           TESSALINE_TRASH=os.path.join(programs[0].home, ".local", "share", "Trash"),
                           TESSALINE_URL=f"http://127.0.0.1:{programs[0].port}",
                           TESSALINE_URL_OFF=f"http://127.0.0.1:{programs[1].port}",
                           TESSALINE_USER="user", TESSALINE_PASSWORD=PASSWORD)
        code = run_node("changes_test.mjs", environment, timeout=300)
        print(f"screenshots in {artifacts}")
        return code
    finally:
        for program in programs:
            program.stop()
        shutil.rmtree(share, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
