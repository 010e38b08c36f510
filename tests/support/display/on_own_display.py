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
import tempfile
import time


# How long Xvfb may take to report its display: on a machine loaded by a parallel build or test
# run it has taken over 20 s (it compiles its keymap first). One that ends before it reports (two
# servers that pick a display at once may both try the same one) is started again.
REPORT_SECONDS = 60
TRIES = 3


def try_server(screen, err):
    """One Xvfb, its standard error into the file `err`: the process and the display it
    reported, or None when it ended or reported none in time."""
    read_fd, write_fd = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
    os.close(write_fd)
    number = b""
    deadline = time.monotonic() + REPORT_SECONDS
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
    if number.strip():
        return server, ":" + number.decode().strip()
    return server, None


def start_server(screen):
    ended = []
    for _ in range(TRIES):
        # A file, not a pipe: what the server says once it runs is never read, and must not
        # stop it.
        with tempfile.TemporaryFile() as err:
            server, display = try_server(screen, err)
            if display:
                return server, display
            running = server.poll() is None
            server.kill()
            server.wait()
            err.seek(0)
            said = err.read().decode(errors="replace").strip()[-500:]
        if running:
            sys.exit(f"on_own_display.py: Xvfb did not report a display within {REPORT_SECONDS} "
                     "s; it still ran (the machine may be overloaded)")
        ended.append(f"status {server.returncode}: {said!r}")
    sys.exit(f"on_own_display.py: Xvfb ended {TRIES} times before it reported a display: " +
             "; ".join(ended))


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
