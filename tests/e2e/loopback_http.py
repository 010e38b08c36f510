"""Serving a handler class on a free loopback port, for the helper servers the cases start."""

import http.server


def serve(handler):
    """Prints the base URL, then serves handler's requests for ever without logging them."""

    class Quiet(handler):
        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
    print(f"http://127.0.0.1:{server.server_address[1]}", flush=True)
    server.serve_forever()
