#!/usr/bin/env python3
"""The command-line conventions of the built program: every form of
--version prints one line, "pagegatherer VERSION"; -h and -V are --help and
--version, and --help prints the same option list with or without
--console; Qt's own options before them are passed over; usage and errors
name the program "pagegatherer", not its path.

usage: conventions_test.py --program P --version V [--window]
(--window: the program has its window, which reads Qt's options too)
"""

import argparse
import os
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--window", action="store_true")
    args = parser.parse_args()
    version = f"pagegatherer {args.version}\n"

    # (arguments, exit status, what stdout is or begins with, stderr)
    cases = [
        (["--version"], 0, version, ""),
        (["-V"], 0, version, ""),
        (["--console", "--version"], 0, version, ""),
        (["--console", "-V"], 0, version, ""),
        (["-V", "--console"], 0, version, ""),
        (["--help"], 0, "Usage: pagegatherer ", ""),
        (["-h"], 0, "Usage: pagegatherer ", ""),
        (["--console", "--help"], 0, "Usage: pagegatherer --console [options] URL\n", ""),
        (["--console", "-h"], 0, "Usage: pagegatherer --console [options] URL\n", ""),
        (["--console", "--bogus"], 64, "",
         "pagegatherer: unknown option --bogus\nTry 'pagegatherer --console --help'.\n"),
    ]
    if args.window:
        # Qt's own options are passed over; ours are read as the console
        # reads them.
        cases += [
            (["-style", "Fusion", "-h"], 0, "Usage: pagegatherer --console [options] URL\n", ""),
            (["-platform", "xcb", "--max-count", "5", "--version"], 0, version, ""),
            (["--bogus", "http://127.0.0.1/"], 64, "",
             "pagegatherer: unknown option --bogus\nTry 'pagegatherer --help'.\n"),
            (["--level", "2", "http://127.0.0.1/"], 64, "",
             "pagegatherer: --level takes 0 (entire site) or 1 (same directory)\n"
             "Try 'pagegatherer --help'.\n"),
        ]
    helps = {}
    failures = 0
    with tempfile.TemporaryDirectory(prefix="pg-conventions-") as temp:
        environment = dict(os.environ, XDG_CONFIG_HOME=os.path.join(temp, "config"))
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            environment.pop(name, None)
        for arguments, status, out, err in cases:
            done = subprocess.run([args.program] + arguments, capture_output=True, text=True,
                                  env=environment, cwd=temp, timeout=60)
            wrong = []
            if done.returncode != status:
                wrong.append(f"exit status {done.returncode}, not {status}")
            if out.endswith("\n") and not out.startswith("Usage"):
                if done.stdout != out:
                    wrong.append(f"stdout {done.stdout!r}, not {out!r}")
            elif not done.stdout.startswith(out):
                wrong.append(f"stdout begins {done.stdout[:80]!r}, not {out!r}")
            if done.stderr != err:
                wrong.append(f"stderr {done.stderr!r}, not {err!r}")
            # No path of the program in what it says about itself; the
            # manual's line names a file, which may lie beside it.
            said = [line for line in (done.stdout + done.stderr).splitlines()
                    if not line.startswith("The manual: ")]
            if any(os.path.dirname(args.program) in line for line in said):
                wrong.append("the program's folder is named")
            if arguments[-1] in ("--help", "-h"):
                helps[" ".join(arguments)] = done.stdout
            for text in wrong:
                print(f"FAIL pagegatherer {' '.join(arguments)}: {text}")
            failures += bool(wrong)
    # One option list, whichever way it is asked for.
    if len(set(helps.values())) != 1 or len(helps) != (5 if args.window else 4):
        print(f"FAIL the option lists differ: {sorted(helps)}")
        failures += 1
    print(f"{len(cases)} command lines checked, {failures} wrong")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
