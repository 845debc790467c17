"""Serves a shared folder with the real program and runs a browser test script (Node and
Playwright) against it."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import Program  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def run_node(script, env, timeout, script_args=()):
    """Runs `node script` and returns its exit code (1 past `timeout` seconds). However it ends (in
    time, late, or this process interrupted), a script still running gets SIGTERM, on which
    Playwright closes the browsers it started, and SIGKILL 10 s later."""
    node = subprocess.Popen(["node", script, *script_args], cwd=HERE, env=env)
    try:
        return node.wait(timeout)
    except subprocess.TimeoutExpired:
        print(f"{script} did not end within {timeout} s", file=sys.stderr)
        return 1
    finally:
        if node.poll() is None:
            node.terminate()
            try:
                node.wait(10)
            except subprocess.TimeoutExpired:
                node.kill()
                node.wait()


def run_browser_test(script, make_share, program_args=(), env=None, script_args=(), timeout=150):
    """Makes the share with make_share(empty folder), starts the program on it with program_args,
    runs `node script` with TESSALINE_URL, TESSALINE_ARTIFACTS and `env`, and returns its exit code."""
    artifacts = os.environ.get("TESSALINE_ARTIFACTS") or tempfile.mkdtemp(prefix="tessaline-web-")
    os.makedirs(artifacts, exist_ok=True)
    if not os.path.isdir(os.path.join(HERE, "node_modules", "playwright-core")):
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], cwd=HERE, check=True)
    share = tempfile.mkdtemp(prefix="tessaline-web-share-")
    try:
        make_share(share)
        program = Program(share, *program_args).wait_started()
        try:
            environment = dict(os.environ, TESSALINE_URL=f"http://127.0.0.1:{program.port}",
                               TESSALINE_ARTIFACTS=artifacts, **(env or {}))
            code = run_node(script, environment, timeout, script_args)
        finally:
            program.stop()
        print(f"screenshots in {artifacts}")
        return code
    finally:
        shutil.rmtree(share, ignore_errors=True)
