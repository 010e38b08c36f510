"""A loopback HTTP proxy that passes each request on to the server whose base URL the control
file holds at that moment, its reply as the server gave it: one origin, whose local copies stay
the same files, in front of servers that a case switches between.

    /usr/bin/python3 switch_proxy.py CONTROL_FILE
CONTROL_FILE holds a base URL (http://HOST:PORT). Prints its own base URL, then one line per
request: "BASE QUERY STATUS".
"""

import http.server
import sys

import loopback_http

# The reply headers a client reads.
_KEPT = ("content-type",)


def main():
    control = sys.argv[1]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            with open(control) as f:
                base = f.read().strip()
            status, headers, body = loopback_http.forward(base + self.path)
            print(base, self.path.split("?", 1)[-1][:60], status, flush=True)
            loopback_http.send(self, status,
                               [(n, v) for n, v in headers if n.lower() in _KEPT], body)

    loopback_http.serve(Handler)


if __name__ == "__main__":
    main()
