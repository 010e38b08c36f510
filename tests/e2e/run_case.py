"""Runs one end-to-end case on a desktop of its own and ends everything it started.

    dbus-run-session -- /usr/bin/python3 run_case.py CASE --build BUILD --source SOURCE
    /usr/bin/python3 run_case.py --list        the cases' names, one a line (for CMake)

Exit 0 when the case holds, 1 when it does not (each failed check is printed), 77 when it
cannot run here (CTest's SKIP_RETURN_CODE), 2 when the desktop could not be made.
"""

import argparse
import os
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cases_command_line  # noqa: E402
import cases_failures  # noqa: E402
import cases_fetch  # noqa: E402
import cases_keys  # noqa: E402
import cases_open  # noqa: E402
import cases_readout  # noqa: E402
import cases_window  # noqa: E402
from case import Case, Skip, run_case  # noqa: E402
from desktop import Desktop, SetupError  # noqa: E402
from processes import adopt_orphans  # noqa: E402

CASES = {}
for module in (cases_open, cases_readout, cases_keys, cases_failures, cases_fetch,
               cases_window, cases_command_line):
    for name, function in module.CASES.items():
        assert name not in CASES, name
        CASES[name] = function


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", nargs="?", choices=sorted(CASES))
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--build")
    parser.add_argument("--source")
    parser.add_argument("--logs", help="keep the case's logs and screenshots here")
    args = parser.parse_args()
    if args.list:
        print("\n".join(sorted(CASES)))
        return 0
    if not args.case or not args.build or not args.source:
        parser.error("give a case, --build and --source")
    adopt_orphans()
    try:
        with Desktop(keep_dir=args.logs) as desktop:
            case = Case(args.case, desktop, os.path.abspath(args.build),
                        os.path.abspath(args.source))
            try:
                run_case(CASES[args.case], case)
            except Skip as skip:
                print(f"SKIPPED: {skip}")
                return 77
            except Exception:
                case.fail("the case stopped: " + traceback.format_exc())
            return case.report()
    except SetupError as e:
        print(f"the desktop could not be made: {e}")
        return 2


if __name__ == "__main__":
    sys.exit(main())
