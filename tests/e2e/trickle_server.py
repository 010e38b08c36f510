"""A loopback HTTP server that answers every request with a reply whose headers never end: it
sends a byte of them every half second, fast enough for any low-speed limit of a client, so that
only an overall time limit or a cancel ends the exchange. It stops by itself after a few minutes.

    /usr/bin/python3 trickle_server.py
prints its base URL, then "asked PATH" for each request.
"""

import socketserver
import sys
import threading
import time

# Bounds every reply and the server's own life.
LIFETIME_SECONDS = 240
INTERVAL_SECONDS = 0.5


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        line = self.rfile.readline(4096).decode("latin-1").split()
        print(f"asked {line[1] if len(line) > 1 else '?'}", flush=True)
        reply = b"HTTP/1.1 200 OK\r\nX-Trickle: "
        deadline = time.monotonic() + LIFETIME_SECONDS
        sent = 0
        try:
            while time.monotonic() < deadline:
                self.wfile.write(reply[sent:sent + 1] if sent < len(reply) else b"t")
                self.wfile.flush()
                sent += 1
                time.sleep(INTERVAL_SECONDS)
        except (BrokenPipeError, ConnectionResetError):
            return


def main():
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(f"http://127.0.0.1:{server.server_address[1]}", flush=True)
    threading.Timer(LIFETIME_SECONDS, server.shutdown).start()
    server.serve_forever()
    sys.exit(0)


if __name__ == "__main__":
    main()
