#!/usr/bin/env python3
"""Compares yaml-dump with yaml.safe_load over a corpus of YAML documents.

Usage: compare.py YAML_DUMP DIR

Every corpus/*.yaml file is loaded by both; the reference value is written in
yaml-dump's typed JSON form and the two must be equal, or both must fail.
libyaml_only/*.yaml holds inputs on which the reference loader's own scanner
and libyaml disagree about what is well formed; each is checked against its
*.expected.json instead.
"""
import base64
import datetime
import json
import pathlib
import subprocess
import sys

import yaml


class Unrepresentable(Exception):
    """A recursive value, which the reader refuses."""


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def canonical(value, active=()):
    if value is None or isinstance(value, (bool, str)):
        return value
    if isinstance(value, int):
        return {"int": str(value)}
    if isinstance(value, float):
        return {"float": repr(value)}
    if isinstance(value, bytes):
        return {"bytes": base64.b64encode(value).decode("ascii")}
    if isinstance(value, datetime.datetime):
        return {"timestamp": value.isoformat()}
    if isinstance(value, datetime.date):
        return {"date": value.isoformat()}
    if id(value) in active:
        raise Unrepresentable()
    active = active + (id(value),)
    if isinstance(value, (list, tuple)):
        return [canonical(item, active) for item in value]
    if isinstance(value, (set, frozenset)):
        return {"set": sorted((canonical(item, active) for item in value), key=compact)}
    if isinstance(value, dict):
        return {"map": [[canonical(k, active), canonical(v, active)] for k, v in value.items()]}
    raise TypeError(f"unexpected type {type(value)!r}")


def reference(path):
    """The expected typed JSON of a file, or None when loading it fails."""
    try:
        data = yaml.safe_load(path.read_bytes().decode("utf-8"))
        return canonical({} if data is None else data)
    except Exception:  # any failure of the reference loader counts as an error
        return None


def dump(tool, path):
    run = subprocess.run([tool, str(path)], capture_output=True, timeout=60)
    if run.returncode != 0:
        return "exit status %d: %s" % (run.returncode, run.stderr.decode("utf-8", "replace").strip())
    return json.loads(run.stdout.decode("utf-8"))


def main():
    tool, root = sys.argv[1], pathlib.Path(sys.argv[2])
    failures, checked = [], 0
    for path in sorted((root / "corpus").glob("*.yaml")):
        checked += 1
        expected, actual = reference(path), dump(tool, path)
        if expected is None:
            if not (isinstance(actual, dict) and list(actual) == ["error"]):
                failures.append(f"{path.name}: reference loader fails, yaml-dump gives {compact(actual)}")
        elif actual != expected:
            failures.append(f"{path.name}:\n  expected {compact(expected)}\n  actual   {compact(actual)}")
    for path in sorted((root / "libyaml_only").glob("*.yaml")):
        checked += 1
        expected = json.loads(path.with_suffix(".expected.json").read_text("utf-8"))
        actual = dump(tool, path)
        if expected == {"error": True}:
            ok = isinstance(actual, dict) and list(actual) == ["error"]
        else:
            ok = actual == expected
        if not ok:
            failures.append(f"{path.name}:\n  expected {compact(expected)}\n  actual   {compact(actual)}")
    for failure in failures:
        print(failure)
    print(f"{checked - len(failures)} of {checked} documents agree")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
