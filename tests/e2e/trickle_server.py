"""A loopback HTTP server that answers every request with a reply that never ends: its headers
come a byte every half second for the first seconds, fast enough for any low-speed limit of a
client, then a body comes a few kilobytes at a time for ever. Only an overall time limit or a
cancel ends the exchange; a client that shows what it received sees the amount grow. A JPIP
request (type=jpp-stream) gets a channel and, as its body, well-formed messages of a metadata
bin that never completes, which a JPIP client keeps reading. It stops by itself after a few
minutes.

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
HEADER_SECONDS = 4
BODY_BYTES_PER_INTERVAL = 4096


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        line = self.rfile.readline(4096).decode("latin-1").split()
        print(f"asked {line[1] if len(line) > 1 else '?'}", flush=True)
        start = time.monotonic()
        deadline = start + LIFETIME_SECONDS
        head = b"HTTP/1.1 200 OK\r\nX-Trickle: "
        sent = 0
        try:
            while time.monotonic() < start + HEADER_SECONDS:
                self.wfile.write(head[sent:sent + 1] if sent < len(head) else b"t")
                self.wfile.flush()
                sent += 1
                time.sleep(INTERVAL_SECONDS)
            # The rest of the headers at once; no length, so the body ends only with the
            # connection.
            jpip = len(line) > 1 and "type=jpp-stream" in line[1]
            kind = (b"image/jpp-stream\r\nJPIP-cnew: cid=trickle,transport=http" if jpip else
                    b"application/octet-stream")
            self.wfile.write(head[sent:] + b"\r\nContent-Type: " + kind +
                             b"\r\nConnection: close\r\n\r\n")
            offset = 0
            while time.monotonic() < deadline:
                data = b"t" * BODY_BYTES_PER_INTERVAL
                self.wfile.write(_metadata_message(offset, data) if jpip else data)
                self.wfile.flush()
                offset += len(data)
                time.sleep(INTERVAL_SECONDS)
        except (BrokenPipeError, ConnectionResetError):
            return


def _number(value):
    """A JPIP variable-length number: 7 bits a byte, the first the highest."""
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(groups))


def _metadata_message(offset, data):
    """A JPP-stream message of metadata bin 0 (class 8, codestream 0), not its last part: the
    Bin-ID byte says class and codestream follow (indicator 3) and bin 0, not complete."""
    return bytes([3 << 5]) + _number(8) + _number(0) + _number(offset) + \
        _number(len(data)) + data


def main():
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(f"http://127.0.0.1:{server.server_address[1]}", flush=True)
    threading.Timer(LIFETIME_SECONDS, server.shutdown).start()
    server.serve_forever()
    sys.exit(0)


if __name__ == "__main__":
    main()
