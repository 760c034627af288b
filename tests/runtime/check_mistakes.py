"""Holds modules to the errors they say a type checker must report.

usage: python3 check_mistakes.py MODULE... -- MYPY_COMMAND...

A line of a module that ends in `# expect: CODE` must draw an error with that
code from the checker and no other error; a line without one must draw none.
So a module without the comment must check clean, and a mistake that the
checker only sees as a lost type (an Any returned where an int is declared, say)
does not pass for the mistake being caught. The checker runs once over all the
modules; errors it reports in other files (the modules' imports) are left to
the checks of those files. Prints one line per module and fails unless each
module got exactly what it expects.
"""

import os
import re
import subprocess
import sys

separator = sys.argv.index("--")
modules, command = sys.argv[1:separator], sys.argv[separator + 1 :]
EXPECT = re.compile(r"#\s*expect:\s*([a-z][a-z-]*)\s*$")
ERROR = re.compile(r"^(?P<file>.+?):(?P<line>\d+):(?:\d+:)? error: (?P<message>.*?)(?:  \[(?P<code>[a-z-]+)\])?$")

expected = {}  # path -> {line: code}
for module in modules:
    with open(module, encoding="utf-8") as handle:
        expected[os.path.abspath(module)] = {
            number: match.group(1)
            for number, text in enumerate(handle, 1)
            if (match := EXPECT.search(text.rstrip("\n")))
        }

run = subprocess.run(command + modules, capture_output=True, text=True)
if run.returncode not in (0, 1) or run.stderr.strip():
    sys.exit(f"the type checker failed (exit {run.returncode}):\n{run.stdout}{run.stderr}")
reported = {path: {} for path in expected}  # path -> {line: [(code, message)]}
for text in run.stdout.splitlines():
    match = ERROR.match(text)
    path = match and os.path.abspath(match.group("file"))
    if path in reported:
        line = int(match.group("line"))
        reported[path].setdefault(line, []).append((match.group("code") or "misc", match.group("message")))

failed = False
for path in sorted(expected):
    name = os.path.splitext(os.path.basename(path))[0]
    wanted, got = expected[path], reported[path]
    lines, right = [], True
    for line in sorted(set(wanted) | set(got)):
        said = "; ".join(f"{message} [{code}]" for code, message in got.get(line, [])) or "nothing"
        if line in wanted and {code for code, _ in got.get(line, [])} == {wanted[line]}:
            lines.append(f"line {line}: [{wanted[line]}] as expected: {said}")
            continue
        right = False
        want = f"expected [{wanted[line]}]" if line in wanted else "expected nothing"
        lines.append(f"line {line}: {want}, mypy reported {said}")
    failed = failed or not right
    print(f"{'ok' if right else 'WRONG':8}{name}{'' if lines else ': clean'}")
    for text in lines:
        print(f"          {text}")
sys.exit(1 if failed else 0)
