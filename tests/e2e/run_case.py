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
shifted_1px, swapped_colours, short_picture_exit_0, black_picture_told, nameless_message,
wrong_way_pan, still_after_pan, readout_1px_off, blank_print, half_size_print,
garbled_picture_told) that it
must fail on: programs put in place of tellura-view and tellura-host that fail as a person would
see a program fail. Name those whose fault the case is there to see; every case names at least
one, or listing fails, and with it CMake's configure. Each pair is a
CTest test of its own, e2e.CASE.catches.NAME.

A case checks with case.check(holds, what, detail, sees=...) and case.require(...), which ends
the case when it fails; `sees` names the kinds of fault the check sees, one or several of
stand_in.py's CHECK_KINDS:

    window   a window or dialog shows, titled, placed and laid out as it should be, and stays
    picture  a picture, in a window or written to a file, is there and is the one expected
    told     the messages on the screen (how many, their words), the words on standard error
    exit     the exit status
    answers  the window answers the screen reader (so a check of a window or a message the
             screen reader finds may see this too), keys, clicks and pointer moves as it should


    case.check(code == 1 and re.search(words, err), f"{row}: exit 1, telling why", err,
               sees=("exit", "told"))

A check that sees none (such as one on a peer, or on time taken) leaves `sees` out. stand_in.py's
SEEN_BY gives for each stand-in the kinds of check that see its fault.

Exit status of a case: 0 when it holds, 1 when a check failed (each is printed), 2 when the
desktop could not be made, 3 when the case itself broke (an error in its own code or a tool it
runs, not a finding about the programs), 5 when it made no check at all, 77 when it cannot run
here (a peer it needs is missing), which CTest lists as skipped; in CI (CI=true) a case that
cannot run fails with 4. With --stand-in the case runs on the stand-in and counts as caught,
status 0, only when a check of a kind that sees the stand-in's fault fails: the case ends there,
or at a failed requirement, and goes on past a failed check that does not see the fault. Else
the status is 1, NOT CAUGHT is printed with each failed check and the kinds it sees, and a case
none of whose checks sees the fault says so.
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

from case import (BROKE, CANNOT_RUN, CANNOT_RUN_IN_CI, FAILED, HELD, NO_CHECK,  # noqa: E402
                  NO_DESKTOP, Case, Skip, run_case)
from desktop import Desktop, SetupError  # noqa: E402
from processes import adopt_orphans  # noqa: E402
from stand_in import CHECK_KINDS, SEEN_BY  # noqa: E402
from stand_in import STAND_INS as KNOWN_STAND_INS  # noqa: E402


def load_cases():
    """The cases of every cases_*.py and the stand-ins each must catch; the listing's errors
    (a case without stand-ins, a name declared twice or unknown) as texts."""
    cases, stand_ins, errors = {}, {}, []
    for name in KNOWN_STAND_INS:
        kinds = SEEN_BY.get(name)
        if not kinds or any(kind not in CHECK_KINDS for kind in kinds):
            errors.append(f"stand_in.py: SEEN_BY gives the stand-in {name} no known kind of "
                          f"check ({kinds!r}; known: {', '.join(CHECK_KINDS)})")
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


def play(function, case):
    """Runs the case function on `case` (a Case, or for a test of this runner bare Checks) and
    judges it, printing why: the exit status."""
    code = _run(function, case)
    if case.stand_in is None:
        return code
    caught = case.caught()
    if caught:
        print(f"caught: {case.name} fails on the stand-in {case.stand_in} at a check that sees "
              f"its fault ({', '.join(SEEN_BY[case.stand_in])}): {caught[0]}")
        return HELD
    verdict = {HELD: "holds", FAILED: "fails only on checks that do not see its fault",
               BROKE: "broke", CANNOT_RUN_IN_CI: "could not run here",
               CANNOT_RUN: "could not run here", NO_CHECK: "made no check"}.get(
                   code, f"ended {code}")
    print(f"NOT CAUGHT: {case.name} {verdict} on the stand-in {case.stand_in}, whose fault "
          f"only a failed check of a kind among ({', '.join(SEEN_BY[case.stand_in])}) sees")
    for text, kinds in case.failures:
        print(f"  failed: {text.splitlines()[0]} [{', '.join(kinds) or 'sees no kind'}]")
    if not case.sees_the_fault():
        print(f"  none of the checks the case made sees the fault of {case.stand_in}")
    return FAILED


def _run(function, case):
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
    code = case.report()
    if code == NO_CHECK:
        print("NO CHECK: the case made no check, so it would hold whatever the programs do")
    return code


def run(function, args):
    """Runs the case on a desktop of its own; its exit status."""
    adopt_orphans()
    try:
        with Desktop(keep_dir=args.logs) as desktop:
            case = Case(args.case, desktop, os.path.abspath(args.build),
                        os.path.abspath(args.source), stand_in=args.stand_in)
            return play(function, case)
    except SetupError as e:
        print(f"the desktop could not be made: {e}")
        if args.stand_in:
            print(f"NOT CAUGHT: {args.case} could not run (no desktop) on the stand-in "
                  f"{args.stand_in}")
            return FAILED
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
    return run(cases[args.case], args)


if __name__ == "__main__":
    sys.exit(main())
