#!/usr/bin/env python3
"""Times the compatibility comparison of `tembro diff` on a synthetic project
with one field changed in every operation: against a cache file that holds
the baseline's contracts (field by field), against an old cache file with
fingerprints only, and against the git tag itself.

run.py [--build DIR] [--runs R] [--operations N] [--work DIR]

The project (bench/validate/generate_project.py, postprocess "none") is
committed and tagged bench-1; then the response field `id` of every
operation is made optional, a breaking change in each that both comparisons
see (the fingerprint covers the success response). Stages, each
`diff --baseline-ref bench-1` on the changed project:

  fingerprints  cache file from `baseline-cache` without its contracts and models
  fields        cache file from `tembro baseline save` (contracts and models)
  git           no cache file: contracts and models read from the tag

Reported: the median processor time (user and system, git included) of R
runs, and the ratios fields/fingerprints (target at most 1.2) and
git/fields (target at most 2). Wall clock on a shared machine mostly
measures the neighbours, so it is not used.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
GENERATE_PROJECT = os.path.join(ROOT, "bench", "validate", "generate_project.py")
REF = "bench-1"
CONFIG = '[generator]\npostprocess = "none"\n'
GIT_ENV = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL="/dev/null")
TARGETS = {"fields/fingerprints": 1.2, "git/fields": 2.0}
RESPONSE_ID = "        id:\n          type: string\n          required: true\n"


def git(args, cwd):
    subprocess.run(["git", "-c", "user.name=Bench", "-c", "user.email=bench@example.com", "-c",
                    "commit.gpgSign=false", "-c", "tag.gpgSign=false"] + args,
                   cwd=cwd, env=GIT_ENV, check=True, stdout=subprocess.DEVNULL)


def cpu_seconds(argv):
    """Exit status, output and processor seconds (children included) of one run."""
    with tempfile.TemporaryFile("w+") as out:
        child = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, text=True)
        _, wait_status, usage = os.wait4(child.pid, 0)
        out.seek(0)
        return os.waitstatus_to_exitcode(wait_status), out.read(), usage.ru_utime + usage.ru_stime


def median_seconds(label, argv, runs, expect):
    spent = []
    for _ in range(runs):
        status, output, seconds = cpu_seconds(argv)
        if status != 0 or expect not in output:
            sys.exit(f"{label}: status {status}, {expect!r} missing:\n{output[-2000:]}")
        spent.append(seconds)
    return statistics.median(spent)


def change_every_operation(project):
    changed = 0
    for directory, _, files in os.walk(os.path.join(project, ".tembro", "contracts")):
        for name in files:
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8") as handle:
                text = handle.read()
            if RESPONSE_ID in text:
                text = text.replace(RESPONSE_ID, RESPONSE_ID.replace("          required: true\n", ""), 1)
                changed += 1
                with open(path, "w", encoding="utf-8") as handle:
                    handle.write(text)
    return changed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--operations", type=int, default=10000)
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "tembro-bench-compatibility"))
    args = parser.parse_args()
    tembro = os.path.join(args.build, "tembro")

    project = os.path.join(args.work, f"n{args.operations}")
    shutil.rmtree(project, ignore_errors=True)
    os.makedirs(args.work, exist_ok=True)
    subprocess.run([sys.executable, GENERATE_PROJECT, "--operations", str(args.operations), project], check=True,
                   stdout=subprocess.DEVNULL)
    with open(os.path.join(project, ".tembro", "config.toml"), "w", encoding="utf-8") as handle:
        handle.write(CONFIG)
    # An old cache file: what `baseline-cache` writes, without the contracts and models.
    old_form = json.loads(subprocess.run([os.path.join(args.build, "baseline-cache"), project], check=True,
                                         stdout=subprocess.PIPE, text=True).stdout)
    old_form.pop("contracts", None)
    old_form.pop("models", None)
    fingerprints = json.dumps(old_form)
    git(["init", "-q"], project)
    git(["add", "-A"], project)
    git(["commit", "-q", "-m", "contracts"], project)
    git(["tag", REF], project)
    subprocess.run([tembro, "baseline", "save", "--ref", REF, "--project-dir", project], check=True,
                   stdout=subprocess.DEVNULL)
    cache = os.path.join(project, ".tembro", "cache", "baseline", f"{REF}.json")
    with open(cache, encoding="utf-8") as handle:
        fields = handle.read()
    changed = change_every_operation(project)
    if changed != args.operations:
        sys.exit(f"changed {changed} of {args.operations} operations")

    diff = [tembro, "diff", "--baseline-ref", REF, "--project-dir", project]
    results = {}
    with open(cache, "w", encoding="utf-8") as handle:
        handle.write(fingerprints)
    results["fingerprints"] = median_seconds("fingerprints", diff, args.runs, "fingerprint-mismatch-vs-baseline")
    with open(cache, "w", encoding="utf-8") as handle:
        handle.write(fields)
    results["fields"] = median_seconds("fields", diff, args.runs, "response-field-made-optional")
    os.remove(cache)
    results["git"] = median_seconds("git", diff, args.runs, "response-field-made-optional")

    ratios = {"fields/fingerprints": results["fields"] / results["fingerprints"],
              "git/fields": results["git"] / results["fields"]}
    print(f"operations {args.operations}, cache file {len(fields) / 1e6:.1f} MB with contracts, "
          f"{len(fingerprints) / 1e6:.1f} MB fingerprints only; median cpu s of {args.runs} runs")
    for stage, seconds in results.items():
        print(f"  {stage:<13} {seconds:8.3f}")
    for name, ratio in ratios.items():
        mark = "!" if ratio > TARGETS[name] else " "
        print(f"  {name:<20} {ratio:6.2f}{mark} (target {TARGETS[name]})")


if __name__ == "__main__":
    main()
