"""A 2 GiB download arrives byte-exact while the server's memory stays flat."""
import hashlib
import http.client
import os
import shutil
import tempfile
import unittest

from harness import PASSWORD, PeakRss, Program, basic

SIZE = 2 << 30
MARKS = [0, 1 << 20, SIZE // 2 - 7, SIZE - 4096]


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
                received = hashlib.sha256()
                total = 0
                connection = http.client.HTTPConnection("127.0.0.1", program.port, timeout=60)
                try:
                    with PeakRss(program.process.pid) as memory:
                        connection.request("GET", "/files/big.bin",
                                           headers={"Authorization": basic("user", PASSWORD)})
                        response = connection.getresponse()
                        self.assertEqual(response.status, 200)
                        self.assertEqual(int(response.getheader("Content-Length")), SIZE)
                        while chunk := response.read(8 << 20):
                            received.update(chunk)
                            total += len(chunk)
                finally:
                    connection.close()
                self.assertEqual(total, SIZE)
                self.assertEqual(received.hexdigest(), expected.hexdigest())
                growth_mib = memory.growth_kib / 1024
                self.assertLess(growth_mib, 32, f"RSS grew by {growth_mib:.1f} MiB during the download")
        finally:
            shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
