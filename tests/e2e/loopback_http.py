"""Serving a handler class on a free loopback port, for the helper servers the cases start, and
passing requests on to another server, for the proxies among them."""

import http.server
import urllib.error
import urllib.request


def serve(handler):
    """Prints the base URL, then serves handler's requests for ever without logging them."""

    class Quiet(handler):
        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
    print(f"http://127.0.0.1:{server.server_address[1]}", flush=True)
    server.serve_forever()


def forward(url):
    """GETs the URL: (status, headers as (name, value), body), an error status's too."""
    try:
        with urllib.request.urlopen(url, timeout=60) as reply:
            return reply.status, reply.getheaders(), reply.read()
    except urllib.error.HTTPError as e:
        return e.code, list(e.headers.items()), e.read()


def send(handler, status, headers, body):
    """Answers the handler's request with the status, these headers (name, value) and the
    body."""
    handler.send_response(status)
    for name, value in headers:
        handler.send_header(name, value)
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)
