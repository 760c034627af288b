#!/usr/bin/env python3
"""Compares the endpoint-filter wildcard with Python's fnmatch.fnmatchcase on
random patterns and texts, and the malformed-pattern check with a plain
reading of its rule (a backslash escapes, `[` opens, `]` closes).

Usage: wildcard_oracle.py PATH_TO_WILDCARD_PROBE
"""
import random
import subprocess
import sys
from fnmatch import fnmatchcase

probe = sys.argv[1]
rng = random.Random(20261214)
PATTERN_CHARS = "ab/_.[]!-*?\\é€"
TEXT_CHARS = "ab/_.[]!-\\é€"


def malformed(pattern):
    open_set, i = False, 0
    while i < len(pattern):
        c = pattern[i]
        if c == "\\":
            i += 1
        elif c == "[":
            open_set = True
        elif c == "]":
            open_set = False
        i += 1
    return open_set


cases = []
for _ in range(30000):
    pattern = "".join(rng.choice(PATTERN_CHARS) for _ in range(rng.randrange(0, 9)))
    text = "".join(rng.choice(TEXT_CHARS) for _ in range(rng.randrange(0, 9)))
    cases.append((pattern, text))
# Texts that the pattern was made from, so that matches are common too.
for _ in range(10000):
    text = "".join(rng.choice(TEXT_CHARS) for _ in range(rng.randrange(1, 9)))
    pattern = "".join(rng.choice(["*", "?", "[" + c + "-z]", "[!" + c + "]", c]) for c in text)
    cases.append((pattern, text))

feed = "".join(f"{p}\t{t}\n" for p, t in cases)
got = subprocess.run([probe], input=feed.encode("utf-8"), capture_output=True, check=True).stdout.decode().split()
failures = []
for (pattern, text), answer in zip(cases, got):
    want = ("1" if fnmatchcase(text, pattern) else "0") + ("1" if malformed(pattern) else "0")
    if answer != want:
        failures.append(f"{pattern!r} ~ {text!r}: got {answer}, want {want}")
if len(got) != len(cases):
    failures.append(f"{len(got)} answers for {len(cases)} cases")
for failure in failures[:20]:
    print(failure)
print(f"{len(cases)} cases, {len(failures)} failures")
sys.exit(1 if failures else 0)
