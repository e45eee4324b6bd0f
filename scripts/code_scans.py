#!/usr/bin/env python3
"""Scans for habits that lose errors or outlive their objects.

  (void) task starts   a coroutine started with `(void)f()`: what it throws
                       is lost; start it with startOwned/startDetached.
  silent catch         a catch block that neither logs, rethrows, keeps the
                       failure for the code after it, nor says in a comment
                       why the outcome is not a failure.
  widgets above        an include of features/ or app/ from src/widgets.
  Qt check in a test   QTRY_/QVERIFY/QCOMPARE (and QFAIL, QSKIP, QEXPECT_FAIL)
                       under tests/: every test is a GoogleTest one, where they
                       fail nothing and only return, so the test passes
                       unchecked; use GoogleTest's assertions and, to wait,
                       the macros of tests/support/wait_until.h.

Files whose findings stand for a reason are listed in scripts/scan_allow.txt
under `code`. Prints each other finding and exits 1 when there is any. Run
from the repository root.
"""
import os
import re
import sys

ROOTS = ["src", "host"]
TEST_ROOT = "tests"
QT_CHECK = re.compile(r"\b(QTRY_\w+|QVERIFY\w*|QCOMPARE\w*|QFAIL|QSKIP|QEXPECT_FAIL)\s*\(")
CATCH = re.compile(r"catch\s*\(([^)]*)\)\s*\{")
VOID_TASK = re.compile(r"\(void\)\s*[\w:.>-]+\s*\([^;]*\)\s*;")
HANDLED = re.compile(
    r"qWarning|qCritical|logEscaped|qFatal|\bthrow\b|current_exception|AppToast|setError|emit |//|"
    r"\b\w+\s*(=|\.append\(|\.reset\(\))|co_return\s+\w|return\s+\w|\w+\(.*(error|caught|failure)"
)


def allowed_files():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scan_allow.txt")
    allowed = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            scan, _, rest = line.strip().partition(" ")
            if scan == "code":
                allowed.add(rest.split(" -- ")[0].strip())
    return allowed


def sources(roots=ROOTS):
    for root in roots:
        for folder, _, files in os.walk(root):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    yield os.path.join(folder, name)


def catch_bodies(text):
    for match in CATCH.finditer(text):
        i, depth = match.end(), 1
        while depth and i < len(text):
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            i += 1
        yield match.start(), text[match.end() : i - 1]


def main():
    findings = []
    allowed = allowed_files()
    for path in sources():
        if path in allowed:
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        line_of = lambda pos: text.count("\n", 0, pos) + 1
        for match in VOID_TASK.finditer(text):
            call = match.group(0)
            # `(void)Singleton::instance();` forces creation; not a task.
            if call.endswith("instance();"):
                continue
            # Warm-ups on a worker thread discard a value, not a task.
            if "QtConcurrent::run" in text[text.rfind("\n", 0, match.start()) : match.start()]:
                continue
            findings.append(f"{path}:{line_of(match.start())}: (void) start: {call}")
        for pos, body in catch_bodies(text):
            if not HANDLED.search(body):
                findings.append(f"{path}:{line_of(pos)}: silent catch")
        if path.startswith("src/widgets/"):
            for match in re.finditer(r'#include "(features|app)/[^"]+"', text):
                findings.append(f"{path}:{line_of(match.start())}: widgets include {match.group(0)}")
    for path in sources([TEST_ROOT]):
        if path in allowed:
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for match in QT_CHECK.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            findings.append(f"{path}:{line}: Qt check in a GoogleTest test: {match.group(1)}")
    for line in findings:
        print(line)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
