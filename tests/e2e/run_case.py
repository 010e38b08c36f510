"""Runs one end-to-end case on a desktop of its own and ends everything it started.

    dbus-run-session -- /usr/bin/python3 run_case.py CASE --build BUILD --source SOURCE
                        [--stand-in NAME] [--logs DIR]
    /usr/bin/python3 run_case.py --list            the cases' names, one a line (for CMake)
    /usr/bin/python3 run_case.py --list-stand-ins  "CASE NAME" for each stand-in a case must
                                                   catch, one a line (for CMake)

The cases are the files cases_*.py beside this one; each holds two tables:

    CASES = {"view_open_file_tif": open_tif, ...}     a case's name and the function that runs it
    STAND_INS = {"view_open_file_tif": ("black_window", "no_window"), ...}

STAND_INS names, for each case, the stand-ins (stand_in.py: black_window, no_window,
second_message, late_second_message, late_second_message_5s, frozen_window, early_exit_0,
shifted_1px, swapped_colours, short_picture_exit_0, nameless_message, wrong_way_pan) that it must
fail on: programs put in place of
tellura-view and tellura-host that fail as a person would see a program fail. Name those whose
fault the case is there to see; every case names at least one, or listing fails, and with it
CMake's configure. Each pair is a CTest test of its own, e2e.CASE.catches.NAME.

Exit status of a case: 0 when it holds, 1 when a check failed (each is printed), 2 when the
desktop could not be made, 3 when the case itself broke (an error in its own code or a tool it
runs, not a finding about the programs), 77 when it cannot run here (a peer it needs is
missing), which CTest lists as skipped; in CI (CI=true) a case that cannot run fails with 4.
With --stand-in the case runs on the stand-in and ends at its first failed check; the status
is 0 when the case failed on it (1 above), else 1.
"""

import argparse
import glob
import importlib
import os
import sys
import traceback

# The suite is read from the source tree (CMake lists it at configure): it writes nothing there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from case import Case, Skip, run_case  # noqa: E402
from desktop import Desktop, SetupError  # noqa: E402
from processes import adopt_orphans  # noqa: E402
from stand_in import STAND_INS as KNOWN_STAND_INS  # noqa: E402

HELD, FAILED, NO_DESKTOP, BROKE, CANNOT_RUN_IN_CI, CANNOT_RUN = 0, 1, 2, 3, 4, 77


def load_cases():
    """The cases of every cases_*.py and the stand-ins each must catch; the listing's errors
    (a case without stand-ins, a name declared twice or unknown) as texts."""
    cases, stand_ins, errors = {}, {}, []
    folder = os.path.dirname(os.path.abspath(__file__))
    for path in sorted(glob.glob(os.path.join(folder, "cases_*.py"))):
        module_name = os.path.splitext(os.path.basename(path))[0]
        module = importlib.import_module(module_name)
        declared = getattr(module, "STAND_INS", {})
        for name, function in module.CASES.items():
            if name in cases:
                errors.append(f"{module_name}: the case {name} is already defined")
            cases[name] = function
            catches = tuple(declared.get(name, ()))
            if not catches:
                errors.append(f"{module_name}: the case {name} names no stand-in it must catch "
                              "in STAND_INS")
            for stand_in in catches:
                if stand_in not in KNOWN_STAND_INS:
                    errors.append(f"{module_name}: {name} names the unknown stand-in "
                                  f"{stand_in!r} (known: {', '.join(KNOWN_STAND_INS)})")
            stand_ins[name] = catches
        for name in declared:
            if name not in module.CASES:
                errors.append(f"{module_name}: STAND_INS names {name}, which is no case")
    return cases, stand_ins, errors


def in_ci():
    return os.environ.get("CI", "").strip().lower() not in ("", "0", "false", "no")


def run(function, args):
    """Runs the case; its exit status."""
    adopt_orphans()
    try:
        with Desktop(keep_dir=args.logs) as desktop:
            case = Case(args.case, desktop, os.path.abspath(args.build),
                        os.path.abspath(args.source), stand_in=args.stand_in)
            try:
                run_case(function, case)
            except Skip as skip:
                if in_ci():
                    print(f"FAILED: the case cannot run here, which in CI is a failure: {skip}")
                    return CANNOT_RUN_IN_CI
                print(f"SKIPPED: {skip}")
                return CANNOT_RUN
            except Exception:
                print("BROKE: the case stopped on an error of its own, not a finding about the "
                      "programs:\n" + traceback.format_exc(), flush=True)
                case.report()
                return BROKE
            return case.report()
    except SetupError as e:
        print(f"the desktop could not be made: {e}")
        return NO_DESKTOP


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", nargs="?")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--list-stand-ins", action="store_true")
    parser.add_argument("--build")
    parser.add_argument("--source")
    parser.add_argument("--stand-in", choices=sorted(KNOWN_STAND_INS),
                        help="run the case on this stand-in; it must fail")
    parser.add_argument("--logs", help="keep the case's logs and screenshots here")
    args = parser.parse_args()
    cases, stand_ins, errors = load_cases()
    if args.list or args.list_stand_ins:
        if errors:
            print("\n".join(errors), file=sys.stderr)
            return 1
        if args.list:
            print("\n".join(sorted(cases)))
        else:
            print("\n".join(f"{name} {stand_in}" for name in sorted(cases)
                            for stand_in in stand_ins[name]))
        return 0
    if args.case not in cases or not args.build or not args.source:
        parser.error(f"give a case ({', '.join(sorted(cases))}), --build and --source")
    code = run(cases[args.case], args)
    if not args.stand_in:
        return code
    if code == FAILED:
        print(f"caught: {args.case} fails on the stand-in {args.stand_in}")
        return 0
    verdict = {HELD: "holds", NO_DESKTOP: "could not run (no desktop)",
               BROKE: "broke", CANNOT_RUN_IN_CI: "could not run here",
               CANNOT_RUN: "could not run here"}.get(code, f"ended {code}")
    print(f"NOT CAUGHT: {args.case} {verdict} on the stand-in {args.stand_in}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
