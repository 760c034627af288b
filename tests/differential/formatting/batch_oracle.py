#!/usr/bin/env python3
"""The generated tree formatted by `tembro gen` with black equals each file
formatted on its own by the real black, fed the unformatted text on standard
input with the target as --stdin-filename in the project directory.

batch_oracle.py TEMBRO FIXTURE_PROJECT...

Each project runs with and without a pyproject.toml that sets black options,
with the format cache turned off.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

PYPROJECT = "[tool.black]\nline-length = 60\nskip-string-normalization = true\n"


def with_postprocess(config, mode):
    line = f'postprocess = "{mode}"'
    if re.search(r"^postprocess = .*$", config, re.M):
        return re.sub(r"^postprocess = .*$", line, config, flags=re.M)
    if "[generator]" in config:
        return config.replace("[generator]\n", f"[generator]\n{line}\n")
    return config + f"\n[generator]\n{line}\n"


def generate(tembro, fixture, root, mode, pyproject):
    project = os.path.join(root, mode)
    shutil.copytree(fixture, project)
    config_path = os.path.join(project, ".tembro", "config.toml")
    config = open(config_path).read() if os.path.exists(config_path) else ""
    with open(config_path, "w") as out:
        out.write(with_postprocess(config, mode))
    if pyproject:
        with open(os.path.join(project, "pyproject.toml"), "w") as out:
            out.write(pyproject)
    env = dict(os.environ, TEMBRO_CACHE_DIR="")
    run = subprocess.run([tembro, "gen", "--baseline-ref", "rel-1"], cwd=project, env=env, capture_output=True,
                         text=True)
    if run.returncode != 0:
        sys.exit(f"{fixture} ({mode}): gen failed:\n{run.stdout}\n{run.stderr}")
    return project


def python_files(project):
    found = {}
    for base, _, names in os.walk(project):
        for name in names:
            if name.endswith(".py"):
                path = os.path.join(base, name)
                found[os.path.relpath(path, project)] = path
    return found


def main():
    tembro, fixtures = sys.argv[1], sys.argv[2:]
    failures = compared = 0
    for fixture in fixtures:
        for pyproject in (None, PYPROJECT):
            with tempfile.TemporaryDirectory() as root:
                raw = generate(tembro, fixture, root, "none", pyproject)
                formatted = generate(tembro, fixture, root, "black", pyproject)
                raw_files, formatted_files = python_files(raw), python_files(formatted)
                if sorted(raw_files) != sorted(formatted_files):
                    sys.exit(f"{fixture}: different file sets")
                for relpath, path in sorted(formatted_files.items()):
                    text = open(raw_files[relpath], encoding="utf-8").read()
                    oracle = subprocess.run(["black", "--stdin-filename", path, "-"], cwd=formatted, input=text,
                                            capture_output=True, text=True, check=True).stdout
                    got = open(path, encoding="utf-8").read()
                    compared += 1
                    if got != oracle:
                        failures += 1
                        print(f"MISMATCH {os.path.basename(fixture)} pyproject={bool(pyproject)} {relpath}")
    print(f"{compared} files compared, {failures} mismatches")
    if compared == 0 or failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
