"""A loopback HTTP proxy in front of several image servers that shows each user a picture of
their own under one name, as a server does whose users may see different images: a request is
passed on to the server of the user its Basic credentials name (any password), or, without
credentials, to the server of anyone who gives none; a user it does not know is answered 401.

    /usr/bin/python3 user_proxy.py ANONYMOUS_BASE [USER=SERVER_BASE...]
Each base is http://HOST:PORT: ANONYMOUS_BASE the server of requests without credentials,
SERVER_BASE that of USER. Prints its own base URL, then one line per request: "USER PATH STATUS"
("-" for no user).
"""

import base64
import binascii
import http.server
import sys

import loopback_http


def _user(authorization):
    """The user of Basic credentials; None without them, "" when they cannot be read."""
    if not authorization:
        return None
    scheme, _, encoded = authorization.partition(" ")
    if scheme.lower() != "basic":
        return ""
    try:
        return base64.b64decode(encoded.strip(), validate=True).decode().partition(":")[0]
    except (binascii.Error, UnicodeDecodeError):
        return ""


def main():
    servers = {None: sys.argv[1]}
    for argument in sys.argv[2:]:
        user, base = argument.split("=", 1)
        servers[user] = base

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            user = _user(self.headers.get("Authorization"))
            base = servers.get(user)
            if base is None:
                status, headers, body = 401, [("WWW-Authenticate", 'Basic realm="images"')], b""
            else:
                status, headers, body = loopback_http.forward(base + self.path)
                headers = [(n, v) for n, v in headers if n.lower() == "content-type"]
            print(f"{'-' if user is None else user} {self.path.split('?')[0]} {status}",
                  flush=True)
            loopback_http.send(self, status, headers, body)

    loopback_http.serve(Handler)


if __name__ == "__main__":
    main()
