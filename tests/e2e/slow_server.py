"""A loopback HTTP server that sends the files of a folder at a fixed number of bytes per second,
so that a download lasts long enough to look at the window meanwhile.

    /usr/bin/python3 slow_server.py FOLDER BYTES_PER_SECOND
prints its base URL, then "sent PATH" when a file has gone out whole.
"""

import http.server
import os
import sys
import time

import loopback_http


def main():
    folder, rate = sys.argv[1], int(sys.argv[2])

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            path = os.path.join(folder, os.path.basename(self.path.split("?")[0]))
            if not os.path.isfile(path):
                self.send_error(404)
                return
            with open(path, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            chunk = max(1, rate // 10)
            try:
                for start in range(0, len(body), chunk):
                    self.wfile.write(body[start:start + chunk])
                    self.wfile.flush()
                    time.sleep(0.1)
            except (BrokenPipeError, ConnectionResetError):
                return
            print(f"sent {self.path}", flush=True)

    loopback_http.serve(Handler)


if __name__ == "__main__":
    main()
