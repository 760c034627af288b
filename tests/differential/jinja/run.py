#!/usr/bin/env python3
"""Renders every case of the corpus with jinja-render and with Jinja2, and
compares the outputs byte for byte. A case where Jinja2 raises must fail in
jinja-render too (any non-zero exit).

Corpus files (corpus/*.txt) hold cases:

    === name of the case
    --- main.j2            (the rendered template; more templates may follow)
    {{ x }}
    --- base.j2
    ...
    --- context            (optional, a JSON object)
    {"x": 1}
    --- error              (optional: Jinja2 must fail on this case)

usage: run.py JINJA_RENDER [NAME_FILTER]
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile

import jinja2

HERE = pathlib.Path(__file__).resolve().parent


def load_cases():
    cases = []
    for path in sorted((HERE / "corpus").glob("*.txt")):
        current = None
        section = None
        for line in path.read_text(encoding="utf-8").split("\n"):
            if line.startswith("=== "):
                current = {"name": f"{path.stem}: {line[4:].strip()}", "files": {}, "context": "{}", "error": False}
                cases.append(current)
                section = None
                continue
            if line.startswith("--- ") and current is not None:
                section = line[4:].strip()
                if section == "error":
                    current["error"] = True
                    section = None
                elif section == "context":
                    current["context"] = ""
                else:
                    current["files"][section] = None
                continue
            if current is None or section is None:
                continue
            if section == "context":
                current["context"] += line + "\n"
            else:
                prev = current["files"][section]
                current["files"][section] = line if prev is None else prev + "\n" + line
    for case in cases:
        for name, text in case["files"].items():
            case["files"][name] = text or ""
            # A blank line ends each section; it is not part of the template.
            if case["files"][name].endswith("\n"):
                case["files"][name] = case["files"][name][:-1]
    return cases


def render_jinja2(directory, context):
    env = jinja2.Environment(
        loader=jinja2.FileSystemLoader(directory),
        autoescape=jinja2.select_autoescape(["html", "htm", "xml"]),
        trim_blocks=True,
        lstrip_blocks=True,
    )
    env.policies["json.dumps_kwargs"] = {"sort_keys": True, "ensure_ascii": False}
    text = env.get_template("main.j2").render(**context)
    return text.rstrip() + "\n"


def main():
    binary = sys.argv[1]
    name_filter = sys.argv[2] if len(sys.argv) > 2 else ""
    cases = [c for c in load_cases() if name_filter in c["name"]]
    failures = []
    errors = 0
    for case in cases:
        with tempfile.TemporaryDirectory() as tmp:
            tdir = os.path.join(tmp, "templates")
            os.makedirs(tdir)
            for name, text in case["files"].items():
                target = os.path.join(tdir, name)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "w", encoding="utf-8", newline="") as fh:
                    fh.write(text)
            ctx_path = os.path.join(tmp, "context.json")
            with open(ctx_path, "w", encoding="utf-8") as fh:
                fh.write(case["context"])
            context = json.loads(case["context"])
            try:
                expected = render_jinja2(tdir, context)
                expected_error = None
            except Exception as exc:  # noqa: BLE001 - any failure is an expected error
                expected = None
                expected_error = f"{type(exc).__name__}: {exc}"
            if case["error"] and expected_error is None:
                failures.append((case["name"], "corpus says error but Jinja2 rendered", repr(expected), ""))
                continue
            proc = subprocess.run([binary, tdir, "main.j2", ctx_path], capture_output=True, timeout=60)
            got = proc.stdout.decode("utf-8", "replace")
            if expected_error is not None:
                errors += 1
                if proc.returncode == 0:
                    failures.append((case["name"], f"Jinja2 failed ({expected_error}) but jinja-render rendered",
                                     "", got))
                elif proc.returncode < 0 or "Sanitizer" in proc.stderr.decode("utf-8", "replace"):
                    failures.append((case["name"], "jinja-render crashed", "", proc.stderr.decode()))
                continue
            if proc.returncode != 0:
                failures.append((case["name"], "jinja-render failed: " + proc.stderr.decode("utf-8", "replace"),
                                 expected, ""))
            elif got != expected:
                failures.append((case["name"], "output differs", expected, got))
    for name, why, expected, got in failures:
        print(f"FAIL {name}: {why}")
        if expected or got:
            print(f"  expected: {expected!r}")
            print(f"  got:      {got!r}")
    print(f"{len(cases) - len(failures)}/{len(cases)} cases agree ({errors} error cases)")
    return 1 if failures or not cases else 0


if __name__ == "__main__":
    sys.exit(main())
