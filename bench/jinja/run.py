#!/usr/bin/env python3
"""Renders bench.j2 over 10,000 records with the engine and with Jinja2 and
reports the times and their ratios. The outputs must be identical.

Two comparisons, in CPU seconds (user + system, so other work on the machine
does not skew them), best of REPEAT runs each:
- engine: bench_jinja times creating an environment, parsing and rendering,
  after loading the JSON context; Jinja2 is timed for the same steps.
- process: the whole jinja-render process (reading the JSON context included)
  against the same Jinja2 time.

usage: run.py BUILD_DIR [REPEAT]
"""
import json
import pathlib
import resource
import subprocess
import sys
import tempfile
import time

import jinja2

HERE = pathlib.Path(__file__).resolve().parent


def main():
    build = pathlib.Path(sys.argv[1])
    binary = str(build / "jinja-render")
    bench_binary = str(build / "bench_jinja")
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with tempfile.TemporaryDirectory() as tmp:
        data = pathlib.Path(tmp) / "records.json"
        subprocess.run([sys.executable, str(HERE / "make_data.py"), str(data), "10000"], check=True)
        context = json.loads(data.read_text(encoding="utf-8"))

        cpp_times = []
        for _ in range(repeat):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            proc = subprocess.run([binary, str(HERE), "bench.j2", str(data)], capture_output=True, check=True)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpp_times.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
        cpp_out = proc.stdout.decode("utf-8")

        engine_times = []
        for _ in range(repeat):
            proc = subprocess.run([bench_binary, str(HERE), "bench.j2", str(data), "--print"], capture_output=True,
                                  check=True)
            engine_times.append(float(proc.stdout.decode().strip()))
        engine_out = proc.stderr.decode("utf-8").rstrip() + "\n"

        py_times = []
        for _ in range(repeat):
            start = time.process_time()
            env = jinja2.Environment(loader=jinja2.FileSystemLoader(str(HERE)), trim_blocks=True, lstrip_blocks=True,
                                     autoescape=jinja2.select_autoescape(["html", "htm", "xml"]))
            env.policies["json.dumps_kwargs"] = {"sort_keys": True, "ensure_ascii": False}
            py_out = env.get_template("bench.j2").render(**context).rstrip() + "\n"
            py_times.append(time.process_time() - start)

    if cpp_out != py_out or engine_out != py_out:
        print("outputs differ", file=sys.stderr)
        return 1
    cpp, engine, py = min(cpp_times), min(engine_times), min(py_times)
    print(f"template: 1000 lines, 10000 records, output {len(cpp_out.splitlines())} lines")
    print(f"engine  (parse + render):        {engine:.3f} s CPU   Jinja2: {py:.3f} s CPU   ratio: {py / engine:.1f}x")
    print(f"process (jinja-render, all in):  {cpp:.3f} s CPU   Jinja2: {py:.3f} s CPU   ratio: {py / cpp:.1f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
