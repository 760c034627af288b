#!/usr/bin/env python3
"""Times `tembro validate`, `tembro graph --format json` and a bare libyaml
parse of the same files on synthetic projects; prints medians and ratios.

run.py [--build DIR] [--runs R] [--sizes 1000,10000] [--work DIR]

Each command runs R times under /usr/bin/time (wall seconds and peak resident
memory); the ratios are taken between medians measured in the same run.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def timed(argv):
    """Exit status, wall seconds (measured here, finer than /usr/bin/time's
    hundredths) and peak resident KiB (reported by /usr/bin/time)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        completed = subprocess.run(
            ["/usr/bin/time", "-f", "%M", "-o", report.name] + argv,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            check=False,
        )
        wall = time.perf_counter() - start
        peak_kib = report.read().split()[-1]
    return completed.returncode, wall, int(peak_kib)


def tree_bytes(path):
    total = 0
    for directory, _, files in os.walk(path):
        for name in files:
            if name.endswith(".yaml"):
                total += os.path.getsize(os.path.join(directory, name))
    return total


def measure(label, argv, runs, expect_status=0):
    walls, peaks = [], []
    for _ in range(runs):
        status, wall, peak = timed(argv)
        if status != expect_status:
            sys.exit(f"{label}: exit status {status}, expected {expect_status}: {' '.join(argv)}")
        walls.append(wall)
        peaks.append(peak)
    return statistics.median(walls), max(peaks)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sizes", default="1000,10000")
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "tembro-bench-validate"))
    args = parser.parse_args()
    tembro = os.path.join(args.build, "tembro")
    bare = os.path.join(args.build, "bench-yaml-parse")

    print(f"{'N':>6} {'M':>5} {'files MB':>8} | {'parse s':>8} {'validate s':>10} {'graph s':>8} | "
          f"{'validate/parse':>14} {'graph/parse':>11} | {'validate MB':>11} {'peak/files':>10}")
    for size in (int(s) for s in args.sizes.split(",")):
        project = os.path.join(args.work, f"n{size}")
        subprocess.run([sys.executable, os.path.join(HERE, "generate_project.py"), "--operations", str(size),
                        project], check=True)
        tembro_dir = os.path.join(project, ".tembro")
        contracts = os.path.join(tembro_dir, "contracts")
        models = os.path.join(tembro_dir, "models")
        size_bytes = tree_bytes(tembro_dir)
        # One untimed pass of each so every run reads from a warm page cache.
        for argv in ([bare, contracts, models], [tembro, "validate", "--project-dir", project]):
            subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
        parse_s, _ = measure("parse", [bare, contracts, models], args.runs)
        validate_s, validate_kib = measure("validate", [tembro, "validate", "--project-dir", project], args.runs)
        graph_s, _ = measure("graph", [tembro, "graph", "--format", "json", "--project-dir", project], args.runs)
        peak_ratio = validate_kib * 1024 / size_bytes
        print(f"{size:>6} {size // 5:>5} {size_bytes / 1e6:>8.2f} | {parse_s:>8.3f} {validate_s:>10.3f} "
              f"{graph_s:>8.3f} | {validate_s / max(parse_s, 0.001):>14.2f} {graph_s / max(parse_s, 0.001):>11.2f} | "
              f"{validate_kib / 1024:>11.1f} {peak_ratio:>10.2f}")


if __name__ == "__main__":
    main()
