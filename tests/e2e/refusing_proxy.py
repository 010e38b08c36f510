"""A loopback HTTP proxy in front of a JPIP server that refuses every request for metadata
(`metareq`) with 501 Not Implemented, as a server does that cannot serve it, and passes every other
request on, its reply as the server gave it.

    /usr/bin/python3 refusing_proxy.py SERVER_BASE
SERVER_BASE is http://HOST:PORT; prints its own base URL, then one line per request:
"refused QUERY" or "passed QUERY STATUS".
"""

import http.server
import sys

import loopback_http

# The reply headers a JPIP client reads.
_KEPT = ("content-type", "jpip-cnew", "jpip-tid")


def main():
    server_base = sys.argv[1]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            query = self.path.split("?", 1)[-1]
            if "metareq=" in query:
                print(f"refused {query}", flush=True)
                self.send_response(501)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            status, headers, body = loopback_http.forward(server_base + self.path)
            print(f"passed {query} {status}", flush=True)
            loopback_http.send(self, status, [(name, value) for name, value in headers
                                              if name.lower() in _KEPT], body)

    loopback_http.serve(Handler)


if __name__ == "__main__":
    main()
