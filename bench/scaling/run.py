#!/usr/bin/env python3
"""Times each tembro command on every contract shape at n and 4n and prints how
much time and peak memory grow; linear work grows about 4x.

run.py [--build DIR] [--runs R] [--shapes a,b] [--commands a,b] [--min-seconds S]
       [--limit F] [--work DIR]

For every shape (bench/scaling/shapes.py) the project is written at n and at 4n.
n starts at the shape's size below and is doubled (within the shape's ceiling)
until every command takes at least --min-seconds at n, so process start-up
does not hide the growth. Each command runs R times: the time is the least
processor time of the runs (user and system: the tool is single-threaded, and on
a shared machine the wall clock, like the slower runs, mostly measures the
neighbours), the memory the largest peak resident size. A
growth factor above --limit is marked with "!" and makes the exit status 1.
"""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import shapes  # noqa: E402

# Every command measured: a label and its arguments before --project-dir.
# Adding a command is one line.
COMMANDS = [
    ("validate", ["validate"]),
    ("graph", ["graph", "--format", "json"]),
    ("diff", ["diff"]),
    # After the warm-up run has written the tree, each run plans it all and finds nothing to change.
    ("gen", ["gen", "--baseline-ref", "scaling-1"]),
]

# Starting n and the largest n of each shape.
SIZES = {
    "local_chain": (5000, 1_000_000),
    "shared_chain": (1000, 1_000_000),
    "wide_object": (25000, 10_000_000),
    "many_errors": (5000, 1_000_000),
    "many_findings": (10000, 1_000_000),
    "many_local_models": (5000, 1_000_000),
    "deep_nesting": (100, 1_000_000),
    "many_files": (1000, 1_000_000),
    "many_domains": (1000, 1_000_000),
}


def timed(argv):
    """Exit status, processor seconds and peak resident KiB of one run. The time
    comes from the resource usage of /usr/bin/time, which holds its child's (finer
    than the hundredths it prints); the peak from /usr/bin/time itself, since a
    child forked straight from this interpreter would start with its high-water mark."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, wait_status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(wait_status)
        peak_kib = int(report.read().split()[-1])
    return child.returncode, usage.ru_utime + usage.ru_stime, peak_kib


def measure(argv, runs):
    """Least seconds, largest peak KiB and the exit status (the same on every run)."""
    statuses, seconds, peaks = set(), [], []
    for _ in range(runs):
        status, spent, peak = timed(argv)
        statuses.add(status)
        seconds.append(spent)
        peaks.append(peak)
    if len(statuses) != 1 or statuses & {0, 1} != statuses:
        sys.exit(f"unexpected exit status {sorted(statuses)}: {' '.join(argv)}")
    return min(seconds), max(peaks), statuses.pop()


def measure_project(tembro, commands, shape, n, work, runs):
    project = os.path.join(work, f"{shape}-{n}")
    shapes.write_project(shape, n, project)
    # Generated sources stay unformatted: the commands are measured, not the formatter.
    with open(os.path.join(project, ".tembro", "config.toml"), "w", encoding="utf-8") as handle:
        handle.write('[generator]\npostprocess = "none"\n')
    results = {}
    for label, args in commands:
        argv = [tembro] + args + ["--project-dir", project]
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)  # warm cache
        results[label] = measure(argv, runs)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--tembro", help="the executable to measure (default: BUILD/tembro)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--shapes", default=",".join(shapes.SHAPES))
    parser.add_argument("--commands", default=",".join(label for label, _ in COMMANDS))
    parser.add_argument("--min-seconds", type=float, default=0.1)
    parser.add_argument("--limit", type=float, default=4.5)
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "tembro-bench-scaling"))
    args = parser.parse_args()
    tembro = args.tembro or os.path.join(args.build, "tembro")
    wanted = args.commands.split(",")
    commands = [(label, argv) for label, argv in COMMANDS if label in wanted]

    print(f"{'shape':<18} {'command':<9} {'n':>8} {'4n':>8} | {'s at n':>7} {'s at 4n':>7} {'time x':>7} | "
          f"{'MB at n':>8} {'MB at 4n':>8} {'mem x':>6} | status")
    over = False
    for shape in args.shapes.split(","):
        n, ceiling = SIZES[shape]
        small = measure_project(tembro, commands, shape, n, args.work, args.runs)
        while min(r[0] for r in small.values()) < args.min_seconds and 2 * n <= ceiling:
            n *= 2
            small = measure_project(tembro, commands, shape, n, args.work, args.runs)
        large = measure_project(tembro, commands, shape, 4 * n, args.work, args.runs)
        for label, _ in commands:
            (s_small, kib_small, status_small), (s_large, kib_large, status_large) = small[label], large[label]
            time_x, mem_x = s_large / s_small, kib_large / kib_small
            marks = ["!" if x > args.limit else " " for x in (time_x, mem_x)]
            over = over or "!" in marks
            status = str(status_small) if status_small == status_large else f"{status_small}/{status_large}"
            print(f"{shape:<18} {label:<9} {n:>8} {4 * n:>8} | {s_small:>7.3f} {s_large:>7.3f} {time_x:>6.2f}{marks[0]} | "
                  f"{kib_small / 1024:>8.1f} {kib_large / 1024:>8.1f} {mem_x:>5.2f}{marks[1]} | {status}",
                  flush=True)
    sys.exit(1 if over else 0)


if __name__ == "__main__":
    main()
