"""Fifty clients at once, one of them resetting its connections mid-transfer."""
import ftplib
import hashlib
import io
import os
import socket
import struct
import threading
import unittest

from ftp_harness import PASSWORD, USER, Control, FtpServerProcess, SharedFolder

CLIENTS = 50


class ConcurrentClients(unittest.TestCase):
    def test_fifty_clients_complete_byte_exact_while_one_resets(self):
        folder = SharedFolder()
        self.addCleanup(folder.remove)
        download = os.urandom(4 << 20)
        folder.write("download.bin", download)
        folder.write("huge.bin", os.urandom(64 << 20))
        server = FtpServerProcess(folder.path)
        self.addCleanup(server.stop)
        expected_sha = hashlib.sha256(download).hexdigest()
        failures = []
        start = threading.Barrier(CLIENTS + 1, timeout=60)

        def client(number):
            try:
                ftp = ftplib.FTP()
                # From four addresses, as many devices would come: one address holds at most 32 sessions.
                ftp.connect("127.0.0.1", server.port, timeout=60, source_address=(f"127.0.0.{2 + number % 4}", 0))
                ftp.login(USER, PASSWORD)
                start.wait()
                lines = []
                ftp.retrlines("LIST", lines.append)
                assert any(line.endswith(" download.bin") for line in lines), lines
                digest = hashlib.sha256()
                ftp.retrbinary("RETR download.bin", digest.update)
                assert digest.hexdigest() == expected_sha, f"client {number}: download differs"
                payload = os.urandom(1 << 20) + struct.pack("!I", number)
                ftp.storbinary(f"STOR up/{number}.bin", io.BytesIO(payload))
                with open(os.path.join(folder.path, "up", f"{number}.bin"), "rb") as f:
                    assert f.read() == payload, f"client {number}: upload differs"
                ftp.quit()
            except Exception as error:  # collected and reported below
                failures.append(f"client {number}: {error!r}")

        def resetting_client():
            control = Control(server.port)
            control.login()
            data = control.epsv_data()
            control.command("RETR huge.bin")
            start.wait()
            data.recv(65536)
            for sock in (data, control.sock):
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                sock.close()

        threads = [threading.Thread(target=client, args=(n,)) for n in range(CLIENTS - 1)]
        threads.append(threading.Thread(target=resetting_client))
        for thread in threads:
            thread.start()
        start.wait()
        for thread in threads:
            thread.join(120)
        self.assertFalse(any(thread.is_alive() for thread in threads), "a client hung")
        self.assertEqual(failures, [])
        self.assertTrue(server.alive())
        probe = Control(server.port).login()
        self.assertEqual(probe.command("NOOP"), "200 NOOP command successful")
        probe.close()


if __name__ == "__main__":
    unittest.main()
