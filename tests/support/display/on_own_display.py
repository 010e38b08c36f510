"""Runs a command on an X server of its own (Xvfb) and answers the command's exit status.

    /usr/bin/python3 on_own_display.py [--screen WxHxD] COMMAND [ARGUMENT...]

The server picks a free display itself and reports it (-displayfd), so tests started side by
side never meet on one display; `xvfb-run -a` looks for a free number first and starts the
server after, and two runs that looked at once could both take the same one.
"""

import os
import select
import signal
import subprocess
import sys
import time


def start_server(screen):
    read_fd, write_fd = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    os.close(write_fd)
    number = b""
    deadline = time.monotonic() + 30
    try:
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_fd], [], [], 0.2)
            if ready:
                chunk = os.read(read_fd, 64)
                if not chunk:
                    break
                number += chunk
    finally:
        os.close(read_fd)
    if not number.strip():
        server.kill()
        server.wait()
        sys.exit("on_own_display.py: Xvfb did not report a display")
    return server, ":" + number.decode().strip()


def main():
    args = sys.argv[1:]
    screen = "1280x1024x24"
    if len(args) >= 2 and args[0] == "--screen":
        screen, args = args[1], args[2:]
    if not args:
        sys.exit(__doc__)
    server, display = start_server(screen)
    try:
        env = dict(os.environ, DISPLAY=display)
        env.pop("XAUTHORITY", None)
        command = subprocess.Popen(args, env=env)
        # CTest's time-out ends this process; the command goes with it.
        signal.signal(signal.SIGTERM, lambda *_: command.terminate())
        return command.wait()
    finally:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


if __name__ == "__main__":
    sys.exit(main())
