"""A loopback HTTP server of the files in a folder, each reply damaged as the control file says
at that moment: a whole download whose file is not the one the server holds, as a client sees it
complete.

    /usr/bin/python3 damaging_server.py FOLDER CONTROL_FILE
CONTROL_FILE holds one of
    sound       the file, with its length
    cut:P       the first P percent of the file without a length, the connection closed after
                it: a reply that ends with its connection, which HTTP cannot tell from a whole one
    garbage     the file and 4096 bytes of garbage after it, with its length
    flip:N      the file with its byte N inverted, with its length
    empty       a reply of no bytes, with its length (0)
Prints its base URL, then "asked PATH MODE" for each request. It stops by itself after a few
minutes.
"""

import http.server
import os
import sys
import threading

import loopback_http

LIFETIME_SECONDS = 600


def damaged(data, mode):
    """The reply's body and whether it announces its length."""
    if mode.startswith("cut:"):
        return data[:len(data) * int(mode[4:]) // 100], False
    if mode == "garbage":
        return data + bytes((i * 151 + 7) % 256 for i in range(4096)), True
    if mode.startswith("flip:"):
        at = int(mode[5:])
        return data[:at] + bytes((data[at] ^ 0xFF,)) + data[at + 1:], True
    if mode == "empty":
        return b"", True
    return data, True


def main():
    folder, control = sys.argv[1], sys.argv[2]

    class Handler(http.server.BaseHTTPRequestHandler):
        # Without a length, HTTP/1.0's body ends with the connection.
        protocol_version = "HTTP/1.0"

        def do_GET(self):
            with open(control) as f:
                mode = f.read().strip()
            print(f"asked {self.path} {mode}", flush=True)
            path = os.path.join(folder, os.path.basename(self.path.split("?", 1)[0]))
            if not os.path.isfile(path):
                self.send_error(404)
                return
            with open(path, "rb") as f:
                body, announced = damaged(f.read(), mode)
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if announced:
                self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            self.close_connection = True

    threading.Timer(LIFETIME_SECONDS, lambda: os._exit(0)).start()
    loopback_http.serve(Handler)


if __name__ == "__main__":
    main()
