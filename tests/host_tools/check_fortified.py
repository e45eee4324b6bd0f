#!/usr/bin/env python3
"""Checks that every file of the given targets was compiled with the C
library's fortified calls switched on (-D_FORTIFY_SOURCE=2 after any -U, at an
optimisation level where the macro takes effect).

A small program may hold no fortified call at all in an optimised build: gcc
drops a __memcpy_chk whose bound it has proved, more readily at -O2 than at
-O1. Counting __*_chk symbols in such a binary says more about the optimiser
than about the hardening, so the build's own commands are read instead; they
hold in every optimised build, unity batches or not.

usage: check_fortified.py <compile_commands.json> <target> [<target> ...]
"""
import json
import shlex
import sys


def fortified(arguments):
    level = None
    optimised = False
    for arg in arguments:
        if arg == "-U_FORTIFY_SOURCE":
            level = None
        elif arg.startswith("-D_FORTIFY_SOURCE"):
            _, _, value = arg.partition("=")
            level = int(value) if value.isdigit() else 1
        elif arg.startswith("-O"):
            optimised = arg != "-O0"
    return level is not None and level >= 2 and optimised


def output_of(arguments):
    for i, arg in enumerate(arguments[:-1]):
        if arg == "-o":
            return arguments[i + 1]
    return ""


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        entries = json.load(f)
    failed = False
    for target in sys.argv[2:]:
        marker = f"CMakeFiles/{target}.dir/"
        files = 0
        for entry in entries:
            arguments = entry.get("arguments") or shlex.split(entry["command"])
            if marker not in output_of(arguments):
                continue
            files += 1
            if not fortified(arguments):
                print(f"{target}: {entry['file']} compiled without -D_FORTIFY_SOURCE=2 at -O1 or above",
                      file=sys.stderr)
                failed = True
        if files == 0:
            print(f"{target}: no compile command", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
