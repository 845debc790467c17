"""A 2 GiB download arrives byte-exact while the server's memory stays flat."""
import hashlib
import http.client
import os
import shutil
import tempfile
import threading
import unittest

from harness import PASSWORD, Program, basic

SIZE = 2 << 30
MARKS = [0, 1 << 20, SIZE // 2 - 7, SIZE - 4096]


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


class LargeDownload(unittest.TestCase):
    def test_two_gib_file_streams_with_bounded_memory(self):
        base = tempfile.mkdtemp(prefix="tessaline-large-")
        try:
            path = os.path.join(base, "big.bin")
            # A sparse file with distinct bytes at a few places, so misplaced chunks show.
            with open(path, "wb") as f:
                f.truncate(SIZE)
                for offset in MARKS:
                    f.seek(offset)
                    f.write(os.urandom(4096))
            expected = hashlib.sha256()
            with open(path, "rb") as f:
                while chunk := f.read(8 << 20):
                    expected.update(chunk)

            with Program(base) as program:
                before = rss_kib(program.process.pid)
                peak = [before]
                done = threading.Event()

                def sample():
                    while not done.wait(0.05):
                        peak[0] = max(peak[0], rss_kib(program.process.pid))

                sampler = threading.Thread(target=sample)
                sampler.start()
                received = hashlib.sha256()
                total = 0
                connection = http.client.HTTPConnection("127.0.0.1", program.port, timeout=60)
                try:
                    connection.request("GET", "/files/big.bin", headers={"Authorization": basic("user", PASSWORD)})
                    response = connection.getresponse()
                    self.assertEqual(response.status, 200)
                    self.assertEqual(int(response.getheader("Content-Length")), SIZE)
                    while chunk := response.read(8 << 20):
                        received.update(chunk)
                        total += len(chunk)
                finally:
                    done.set()
                    sampler.join()
                    connection.close()
                self.assertEqual(total, SIZE)
                self.assertEqual(received.hexdigest(), expected.hexdigest())
                growth_mib = (peak[0] - before) / 1024
                self.assertLess(growth_mib, 32, f"RSS grew by {growth_mib:.1f} MiB during the download")
        finally:
            shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
