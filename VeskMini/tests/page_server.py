#!/usr/bin/env python3
"""Serves the files of a folder over HTTP on 127.0.0.1, without any CORS header, for the program's
tests. Prints its port on the first line, then serves until it is terminated. Every request's path
is appended to the record file, one a line, before it is answered."""
import argparse
import functools
import sys
import threading
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()


class Handler(SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with lock:
            with open(self.server.record, "a") as record:
                record.write(self.path + "\n")
        super().do_GET()


class Server(ThreadingHTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--record", required=True)
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), functools.partial(Handler, directory=args.folder))
    server.record = args.record
    print(server.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
