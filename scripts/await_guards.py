#!/usr/bin/env python3
"""Lists member use after a `co_await` that no guard protects.

After every `co_await` the object a member coroutine runs for may be gone (a
screen closed, a dialog destroyed while its request was out). So in a member
function of a class, between each `co_await` and the next use of a member
(`m_...`, `this`, a method of the class or of the Qt widget it derives from,
`emit`), a guard must stand: `if (!self) co_return;` or `if (!ok || !self)
...` (`self` any QPointer local), also at the top of each `catch` block of a
`try` that awaits; `if (self) ...` guards the statement it governs. An await
inside a loop needs its guard before the loop's next round too, and
`m_x = co_await f();` is a finding of its own (the store happens after the
wait). Static member functions have no object and are not scanned.

The scan reads text, not C++: it follows braces, `try`/`catch` and loops, not
every branch. A guard inside a nested block holds only until that block ends.

Findings the code answers otherwise (a process-lifetime singleton, folders
another change owns) are listed in scripts/scan_allow.txt under `await`, each
with its reason. Prints each other finding and exits 1 when there is any. Run
from the repository root.
"""
import os
import re
import sys

ROOTS = ["src", "host"]
ALLOW_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scan_allow.txt")

# Methods of QObject/QWidget/QDialog that a member function calls without `this->`.
QT_METHODS = {
    "accept", "reject", "done", "close", "show", "hide", "raise", "activateWindow",
    "setEnabled", "setVisible", "update", "repaint", "window", "parentWidget", "findChild",
    "findChildren", "deleteLater", "setFocus", "isVisible", "isEnabled", "width", "height", "rect",
    "layout", "setWindowTitle", "adjustSize", "resize", "move", "geometry", "sender", "parent",
    "objectName", "setProperty", "property", "setCursor", "unsetCursor", "setUpdatesEnabled",
    "setMinimumSize", "setFixedSize", "size", "mapToGlobal", "palette", "font", "style",
    "isActiveWindow", "setAttribute", "testAttribute", "installEventFilter", "blockSignals",
    "startTimer", "killTimer", "disconnect", "result", "setResult", "exec", "open",
}
KEYWORDS = {
    "if", "for", "while", "switch", "return", "co_return", "co_await", "co_yield", "sizeof",
    "catch", "static_cast", "dynamic_cast", "reinterpret_cast", "const_cast", "decltype",
    "alignof", "noexcept", "throw", "new", "delete", "qobject_cast", "Q_UNUSED", "assert",
}

IDENT = re.compile(r"[A-Za-z_]\w*")


def strip(text):
    """Comments and literals to spaces (newlines kept, so lines still count)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum()):
            k = text.find("(", i)
            delim = ")" + text[i + 2 : k] + '"'
            j = text.find(delim, k)
            j = n if j < 0 else j + len(delim)
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2 : j]))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isdigit() and text[i + 1 : i + 2].isalnum():
                out.append(c)  # digit separator 1'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (j - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def match_brace(text, i):
    """Index just past the brace block opening at text[i] == '{'."""
    depth = 0
    while i < len(text):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def class_methods(headers):
    """Class name -> names its body declares followed by `(` (methods, signals)."""
    methods, statics = {}, {}
    for text in headers:
        for m in re.finditer(r"\b(?:class|struct)\s+(?:\w+\s+)?(\w+)\s*(?:final\s*)?(?::[^{;]*)?\{", text):
            end = match_brace(text, m.end() - 1)
            names = methods.setdefault(m.group(1), set())
            braces = parens = 0
            i = m.end()
            while i < end - 1:
                c = text[i]
                braces += {"{": 1, "}": -1}.get(c, 0)
                if braces == 0 and parens == 0:
                    d = re.match(r"(~?[A-Za-z_]\w*)\s*\(", text[i:])
                    if d and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
                        decl = text[text.rfind("\n", 0, i) + 1 : i]
                        name = d.group(1)
                        # Macros, Qt classes and static functions need no object.
                        qt = re.match(r"Q[A-Z_]", name) or name.isupper()
                        if re.search(r"\bstatic\b", decl):
                            statics.setdefault(m.group(1), set()).add(name)
                        elif name not in KEYWORDS and not qt:
                            names.add(name)
                        i += len(d.group(1))
                        continue
                if braces == 0:
                    parens += {"(": 1, ")": -1}.get(c, 0)
                i += 1
    return methods, statics


def functions(text):
    """(class, name, body start, body end) of member function definitions at namespace level."""
    i, n = 0, len(text)
    last = 0
    while i < n:
        c = text[i]
        if c in ";}":
            last = i + 1
        elif c == "{":
            header = text[last:i]
            end = match_brace(text, i)
            if re.search(r"\bnamespace\b[^(]*$", header) or re.search(r'extern\s+"', header):
                last = i + 1
                i += 1
                continue
            paren = header.find("(")
            if paren >= 0 and not re.search(r"\b(class|struct|enum|union)\b", header[:paren]):
                names = list(re.finditer(r"(\w+)\s*::\s*(~?\w+)\s*$", header[:paren]))
                if names:
                    yield names[-1].group(1), names[-1].group(2), i, end, header
            i = end
            last = end
            continue
        i += 1


def blocks(body):
    """Every brace block of body: (keyword before it, start, end)."""
    out, stack = [], []
    for i, c in enumerate(body):
        if c == "{":
            stack.append(i)
        elif c == "}" and stack:
            start = stack.pop()
            head = body[max(0, start - 300) : start]
            kw = ""
            m = re.search(r"\b(for|while|switch|catch)\s*\([^{}]*\)\s*$|\b(try|do)\s*$", head)
            if m:
                kw = m.group(1) or m.group(2)
            out.append((kw, start, i + 1))
    return out


def skip_statement(body, i, end):
    """Index past the statement or block starting at body[i]."""
    while i < end and body[i].isspace():
        i += 1
    if i < end and body[i] == "{":
        return match_brace(body, i)
    depth = 0
    while i < end:
        c = body[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == ";" and depth <= 0:
            return i + 1
        i += 1
    return i


def skip_else(body, i, end):
    """Past an `else` chain that starts at body[i] (none: i)."""
    m = re.match(r"\s*else\b", body[i:end])
    if not m:
        return i
    k = i + m.end()
    iff = re.match(r"\s*if\s*(?:constexpr\s*)?\(", body[k:end])
    if iff:
        k = close_paren(body, k + iff.end() - 1)
        k = skip_statement(body, k, end)
        return skip_else(body, k, end)
    return skip_statement(body, k, end)


def close_paren(body, i):
    """Index past the parenthesis opening at body[i]."""
    depth = 0
    while i < len(body):
        if body[i] == "(":
            depth += 1
        elif body[i] == ")":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def guard_condition(body, i, end, guards):
    """`if (!self) ...` or `if (!ok || !self) ...`: a guard is one term of the
    condition's top-level `||`."""
    m = re.match(r"if\s*\(", body[i:end])
    if not m:
        return False
    close = close_paren(body, i + m.end() - 1)
    terms, depth, last = [], 0, i + m.end()
    for k in range(i + m.end(), close - 1):
        c = body[k]
        depth += {"(": 1, ")": -1}.get(c, 0)
        if depth == 0 and body.startswith("||", k):
            terms.append(body[last:k])
            last = k + 2
    terms.append(body[last : close - 1])
    return any(re.fullmatch(r"\s*!\s*(\w+)\s*", t) and re.fullmatch(r"\s*!\s*(\w+)\s*", t).group(1) in guards for t in terms)


def uses(body, spans, members, guards):
    """Walks the spans of body after an await, in order; returns the offset of
    the first unguarded member use. A guard on the straight line carries over
    to the next span (a loop's next round)."""
    guard_depth = None  # a guard holds while the walk stays at this depth or deeper
    for start, end in spans:
        if guard_depth is not None and guard_depth != float("-inf"):
            guard_depth = None
        hit, guard_depth = walk(body, start, end, members, guards, guard_depth)
        if hit is not None:
            return hit
    return None


def walk(body, start, end, members, guards, guard_depth):
    depth = floor = 0
    i = start
    while i < end:
        c = body[i]
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            if guard_depth is not None and depth < guard_depth:
                guard_depth = None
            if depth < floor:
                # Left the await's block: the branches beside it ran instead.
                floor = depth
                i = skip_else(body, i + 1, end)
                continue
        if not ((c.isalpha() or c == "_") and (i == 0 or not (body[i - 1].isalnum() or body[i - 1] == "_"))):
            i += 1
            continue
        m = IDENT.match(body, i)
        word = m.group(0)
        if depth == floor and word in ("co_return", "return", "throw"):
            return None, guard_depth  # the path from the await ends here
        if depth == floor and word in ("break", "continue"):
            # Out of the switch or loop: on at the end of the block that holds it.
            kinds = ("for", "while", "do") if word == "continue" else ("for", "while", "do", "switch")
            around = [b for b in BLOCKS if b[1] < i < b[2] and b[0] in kinds]
            if not around:
                return None, guard_depth
            innermost = max(around, key=lambda b: b[1])
            k = min(innermost[2] - 1, end)
            for ch in body[i:k]:
                depth += {"{": 1, "}": -1}.get(ch, 0)
            floor = min(floor, depth)
            i = k
            continue
        if word == "if":
            if guard_condition(body, i, end, guards):
                # On the straight line from the await the guard holds to the end;
                # inside a branch, until the branch ends.
                held = float("-inf") if depth == floor else depth
                guard_depth = held if guard_depth is None else min(guard_depth, held)
                # The rest of the condition runs only when the guard let it.
                i = close_paren(body, i + body[i:end].index("("))
                continue
            p = re.match(r"if\s*\(\s*(\w+)\s*(\)|&&)", body[i:end])
            if p and p.group(1) in guards:
                # `if (self) ...`: the statement it governs is guarded.
                k = close_paren(body, i + body[i:end].index("("))
                k = skip_statement(body, k, end)
                i = k
                continue
        if guard_depth is None:
            before = body[max(0, i - 2) : i]
            after = body[m.end() : m.end() + 40].lstrip()
            qualified = before.endswith(("->", "::")) or before[-1:] == "."
            member = (word.startswith("m_") or word in ("this", "emit", "Q_EMIT")) and not qualified
            if word in ("emit", "Q_EMIT") and re.match(r"(\w+)\s*->", after) and re.match(r"(\w+)", after).group(1) in guards:
                member = False  # `emit self->changed()`: through the guard
            if not member and word in members and after.startswith("(") and not qualified:
                # `Type name(` declares a local; only a call counts.
                prev = body[max(0, i - 80) : i].rstrip()
                if not re.search(r"[\w>&*]$", prev) or re.search(r"\b(return|co_return|co_await|else)$", prev):
                    member = True
            if member:
                return i, guard_depth
        i = m.end()
    return None, guard_depth


BLOCKS = []  # the brace blocks of the function being scanned
LAMBDA_HEAD = re.compile(r"\]\s*(?:\([^()]*(?:\([^()]*\)[^()]*)*\))?\s*(?:mutable\s*)?(?:->\s*[^{;]*)?$")


def scan_function(body, members):
    guards = set(re.findall(r"QPointer\s*<[^;>]*>\s*(\w+)\s*[({=]", body))
    guards |= set(re.findall(r"QPointer\s+(\w+)\s*[({=]", body))
    bl = blocks(body)
    global BLOCKS
    BLOCKS = bl
    found = []
    for aw in re.finditer(r"\bco_await\b", body):
        # End of the awaiting statement.
        j, depth = aw.end(), 0
        while j < len(body):
            if body[j] in "({[":
                depth += 1
            elif body[j] in ")}]":
                if depth == 0:
                    break
                depth -= 1
            elif body[j] == ";" and depth == 0:
                break
            j += 1
        inner = [b for b in bl if b[1] < aw.start() < b[2]]
        # A lambda's body is its own function: the await's reach ends with it.
        limit = len(body)
        lambdas = [b for b in inner if LAMBDA_HEAD.search(body[max(0, b[1] - 300) : b[1]])]
        if lambdas:
            innermost = max(lambdas, key=lambda b: b[1])
            limit = innermost[2] - 1
            inner = [b for b in inner if b[1] >= innermost[1]]
        # `m_x = co_await f();` stores into the member after the wait.
        stmt = max(body.rfind(";", 0, aw.start()), body.rfind("{", 0, aw.start()), body.rfind("}", 0, aw.start()))
        lhs = body[stmt + 1 : aw.start()]
        if re.search(r"\b(co_return|throw)\b", lhs):
            continue  # the path ends with the await's statement
        stored = re.search(r"(?:^|[;{}()]|\belse)\s*(m_\w+(?:\s*(?:\.|->)\s*\w+)*)\s*=\s*$", lhs)
        if stored:
            found.append((aw.start(), stmt + 1 + stored.start(1)))
            continue
        # `if (x) a = co_await f(); else ...`: the else branch is not on the path.
        if j < len(body) and body[j] == ";":
            j = skip_else(body, j + 1, limit)
        regions = [[(j, limit)]]
        for kw, s, e in inner:
            if kw in ("for", "while", "do"):
                regions.append([(j, e - 1), (s + 1, aw.start())])
            if kw == "try":
                # Each catch of this try starts unguarded, and so does what follows it.
                k = e
                while True:
                    m = re.match(r"\s*catch\s*\([^)]*\)\s*\{", body[k:limit])
                    if not m:
                        break
                    cs = k + m.end() - 1
                    regions.append([(cs + 1, limit)])
                    k = match_brace(body, cs)
        for spans in regions:
            hit = uses(body, spans, members, guards)
            if hit is not None:
                found.append((aw.start(), hit))
                break
    return found


def load_allow():
    allow = []
    if not os.path.exists(ALLOW_FILE):
        return allow
    with open(ALLOW_FILE, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            scan, _, rest = line.partition(" ")
            target = rest.split(" -- ")[0].strip()
            if scan == "await":
                allow.append(target)
    return allow


def allowed(allow, path, cls, fn):
    for a in allow:
        where, _, symbol = a.partition(":")
        if not (path == where or (where.endswith("/") and path.startswith(where))):
            continue
        if not symbol or symbol == cls or symbol == f"{cls}::{fn}":
            return True
    return False


def main():
    files = []
    for root in ROOTS:
        for folder, _, names in os.walk(root):
            for name in names:
                if name.endswith((".cpp", ".h")):
                    files.append(os.path.join(folder, name))
    texts = {}
    for path in sorted(files):
        with open(path, encoding="utf-8") as f:
            texts[path] = strip(f.read())
    methods, statics = class_methods([t for p, t in texts.items() if p.endswith(".h")])
    allow = load_allow()
    findings = []
    for path, text in texts.items():
        if not path.endswith(".cpp") or "co_await" not in text:
            continue
        for cls, fn, s, e, header in functions(text):
            body = text[s:e]
            if "co_await" not in body or allowed(allow, path, cls, fn):
                continue
            if fn in statics.get(cls, set()) and fn not in methods.get(cls, set()):
                continue  # a static function has no object to outlive
            own = methods.get(cls, set())
            members = (own | QT_METHODS) - (statics.get(cls, set()) - own)
            for aw, use in scan_function(body, members):
                line = text.count("\n", 0, s + aw) + 1
                use_line = text.count("\n", 0, s + use) + 1
                word = IDENT.match(body, use).group(0)
                findings.append(f"{path}:{line}: {cls}::{fn}: `{word}` on line {use_line} after co_await, no guard")
    for f in findings:
        print(f)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
