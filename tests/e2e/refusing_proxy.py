"""A loopback HTTP proxy in front of a JPIP server that refuses every request of one kind, as a
server does that cannot serve it, and passes every other request on, its reply as the server gave
it.

    /usr/bin/python3 refusing_proxy.py SERVER_BASE [--key KEY] [--reply REPLY]
SERVER_BASE is http://HOST:PORT. The requests refused are those whose query holds the field KEY
(`metareq`, the request for metadata, by default; `fsiz` the requests of a view's window).
REPLY is how: an HTTP status (501 Not Implemented by default), `empty` (the server's reply
without its body), `garbled` (the server's reply with every byte of its body 0xFF, which no
JPIP message starts with) or `cut` (the server's reply cut off after half its body, the
connection closed). Prints its own base URL, then one line per request: "refused QUERY" or
"passed QUERY STATUS".
"""

import argparse
import http.server

import loopback_http

# The reply headers a JPIP client reads.
_KEPT = ("content-type", "jpip-cnew", "jpip-tid")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("server_base")
    parser.add_argument("--key", default="metareq")
    parser.add_argument("--reply", default="501")
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            query = self.path.split("?", 1)[-1]
            refused = any(field.split("=", 1)[0] == args.key for field in query.split("&"))
            if refused and args.reply.isdigit():
                print(f"refused {query}", flush=True)
                self.send_response(int(args.reply))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            status, headers, body = loopback_http.forward(args.server_base + self.path)
            print(f"{'refused' if refused else 'passed'} {query} {status}", flush=True)
            length = len(body)
            if refused and args.reply == "garbled":
                body = b"\xff" * length
            elif refused:
                # Cut off, the reply still claims its whole length.
                body = b"" if args.reply == "empty" else body[:len(body) // 2]
                length = len(body) if args.reply == "empty" else length
                self.close_connection = True
            self.send_response(status)
            for name, value in headers:
                if name.lower() in _KEPT:
                    self.send_header(name, value)
            self.send_header("Content-Length", str(length))
            self.end_headers()
            self.wfile.write(body)

    loopback_http.serve(Handler)


if __name__ == "__main__":
    main()
