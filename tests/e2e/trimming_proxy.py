"""A loopback HTTP proxy in front of a JPIP server that trims the windows asked for, as a server
does that serves no larger a region than it likes: a request's `rsiz` is cut to at most WIDTH x
HEIGHT from its `roff` before it is passed on, and the reply says what was served in JPIP-fsiz,
JPIP-roff and JPIP-rsiz headers (the server's own, where it sent them, else those the proxy
changed). With --first, every window asked for is served as the first one was trimmed: the rest
of a window never comes.

    /usr/bin/python3 trimming_proxy.py SERVER_BASE WIDTH HEIGHT [--first]
SERVER_BASE is http://HOST:PORT; prints its own base URL, then one line per request that asks a
window: "asked FSIZ ROFF RSIZ served FSIZ ROFF RSIZ".
"""

import http.server
import sys

import loopback_http

# The reply headers a JPIP client reads.
_KEPT = ("content-type", "jpip-cnew", "jpip-tid", "jpip-fsiz", "jpip-roff", "jpip-rsiz")
_WINDOW = ("fsiz", "roff", "rsiz")


def _pair(text):
    x, y = text.split(",")[:2]
    return int(x), int(y)


def main():
    server_base, most_width, most_height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    first_only = "--first" in sys.argv[4:]
    first = {}

    def trimmed(asked):
        if first_only and first:
            return dict(first)
        frame = _pair(asked["fsiz"])
        x, y = _pair(asked.get("roff", "0,0"))
        width, height = _pair(asked.get("rsiz", f"{frame[0] - x},{frame[1] - y}"))
        served = dict(asked, roff=f"{x},{y}",
                      rsiz=f"{min(width, most_width)},{min(height, most_height)}")
        if first_only:
            first.update(served)
        return served

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            path, _, query = self.path.partition("?")
            fields = [item.partition("=") for item in query.split("&") if item]
            asked = {name: value for name, _, value in fields if name in _WINDOW}
            served = trimmed(asked) if "fsiz" in asked else asked
            query = "&".join(name + "=" + served[name] if name in served else name + eq + value
                             for name, eq, value in fields)
            status, headers, body = loopback_http.forward(f"{server_base}{path}?{query}")
            if asked:
                print("asked", *(asked.get(n, "-") for n in _WINDOW),
                      "served", *(served.get(n, "-") for n in _WINDOW), flush=True)
            said = {name.lower() for name, _ in headers}
            kept = [(name, value) for name, value in headers if name.lower() in _KEPT]
            kept += [("JPIP-" + name, served[name]) for name in _WINDOW
                     if served.get(name) != asked.get(name) and "jpip-" + name not in said]
            loopback_http.send(self, status, kept, body)

    loopback_http.serve(Handler)


if __name__ == "__main__":
    main()
