#!/usr/bin/env python3
"""Compares the text and JSON helpers with Python's own str and json behaviour.

Usage: platform_oracle.py PATH_TO_PLATFORM_PROBE
"""
import json
import random
import struct
import subprocess
import sys
import unicodedata

probe = sys.argv[1]
rng = random.Random(20261214)
failures = []


def run(mode, text):
    done = subprocess.run([probe, mode], input=text.encode("utf-8"), capture_output=True, check=True)
    return done.stdout.decode("utf-8")


def assigned(cp):
    return not (0xD800 <= cp <= 0xDFFF) and unicodedata.category(chr(cp)) not in ("Cn", "Cs")


def random_text(max_len=12):
    pools = [
        lambda: chr(rng.randrange(0x20, 0x7F)),
        lambda: chr(rng.randrange(0, 0x20)),
        lambda: rng.choice('"\\/\x7f\u2028\u2029\ufeff'),
        lambda: chr(rng.randrange(0xA0, 0x800)),
        lambda: chr(rng.choice([c for c in range(0x370, 0x400)] + [0x130, 0x131, 0xDF, 0x149, 0x1F0, 0xFB01])),
        lambda: chr(rng.randrange(0x10000, 0x1FAFF)),
        lambda: rng.choice(" \t\n\u3000\u00a0\u2003\x1c\x85"),
    ]
    return "".join(rng.choice(pools)() for _ in range(rng.randrange(0, max_len)))


def random_float():
    while True:
        choice = rng.random()
        if choice < 0.5:
            value = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
        else:
            value = rng.choice([1, -1]) * rng.random() * 10.0 ** rng.randrange(-30, 30)
        if value == value and abs(value) != float("inf"):
            return value


def random_value(depth=0):
    kinds = ["null", "bool", "int", "bigint", "float", "text"]
    if depth < 4:
        kinds += ["list", "object", "object"]
    kind = rng.choice(kinds)
    if kind == "null":
        return None
    if kind == "bool":
        return rng.random() < 0.5
    if kind == "int":
        return rng.randrange(-(2**63), 2**64)
    if kind == "bigint":
        return rng.choice([1, -1]) * rng.randrange(2**64, 10**rng.randrange(20, 60))
    if kind == "float":
        return random_float()
    if kind == "text":
        return random_text()
    if kind == "list":
        return [random_value(depth + 1) for _ in range(rng.randrange(0, 5))]
    return {random_text(6): random_value(depth + 1) for _ in range(rng.randrange(0, 6))}


# JSON: every document read and written back in the three forms.
for round_number in range(150):
    document = random_value()
    got = run("json", json.dumps(document)).split("\n")
    if len(got) != 4 or got[3] != "":
        failures.append(f"json: expected three lines, got {got!r}")
        continue
    want = [
        json.dumps(document, ensure_ascii=False),
        json.dumps(document, ensure_ascii=False, sort_keys=True, separators=(",", ":")),
        json.dumps(document),
    ]
    for form, g, w in zip(("output", "compact_sorted", "release_state"), got, want):
        if g != w:
            failures.append(f"json {form}: {w!r} != {g!r}")

# Case mapping and trimming: every assigned code point alone, then random texts.
singles = [chr(cp) for cp in range(0x110000) if assigned(cp)]
texts = singles + [random_text(20) for _ in range(20000)] + ["\u0391\u03a3 \u03a3\u0391 a\u03a3b \u03a3"]
rows = json.loads(run("case", json.dumps(texts)))
if len(rows) != len(texts):
    failures.append(f"case: {len(texts)} texts but {len(rows)} rows")
for text, (lower, upper, trimmed) in zip(texts, rows):
    want = (text.lower(), text.upper(), text.strip())
    if (lower, upper, trimmed) != want:
        failures.append(f"case {text!r}: want {want!r}, got {(lower, upper, trimmed)!r}")

for line in failures[:40]:
    print(line)
print(f"{len(failures)} mismatches")
sys.exit(1 if failures else 0)
