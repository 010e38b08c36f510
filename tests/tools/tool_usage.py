"""The test tools' command lines, as the README gives them: --help prints the usage on standard
output with exit status 0 and nothing on standard error; a command line the tool cannot use is
told on standard error, naming the tool, with exit status 2.

    /usr/bin/python3 tool_usage.py TOOLS_DIR
"""

import os
import subprocess
import sys

# Each tool, and command lines it cannot use.
TOOLS = {
    "wavix-testenc": [[], ["--no-such-option", "out.wx4"], ["--levels"]],
    "wavix-testserver": [["--no-such-option"], ["--levels"]],
    "wx2_encode": [[], ["in.ppm"], ["in.ppm", "out.wx2", "--no-such-option"],
                   ["in.ppm", "out.wx2", "--levels"]],
}


def main():
    folder = sys.argv[1]
    failures = []
    for tool, unusable in TOOLS.items():
        path = os.path.join(folder, tool)
        for args, code, stream in [(["--help"], 0, "stdout"),
                                   *((a, 2, "stderr") for a in unusable)]:
            done = subprocess.run([path, *args], capture_output=True, text=True, timeout=60,
                                  stdin=subprocess.DEVNULL)
            said = getattr(done, stream)
            row = f"{tool} {' '.join(args)}".rstrip()
            wanted = "usage: " + tool if code == 0 else tool
            if done.returncode != code or wanted not in said:
                failures.append(f"{row}: exit {done.returncode} (wanted {code}, and {wanted!r} "
                                f"on {stream}); stdout {done.stdout!r}, stderr {done.stderr!r}")
            elif code == 0 and done.stderr:
                failures.append(f"{row}: says {done.stderr!r} on standard error")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
