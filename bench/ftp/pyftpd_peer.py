#!/usr/bin/python3
"""pyftpdlib as a peer of Tessaline's FTP server in bench/ftp/run: what `python3 -m pyftpdlib
-w -u USER -P PASSWORD -d DIR` runs (one process, default handler settings, sendfile for downloads),
but bound to 127.0.0.1 on a free port that it picks itself and prints as "listening on PORT".
Run it with Debian's /usr/bin/python3, which sees the python3-pyftpdlib package.

  pyftpd_peer.py --user U --password P DIR
"""
import argparse
import logging
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("folder")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.folder, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    # Like Tessaline's test server, which writes no log line per command: warnings only.
    config_logging(level=logging.WARNING)
    server = FTPServer(("127.0.0.1", 0), handler)
    print("listening on %d" % server.socket.getsockname()[1], flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        server.serve_forever(handle_exit=False)
    finally:
        server.close_all()


if __name__ == "__main__":
    main()
