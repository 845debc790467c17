"""The FTP server against careless and hostile clients: uploads that cannot be stored are not
reported as stored."""
import os
import shutil
import subprocess
import unittest

from ftp_harness import Control, FtpServerProcess, SharedFolder, read_all


def can_mount_tmpfs():
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return False
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                            "mount -t tmpfs -o size=64k tmpfs /mnt"], capture_output=True)
    return probe.returncode == 0


class StoreTellsTheTruth(unittest.TestCase):
    @unittest.skipUnless(can_mount_tmpfs(), "needs root and mount namespaces for a small tmpfs")
    def test_stor_onto_a_full_filesystem_answers_451(self):
        folder = SharedFolder()
        self.addCleanup(folder.remove)
        # The server alone sees a 1 MiB tmpfs mounted over the shared folder.
        wrapper = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                   f'mount -t tmpfs -o size=1m tmpfs "{folder.path}" && exec "$0" "$@"']
        server = FtpServerProcess(folder.path, wrapper=wrapper)
        self.addCleanup(server.stop)
        control = Control(server.port)
        self.addCleanup(control.close)
        control.login()

        data = control.epsv_data()
        self.assertEqual(control.command("STOR small.bin"), "150 Opening data connection")
        data.sendall(b"s" * 1000)
        data.close()
        self.assertEqual(control.line(), "226 Transfer complete")

        data = control.epsv_data()
        self.assertEqual(control.command("STOR big.bin"), "150 Opening data connection")
        try:
            data.sendall(os.urandom(3 << 20))
        except OSError:
            pass  # the server may stop reading once the disk is full
        data.close()
        reply = control.line()
        self.assertTrue(reply.startswith("451 Failed to store file: No space left on device"), reply)
        self.assertIn("big.bin", reply)
        self.assertNotIn(folder.path, reply)
        # The session goes on; the small file is intact.
        data = control.epsv_data()
        self.assertEqual(control.command("RETR small.bin"), "150 Opening data connection")
        self.assertEqual(read_all(data), b"s" * 1000)
        self.assertEqual(control.line(), "226 Transfer complete")
        server.stop()
        self.assertIn("error: Upload failed: No space left on device: big.bin", server.output)


if __name__ == "__main__":
    unittest.main()
