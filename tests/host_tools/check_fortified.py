#!/usr/bin/env python3
"""Checks that every given source was compiled with the C library's fortified
calls switched on (-D_FORTIFY_SOURCE=2 after any -U, at an optimisation level
where the macro takes effect).

A small program may hold no fortified call at all in an optimised build: gcc
drops a __memcpy_chk whose bound it has proved, more readily at -O2 than at
-O1. Counting __*_chk symbols in such a binary says more about the optimiser
than about the hardening, so the build's own commands are read instead.

usage: check_fortified.py <compile_commands.json> <source> [<source> ...]
"""
import json
import os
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


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        entries = json.load(f)
    commands = {}
    for entry in entries:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        commands[path] = arguments
    failed = False
    for source in sys.argv[2:]:
        path = os.path.realpath(source)
        if path not in commands:
            print(f"{source}: no compile command", file=sys.stderr)
            failed = True
        elif not fortified(commands[path]):
            print(f"{source}: compiled without -D_FORTIFY_SOURCE=2 at -O1 or above", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
