"""A loopback HTTP proxy in front of a JPIP server that answers the requests of a view's window
(those with `fsiz`) with a reply that is not that window's, keeping the reply's end, which says
the window it served is done:

    --half            the window at half its resolution (fsiz, roff and rsiz halved), on the
                      view's own channel: what comes is coarser than the window, and once the
                      channel holds it, nothing new
    --other PATH      the window on the channel of another session, one for each of the view's
                      channels, that has been sent the whole of another image of the server's
                      (PATH, as /jpip/FILE?target=FILE): nothing of the view's image, or that
                      image's bins
    --other PATH --fresh
                      the same, the other session sent nothing before: with PATH the view's own
                      image, an honest answer on another channel (and to a window the channel
                      has been sent all of, "window done" with nothing new, which is true)

Every other request is passed on as it is. The reply leaves out the JPIP-fsiz, JPIP-roff and
JPIP-rsiz headers, which would say what the server served.

    /usr/bin/python3 window_proxy.py SERVER_BASE (--half | --other PATH [--fresh])
SERVER_BASE is http://HOST:PORT; prints its own base URL, then one line per request answered
another way: "answered ASKED with SENT STATUS".
"""

import argparse
import http.server
import threading

import loopback_http

# The reply headers a JPIP client reads, but those that say what was served.
_KEPT = ("content-type", "jpip-cnew", "jpip-tid")
_WINDOW = ("fsiz", "roff", "rsiz")
# What priming the other session asks for in one reply: all of any image the cases serve.
_WHOLE = 1 << 28


def _halved(value, up):
    x, y = (int(v) for v in value.split(",")[:2])
    return ",".join(str((v + 1) // 2 if up else v // 2) for v in (x, y))


def _cnew_field(headers, name):
    for header, value in headers:
        if header.lower() == "jpip-cnew":
            for item in value.split(","):
                key, _, field = item.strip().partition("=")
                if key == name:
                    return field
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("server_base")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--half", action="store_true")
    mode.add_argument("--other")
    parser.add_argument("--fresh", action="store_true")
    args = parser.parse_args()
    # The other session of each of the view's channels (by its id): each view meets one of its
    # own, as a server's client would.
    sessions = {}
    lock = threading.Lock()

    def other_session(channel):
        """The other session's channel path and id, opened and sent a whole image at first (or
        nothing, `--fresh`)."""
        with lock:
            if channel not in sessions:
                other = sessions[channel] = {}
                separator = "&" if "?" in args.other else "?"
                _, headers, _ = loopback_http.forward(
                    f"{args.server_base}{args.other}{separator}type=jpp-stream&cnew=http"
                    + ("&len=0" if args.fresh else f"&fsiz=100000,100000&len={_WHOLE}"))
                path, _, query = args.other.partition("?")
                other["path"] = "/" + (_cnew_field(headers, "path") or path).lstrip("/")
                other["fields"] = {"cid": _cnew_field(headers, "cid"),
                                   **{name: value for name, _, value in
                                      (item.partition("=") for item in query.split("&") if item)}}
            return sessions[channel]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            path, _, query = self.path.partition("?")
            fields = [item.partition("=") for item in query.split("&") if item]
            names = {name for name, _, _ in fields}
            target = self.path
            if "fsiz" in names and args.half:
                query = "&".join(name + eq + (_halved(value, name != "roff") if name in _WINDOW
                                              else value) for name, eq, value in fields)
                target = f"{path}?{query}"
            elif "fsiz" in names:
                session = other_session(dict((n, v) for n, _, v in fields).get("cid"))
                query = "&".join(name + eq + session["fields"].get(name, value)
                                 for name, eq, value in fields if name != "metareq")
                target = f"{session['path']}?{query}"
            status, headers, body = loopback_http.forward(args.server_base + target)
            if target != self.path:
                print("answered", self.path, "with", target, status, flush=True)
            loopback_http.send(self, status,
                               [(n, v) for n, v in headers if n.lower() in _KEPT], body)

    loopback_http.serve(Handler)


if __name__ == "__main__":
    main()
