"""A loopback HTTP server that answers every request with one status and a reason phrase of
its own, as a hostile server may word it.

    /usr/bin/python3 reason_server.py STATUS PHRASE_HEX
PHRASE_HEX is the phrase's bytes in hexadecimal, sent as they are. Prints its base URL.
"""

import http.server
import sys

import loopback_http


def main():
    status, phrase = int(sys.argv[1]), bytes.fromhex(sys.argv[2])

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            self.wfile.write(b"HTTP/1.1 %d " % status + phrase + b"\r\n"
                             b"Content-Length: 0\r\n\r\n")

    loopback_http.serve(Handler)


if __name__ == "__main__":
    main()
