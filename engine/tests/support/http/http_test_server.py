#!/usr/bin/env python3
"""A local HTTP or HTTPS server for the engine's tests, on 127.0.0.1 only.

Prints its port on the first line, then serves until it is terminated. Every request is appended to the
record file before it is answered:
    REQUEST <method> <path>
    HEADER <name>: <value>        (one per header, in the order received)
    BODY <hex of the body>
    END
Answers by path:
    /sequence/<n1>,<n2>,...   the k-th request on this path gets n_k bytes of the k-th letter (A, B, ...)
    /silent                   reads the request and never answers
    /endless                  a body without end, in pieces of 4,096 bytes, until the client goes away
    anything else             "ok"
Each answer goes out in one write, so that the client reads it in as few pieces as its buffer allows.
"""
import argparse
import ssl
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
sequence_turns = {}
never = threading.Event()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        lines = [f"REQUEST {self.command} {self.path}"]
        lines += [f"HEADER {name}: {value}" for name, value in self.headers.items()]
        lines += [f"BODY {body.hex()}", "END"]
        with lock:
            with open(self.server.record, "a") as record:
                record.write("\n".join(lines) + "\n")
        if self.path == "/silent":
            never.wait()
            return
        if self.path == "/endless":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")
            try:
                while True:
                    self.wfile.write(b"E" * 4096)
            except OSError:
                return
        payload = b"ok"
        if self.path.startswith("/sequence/"):
            sizes = [int(n) for n in self.path[len("/sequence/"):].split(",")]
            with lock:
                turn = sequence_turns.get(self.path, 0)
                sequence_turns[self.path] = turn + 1
            payload = bytes([ord("A") + turn % 26]) * sizes[turn % len(sizes)]
        head = (f"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: {len(payload)}\r\n\r\n").encode()
        self.wfile.write(head + payload)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that refuse the certificate end their handshake abruptly


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.record = args.record
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        # The handshake runs on the request's own thread, so a stalled client holds up no other.
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
