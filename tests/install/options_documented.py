#!/usr/bin/env python3
"""Every option `pagegatherer --console --help` lists is in the man page and
in the bash completion.

usage: options_documented.py --program P --man FILE --completion FILE

Prints each option that one of them lacks and exits 1 when there is one.
"""

import argparse
import re
import subprocess
import sys

# An option as the usage writes it: "-h", "--max-count", "--no-text"; not the
# "-" inside a word such as "breadth-first".
OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][A-Za-z0-9-]*)")


def man_text(path):
    text = open(path, encoding="utf-8").read()
    # roff writes a hyphen as "\-" and switches fonts with "\fB" and the like.
    text = text.replace("\\-", "-")
    return re.sub(r"\\f[BIRP]|\\f\(\w\w", "", text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--man", required=True)
    parser.add_argument("--completion", required=True)
    args = parser.parse_args()

    usage = subprocess.run([args.program, "--console", "--help"], check=True,
                           capture_output=True, text=True).stdout
    options = sorted(set(OPTION.findall(usage)))
    if not options:
        print("--help lists no option:\n" + usage)
        return 1
    documents = {"man page " + args.man: man_text(args.man),
                 "bash completion " + args.completion:
                     open(args.completion, encoding="utf-8").read()}
    missing = 0
    for name, text in documents.items():
        found = set(OPTION.findall(text))
        for option in options:
            if option not in found:
                print(f"{option} is in --help but not in the {name}")
                missing += 1
    print(f"{len(options)} options of --help checked: {' '.join(options)}")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
