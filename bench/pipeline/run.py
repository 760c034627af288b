#!/usr/bin/env python3
"""Times `tembro diff` and `tembro gen` on synthetic projects against a bare
libyaml parse of the same contracts; prints medians, ratios, peak memory and
the growth from the smallest to the largest size.

run.py [--build DIR] [--runs R] [--git-runs G] [--sizes 1000,10000] [--format-size N]
       [--edit-size N] [--edit-runs E] [--work DIR] [--cores C]

Every project (bench/validate/generate_project.py) is configured with
generator.postprocess = "none" and carries a baseline cache for ref bench-1
made by `baseline-cache` (fingerprints, contracts and shared models, as `tembro baseline
save` writes it). A copy of it is committed in a git repository and
tagged bench-1, without the cache, for the git baseline. Stages:

  parse       bench-yaml-parse over the contracts and models (the floor)
  diff        diff --baseline-ref bench-1 on the written tree ("No changes"), cache baseline,
              after one untimed run more than a second after the tree was written:
              an unchanged project, as a repeated run finds it
  diff-git    the same with the baseline read from the git tag
  gen         gen --baseline-ref bench-1 into an empty generated directory
  cp          cp -r of the written generated tree (with parse: the cost of copying the result)
  check       gen --check on the written tree, after one untimed run as for diff
  diff-one    diff after one contract's description changed (a new text each run)
  check-one   gen --check after the same kind of change (exit status 1: drift)

With black installed, a copy of the --format-size project (default 1000, 0
skips) is set to generator.postprocess = "black" with its own format cache
(TEMBRO_CACHE_DIR) and its tree written formatted:

  fmt-cold    gen --check with the format cache emptied before each run
  fmt-warm    gen --check with the cache filled by earlier runs
  fmt-ask     the same with the recorded formatter versions removed before
              each run, so that black is started once to tell its version
  fmt-one     diff after one operation's description changed (a new text each run)
  check-none  gen --check of the same project with formatting off (the floor)

Each of these drops the runs kept by earlier ones (.tembro/cache/generation/runs)
first, so that every run plans; the record of the last apply stays.

With black installed, the edit cost is measured on two copies of the
--edit-size project (default 1000, 0 skips), one with generator.postprocess =
"black" and its format cache, one with "none", both generated once first.
Then, E times (--edit-runs, default 3), the description of the same
operation is changed in both to a new text and:

  gen-black     gen of the black copy
  gen-none      gen of the copy with formatting off
  black-edited  one black run, as gen runs it (--quiet, from the project
                directory, over copies under .tembro), over the Python files
                that gen-none changed, found by comparing the generated tree
                before and after

edit/(none+black) is gen-black / (gen-none + black-edited), in wall and
processor time; the changed files and their sizes are listed, since they
explain the figure, and a changed file that black-edited does not format
to gen-black's text is named. The format cache of this mode (edit-format-cache in --work)
is kept between invocations, so only the first one formats the whole project;
each edit's text is new to it. `run.py --sizes '' --format-size 0` measures
the edit cost alone.

An empty --sizes skips the size stages: `run.py --sizes '' --format-size 50
--edit-size 0` measures the format cache alone.

Each stage runs R times (the git baseline G times, as it starts a
git process per contract) under /usr/bin/time: the median processor time (user
and system, child processes included; on a shared machine wall clock mostly
measures the neighbours; the edit-cost stages report both) and the largest
peak resident size are reported.
Removing the generated tree before each `gen` run is not timed.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
GENERATE_PROJECT = os.path.join(ROOT, "bench", "validate", "generate_project.py")
REF = "bench-1"
CONFIG = '[generator]\npostprocess = "none"\n'
GIT_ENV = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL="/dev/null")

# Targets: a ratio to a floor, or peak memory to contract bytes.
TARGETS = {
    "diff/parse": 2.5,
    "gen/(parse+cp)": 3.0,
    "check/parse": 2.5,
    "diff-one/parse": 3.0,
    "check-one/parse": 3.0,
    "peak/contracts": 20.0,
    "fmt-warm/none": 1.2,
    "edit/(none+black)": 2.0,
}


def timed(argv, cwd=None):
    """Exit status, output, processor seconds, peak resident KiB and wall
    seconds of one run. The processor time is the resource usage of
    /usr/bin/time, which holds its child's and the child's children (git,
    black); the peak comes from /usr/bin/time itself."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report, \
            tempfile.TemporaryFile("w+") as out:
        started = time.monotonic()
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv, stdout=out,
                                 stderr=subprocess.STDOUT, text=True, cwd=cwd)
        _, wait_status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - started
        child.returncode = os.waitstatus_to_exitcode(wait_status)
        out.seek(0)
        peak_kib = int(report.read().split()[-1])
        return child.returncode, out.read(), usage.ru_utime + usage.ru_stime, peak_kib, wall


def checked(label, argv, cwd=None, expect_out=None, statuses=(0,)):
    """One timed run that must end with one of `statuses`: processor seconds, peak KiB, wall seconds."""
    status, output, spent, peak, wall = timed(argv, cwd)
    if status not in statuses:
        sys.exit(f"{label}: exit status {status}: {' '.join(argv)}\n{output[-2000:]}")
    if expect_out and expect_out not in output:
        sys.exit(f"{label}: expected {expect_out!r} in the output of {' '.join(argv)}:\n{output[-2000:]}")
    return spent, peak, wall


def medians(samples):
    """Median processor seconds, largest peak KiB and median wall seconds of
    (processor, peak, wall) samples."""
    return (statistics.median(s[0] for s in samples), max(s[1] for s in samples),
            statistics.median(s[2] for s in samples))


def measure(label, argv, runs, before=None, expect_out=None, statuses=(0,)):
    """Median processor seconds, largest peak KiB and median wall seconds over
    `runs`; `before` runs untimed ahead of each run."""
    samples = []
    for _ in range(runs):
        if before:
            before()
        samples.append(checked(label, argv, expect_out=expect_out, statuses=statuses))
    return medians(samples)


def description_editor(contracts, label):
    """The first contract below `contracts` (sorted), its text, and a function
    that gives its description a new text on each call."""
    path = sorted(os.path.join(d, n) for d, _, names in os.walk(contracts) for n in names if n.endswith(".yaml"))[0]
    original = open(path, encoding="utf-8").read()
    edits = iter(range(1_000_000))

    def edit():
        text = re.sub(r"^description: .*$", f"description: {label} {next(edits)}", original, count=1, flags=re.M)
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(text)

    return path, original, edit


def contract_bytes(project):
    total = 0
    for directory, _, files in os.walk(os.path.join(project, ".tembro")):
        total += sum(os.path.getsize(os.path.join(directory, name)) for name in files if name.endswith(".yaml"))
    return total


def git(args, cwd):
    subprocess.run(["git", "-c", "user.name=Bench", "-c", "user.email=bench@example.com", "-c",
                    "commit.gpgSign=false", "-c", "tag.gpgSign=false"] + args,
                   cwd=cwd, env=GIT_ENV, check=True, stdout=subprocess.DEVNULL)


def make_projects(size, work, build):
    """The cache project and its git twin, both with the generated tree written."""
    project = os.path.join(work, f"n{size}")
    shutil.rmtree(project, ignore_errors=True)
    subprocess.run([sys.executable, GENERATE_PROJECT, "--operations", str(size), project], check=True)
    with open(os.path.join(project, ".tembro", "config.toml"), "w", encoding="utf-8") as handle:
        handle.write(CONFIG)
    cache = subprocess.run([os.path.join(build, "baseline-cache"), project], check=True, stdout=subprocess.PIPE,
                           text=True).stdout
    cache_dir = os.path.join(project, ".tembro", "cache", "baseline")
    os.makedirs(cache_dir, exist_ok=True)
    with open(os.path.join(cache_dir, f"{REF}.json"), "w", encoding="utf-8") as handle:
        handle.write(cache)
    subprocess.run([os.path.join(build, "tembro"), "gen", "--baseline-ref", REF, "--project-dir", project], check=True,
                   stdout=subprocess.DEVNULL)

    twin = os.path.join(work, f"n{size}-git")
    shutil.rmtree(twin, ignore_errors=True)
    shutil.copytree(project, twin, symlinks=True)
    shutil.rmtree(os.path.join(twin, ".tembro", "cache"))
    git(["init", "-q"], twin)
    git(["add", "-A"], twin)
    git(["commit", "-q", "-m", "contracts"], twin)
    git(["tag", REF], twin)
    return project, twin


def output_dir(project):
    # Everything gen writes: the generated package and its neighbours.
    return os.path.join(project, ".tembro", "output")


def generated_dir(project):
    # The default generated directory of the configuration.
    return os.path.join(project, ".tembro", "output", "api")


def measure_size(size, args):
    tembro = os.path.join(args.build, "tembro")
    bare = os.path.join(args.build, "bench-yaml-parse")
    project, twin = make_projects(size, args.work, args.build)
    tree = generated_dir(project)
    if not os.path.isdir(tree):
        sys.exit(f"no generated tree at {tree}")
    scratch = os.path.join(args.work, f"n{size}-scratch")
    contracts = [os.path.join(project, ".tembro", "contracts"), os.path.join(project, ".tembro", "models")]
    state = os.path.join(project, ".tembro", "release-state.json")
    at = ["--project-dir", project]

    def clear_tree():
        shutil.rmtree(tree, ignore_errors=True)
        if os.path.exists(state):
            os.remove(state)

    def clear_copy():
        shutil.rmtree(scratch, ignore_errors=True)

    # Warm the page cache.
    subprocess.run([bare] + contracts, stdout=subprocess.DEVNULL, check=True)
    r = {}
    r["parse"] = measure("parse", [bare] + contracts, args.runs)
    diff = [tembro, "diff", "--baseline-ref", REF] + at
    check = [tembro, "gen", "--check", "--baseline-ref", REF] + at
    # Files changed within a second of a run are read whole to name them;
    # past that, one run keeps its answer for the next.
    time.sleep(1.1)
    checked("diff", diff, expect_out="No changes")
    checked("check", check, expect_out="No drift")
    r["diff"] = measure("diff", diff, args.runs, expect_out="No changes")
    r["diff-git"] = measure("diff-git", [tembro, "diff", "--baseline-ref", REF, "--project-dir", twin],
                            args.git_runs, expect_out="No changes")
    r["check"] = measure("check", check, args.runs, expect_out="No drift")
    # One contract's description changed to a new text before each run: its
    # operation's files are rendered again, the rest is taken as recorded.
    edited, original, edit_one = description_editor(contracts[0], "Edited")
    r["diff-one"] = measure("diff-one", [tembro, "diff", "--baseline-ref", REF] + at, args.runs, before=edit_one,
                            expect_out="Drift status: drift")
    # gen --check finds the drift and exits 1.
    r["check-one"] = measure("check-one", [tembro, "gen", "--check", "--baseline-ref", REF] + at, args.runs,
                             before=edit_one, expect_out="drift-status: drift", statuses=(1,))
    with open(edited, "w", encoding="utf-8") as handle:
        handle.write(original)
    r["cp"] = measure("cp", ["cp", "-r", tree, scratch], args.runs, before=clear_copy)
    clear_copy()
    r["gen"] = measure("gen", [tembro, "gen", "--baseline-ref", REF] + at, args.runs, before=clear_tree,
                       expect_out="Applied changes")
    files = sum(len(names) for _, _, names in os.walk(tree))
    return {"stages": r, "bytes": contract_bytes(project), "files": files}


def measure_format_cache(size, args):
    """The format-cache stages on a black-formatted copy of the project of `size`."""
    if shutil.which("black") is None:
        print("black is not installed: format-cache runs skipped")
        return None
    tembro = os.path.join(args.build, "tembro")
    source = os.path.join(args.work, f"n{size}")
    if not os.path.isdir(source):
        make_projects(size, args.work, args.build)
    project = os.path.join(args.work, f"n{size}-black")
    shutil.rmtree(project, ignore_errors=True)
    shutil.copytree(source, project, symlinks=True)
    with open(os.path.join(project, ".tembro", "config.toml"), "w", encoding="utf-8") as handle:
        handle.write(CONFIG.replace('"none"', '"black"'))
    cache = os.path.join(args.work, "format-cache")
    shutil.rmtree(cache, ignore_errors=True)
    env_before = os.environ.get("TEMBRO_CACHE_DIR")
    os.environ["TEMBRO_CACHE_DIR"] = cache
    try:
        shutil.rmtree(generated_dir(project), ignore_errors=True)
        subprocess.run([tembro, "gen", "--baseline-ref", REF, "--project-dir", project], check=True,
                       stdout=subprocess.DEVNULL)
        at = ["--project-dir", project]
        check = [tembro, "gen", "--check", "--baseline-ref", REF] + at
        r = {}

        def forget_runs(directory=project):
            kept = os.path.join(directory, ".tembro", "cache", "generation", "runs")
            if os.path.exists(kept):
                os.remove(kept)

        r["check-none"] = measure("check-none", [tembro, "gen", "--check", "--baseline-ref", REF, "--project-dir",
                                                 source], args.runs, before=lambda: forget_runs(source),
                                  expect_out="No drift")

        def forget_cache():
            forget_runs()
            shutil.rmtree(cache, ignore_errors=True)

        r["fmt-cold"] = measure("fmt-cold", check, args.format_runs, before=forget_cache, expect_out="No drift")
        r["fmt-warm"] = measure("fmt-warm", check, args.runs, before=forget_runs, expect_out="No drift")

        def forget_versions():
            forget_runs()
            # A run the generation record answered whole formats nothing and
            # leaves no format cache behind.
            if not os.path.isdir(os.path.join(cache, "format")):
                return
            for name in os.listdir(os.path.join(cache, "format")):
                if name.endswith(".version"):
                    os.remove(os.path.join(cache, "format", name))

        r["fmt-ask"] = measure("fmt-ask", check, args.runs, before=forget_versions, expect_out="No drift")

        first, original, change_one = description_editor(os.path.join(project, ".tembro", "contracts"), "Changed")
        entries_before = len(os.listdir(os.path.join(cache, "format"))) if os.path.isdir(os.path.join(cache, "format")) else 0
        r["fmt-one"] = measure("fmt-one", [tembro, "diff", "--baseline-ref", REF] + at, args.runs, before=change_one)
        added = (len(os.listdir(os.path.join(cache, "format"))) - entries_before) / args.runs
        with open(first, "w", encoding="utf-8") as handle:
            handle.write(original)
        return {"stages": r, "texts_per_change": added}
    finally:
        if env_before is None:
            os.environ.pop("TEMBRO_CACHE_DIR", None)
        else:
            os.environ["TEMBRO_CACHE_DIR"] = env_before


def report_format_cache(size, m):
    s = {k: v[0] for k, v in m["stages"].items()}
    print(f"\nformat cache, {size} operations, black (cpu s, median):")
    for stage in ("check-none", "fmt-cold", "fmt-warm", "fmt-ask", "fmt-one"):
        print(f"  {stage:<10} {s[stage]:>9.3f}   peak {m['stages'][stage][1] / 1024:>8.1f} MB")
    warm = s["fmt-warm"] / s["check-none"]
    print(f"  warm/none {warm:>6.2f}{'!' if warm > TARGETS['fmt-warm/none'] else ' '}"
          f"   ask/none {s['fmt-ask'] / s['check-none']:>6.2f}"
          f"   cold/none {s['fmt-cold'] / s['check-none']:>6.2f}"
          f"   one-changed/none {s['fmt-one'] / s['check-none']:>6.2f}"
          f"   texts formatted per changed operation {m['texts_per_change']:.1f}")


def tree_texts(root):
    """Every file under `root` by its path relative to `root`, with its bytes."""
    texts = {}
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            with open(path, "rb") as handle:
                texts[os.path.relpath(path, root)] = handle.read()
    return texts


def changed_files(before, after):
    """Paths whose bytes differ or that are new, sorted."""
    return sorted(path for path, text in after.items() if before.get(path) != text)


def measure_edit_cost(size, args):
    """One operation's description edited in a project of `size` with black
    and a warm format cache: `gen` against `gen` with formatting off plus one
    black run over the files the edit changed."""
    black = shutil.which("black")
    if black is None:
        print("black is not installed: edit-cost runs skipped")
        return None
    black = os.path.abspath(black)
    tembro = os.path.join(args.build, "tembro")
    source = os.path.join(args.work, f"n{size}")
    if not os.path.isdir(source):
        make_projects(size, args.work, args.build)
    projects = {}
    for mode in ("black", "none"):
        project = os.path.join(args.work, f"n{size}-edit-{mode}")
        shutil.rmtree(project, ignore_errors=True)
        shutil.copytree(source, project, symlinks=True)
        with open(os.path.join(project, ".tembro", "config.toml"), "w", encoding="utf-8") as handle:
            handle.write(CONFIG.replace('"none"', f'"{mode}"'))
        shutil.rmtree(output_dir(project), ignore_errors=True)
        projects[mode] = project
    # Kept between invocations: the texts of an unchanged project are
    # answered from it, so only the first invocation formats the whole
    # project. Every edit carries a token of its own invocation, so an edited
    # text is never in it.
    cache = os.path.join(args.work, "edit-format-cache")
    token = f"{os.getpid()}-{time.time_ns()}"
    env_before = os.environ.get("TEMBRO_CACHE_DIR")
    os.environ["TEMBRO_CACHE_DIR"] = cache
    try:
        for mode, project in projects.items():
            started = time.monotonic()
            subprocess.run([tembro, "gen", "--baseline-ref", REF, "--project-dir", project], check=True,
                           stdout=subprocess.DEVNULL)
            print(f"edit cost: {mode} project of {size} operations generated in {time.monotonic() - started:.1f} s",
                  flush=True)

        def contract(project):
            contracts = os.path.join(project, ".tembro", "contracts")
            return sorted(os.path.join(d, n) for d, _, names in os.walk(contracts) for n in names
                          if n.endswith(".yaml"))[0]

        edited = {mode: contract(project) for mode, project in projects.items()}
        original = open(edited["none"], encoding="utf-8").read()
        trees = {mode: tree_texts(output_dir(project)) for mode, project in projects.items()}
        samples = {"gen-black": [], "gen-none": [], "black-edited": []}
        changed = None
        mismatched = set()
        for run in range(args.edit_runs):
            text = re.sub(r"^description: .*$", f"description: Edited {token} {run}", original, count=1,
                          flags=re.M)
            for path in edited.values():
                with open(path, "w", encoding="utf-8") as handle:
                    handle.write(text)
            gen = [tembro, "gen", "--baseline-ref", REF, "--project-dir"]
            samples["gen-black"].append(checked("gen-black", gen + [projects["black"]], expect_out="Applied changes"))
            samples["gen-none"].append(checked("gen-none", gen + [projects["none"]], expect_out="Applied changes"))
            after = {mode: tree_texts(output_dir(project)) for mode, project in projects.items()}
            run_changed = changed_files(trees["none"], after["none"])
            if changed is None:
                changed = {"none": run_changed, "black": changed_files(trees["black"], after["black"]),
                           "sizes": {path: len(after["none"][path]) for path in run_changed}}
            trees = after

            # The changed Python files formatted as gen formats them: copies
            # in a fresh directory under .tembro (black's own cache knows no
            # path of it), one black run with the project as its directory.
            project = projects["none"]
            mirror = os.path.join(project, ".tembro", f".bench-format-{token}-{run}")
            relative = os.path.relpath(output_dir(project), project)
            targets = []
            for path in run_changed:
                if not path.endswith(".py"):
                    continue
                target = os.path.join(mirror, relative, path)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as handle:
                    handle.write(after["none"][path])
                targets.append(target)
            if targets:
                samples["black-edited"].append(checked("black-edited", [black, "--quiet"] + targets, cwd=project))
                for path, target in zip((p for p in run_changed if p.endswith(".py")), targets):
                    with open(target, "rb") as handle:
                        if handle.read() != after["black"].get(path):
                            mismatched.add(path)
            else:
                samples["black-edited"].append((0.0, 0, 0.0))
            shutil.rmtree(mirror, ignore_errors=True)
        with open(edited["none"], "w", encoding="utf-8") as handle:
            handle.write(original)
        with open(edited["black"], "w", encoding="utf-8") as handle:
            handle.write(original)
        return {"stages": {k: medians(v) for k, v in samples.items()}, "changed": changed,
                "mismatched": sorted(mismatched)}
    finally:
        if env_before is None:
            os.environ.pop("TEMBRO_CACHE_DIR", None)
        else:
            os.environ["TEMBRO_CACHE_DIR"] = env_before


def report_edit_cost(size, m, runs):
    s = m["stages"]
    print(f"\nedit cost, {size} operations, black, one operation's description edited (median of {runs}):")
    for stage in ("gen-black", "gen-none", "black-edited"):
        print(f"  {stage:<12} wall s {s[stage][2]:>9.3f}   cpu s {s[stage][0]:>9.3f}"
              f"   peak {s[stage][1] / 1024:>8.1f} MB")
    changed = m["changed"]
    sizes = changed["sizes"]
    print(f"  changed files: {len(sizes)}, {sum(sizes.values()) / 1e6:.3f} MB (formatting off):")
    for path in changed["none"]:
        print(f"    {sizes[path]:>10} B  {path}")
    if changed["black"] != changed["none"]:
        print(f"  with black, other files changed: {', '.join(changed['black'])}")
    if m["mismatched"]:
        print(f"  black over the changed files did not give gen's text for: {', '.join(m['mismatched'])}")
    target = TARGETS["edit/(none+black)"]
    wall = s["gen-black"][2] / (s["gen-none"][2] + s["black-edited"][2])
    cpu = s["gen-black"][0] / (s["gen-none"][0] + s["black-edited"][0])
    print(f"  edit/(none+black) wall {wall:>6.2f}{'!' if wall > target else ' '}"
          f"   cpu {cpu:>6.2f}{'!' if cpu > target else ' '}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--git-runs", type=int, default=1)
    parser.add_argument("--sizes", default="1000,10000")
    parser.add_argument("--format-size", type=int, default=1000)
    parser.add_argument("--format-runs", type=int, default=1, help="runs of the cold format-cache stage")
    parser.add_argument("--edit-size", type=int, default=1000, help="operations of the edit-cost project (0 skips)")
    parser.add_argument("--edit-runs", type=int, default=3, help="edits timed in the edit-cost stages")
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "tembro-bench-pipeline"))
    parser.add_argument("--cores", type=int, default=2,
                        help="run everything on this many of the allowed cores (0: all), as on a 2-core runner")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    if args.cores > 0:
        # tembro spreads its work over the cores it may use: on a larger
        # machine it would spend processor time a 2-core runner never sees.
        os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:args.cores])

    sizes = [int(s) for s in args.sizes.split(",") if s]
    results = {}
    stages = ["parse", "diff", "diff-git", "check", "diff-one", "check-one", "cp", "gen"]
    if sizes:
        print(f"{'N':>6} {'MB':>6} {'files':>6} | " + " ".join(f"{s + ' cpu s':>12}" for s in stages) + " | "
              f"{'diff/parse':>10} {'git/cache':>9} {'gen/(p+cp)':>10} {'check/parse':>11} {'one/parse':>15} | "
              f"{'peak MB':>8} {'peak/contracts':>14}")
    for size in sizes:
        m = measure_size(size, args)
        results[size] = m
        s = {k: v[0] for k, v in m["stages"].items()}
        peak_kib = max(m["stages"][k][1] for k in ("diff", "diff-git", "check", "diff-one", "check-one", "gen"))
        ratios = {
            "diff/parse": s["diff"] / s["parse"],
            "git/cache": s["diff-git"] / s["diff"],
            "gen/(parse+cp)": s["gen"] / (s["parse"] + s["cp"]),
            "check/parse": s["check"] / s["parse"],
            "diff-one/parse": s["diff-one"] / s["parse"],
            "check-one/parse": s["check-one"] / s["parse"],
            "peak/contracts": peak_kib * 1024 / m["bytes"],
        }
        m["ratios"] = ratios
        marks = {k: ("!" if k in TARGETS and v > TARGETS[k] else " ") for k, v in ratios.items()}
        print(f"{size:>6} {m['bytes'] / 1e6:>6.2f} {m['files']:>6} | " + " ".join(f"{s[k]:>12.3f}" for k in stages) +
              f" | {ratios['diff/parse']:>9.2f}{marks['diff/parse']} {ratios['git/cache']:>9.2f}"
              f" {ratios['gen/(parse+cp)']:>9.2f}{marks['gen/(parse+cp)']}"
              f" {ratios['check/parse']:>10.2f}{marks['check/parse']}"
              f" {ratios['diff-one/parse']:>6.2f}{marks['diff-one/parse']} {ratios['check-one/parse']:>6.2f}"
              f"{marks['check-one/parse']} | {peak_kib / 1024:>8.1f}"
              f" {ratios['peak/contracts']:>13.2f}{marks['peak/contracts']}", flush=True)
        for stage in stages:
            print(f"{'':>6} {stage:<9} peak {m['stages'][stage][1] / 1024:>8.1f} MB")

    if len(sizes) > 1:
        small, large = results[sizes[0]], results[sizes[-1]]
        factor = sizes[-1] / sizes[0]
        print(f"\ngrowth {sizes[0]} -> {sizes[-1]} (x{factor:g} operations; linear is about x{factor:g}):")
        for stage in stages:
            time_x = large["stages"][stage][0] / small["stages"][stage][0]
            mem_x = large["stages"][stage][1] / small["stages"][stage][1]
            print(f"  {stage:<9} time x{time_x:>6.2f}   peak memory x{mem_x:>6.2f}")
    if args.format_size:
        m = measure_format_cache(args.format_size, args)
        if m:
            report_format_cache(args.format_size, m)
    if args.edit_size:
        m = measure_edit_cost(args.edit_size, args)
        if m:
            report_edit_cost(args.edit_size, m, args.edit_runs)
    print("\ntargets: " + ", ".join(f"{k} <= {v:g}" for k, v in TARGETS.items()) + " (a '!' marks a miss)")


if __name__ == "__main__":
    main()
