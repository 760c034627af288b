"""Runs the command lines of the user guide.

Every fenced block tagged `sh` in docs/*.md is run; the blocks of one page run
in order, as one shell script with `set -e`, in a fresh empty directory, with
the tembro under test first on PATH and the example shop where the package
installs it. Blocks tagged otherwise (installing, starting the server, CI
configuration) are shown only. The guide must also name every key that the
editor schemas know.

usage: run_doc_commands.py TEMBRO SOURCE_DIR
"""

import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

TEMBRO, SOURCE = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
DOCS = SOURCE / "docs"
INSTALLED_EXAMPLES = "/usr/share/doc/tembro/examples"
BLOCK = re.compile(r"^```sh\n(.*?)^```", re.S | re.M)

failures = []
ran = 0


def run_page(page):
    global ran
    blocks = BLOCK.findall(page.read_text())
    if not blocks:
        return
    script = "set -euo pipefail\n" + "\n".join(blocks).replace(INSTALLED_EXAMPLES, str(SOURCE / "examples"))
    with tempfile.TemporaryDirectory() as work:
        bin_dir = pathlib.Path(work) / "bin"
        bin_dir.mkdir()
        (bin_dir / "tembro").symlink_to(TEMBRO)
        home = pathlib.Path(work) / "home"
        home.mkdir()
        run_dir = pathlib.Path(work) / "run"
        run_dir.mkdir()
        env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", HOME=str(home),
                   GIT_AUTHOR_NAME="docs", GIT_AUTHOR_EMAIL="docs@example.invalid",
                   GIT_COMMITTER_NAME="docs", GIT_COMMITTER_EMAIL="docs@example.invalid")
        result = subprocess.run(["bash", "-x", "-c", script], cwd=run_dir, env=env, capture_output=True, text=True)
        ran += 1
        if result.returncode != 0:
            failures.append(f"{page.name}: exit {result.returncode}\n{result.stderr[-3000:]}")


def schema_keys(kind):
    document = json.loads(subprocess.run([str(TEMBRO), "schema", kind], check=True, capture_output=True,
                                         text=True).stdout)
    keys = set()

    def walk(node):
        if isinstance(node, dict):
            for key, value in node.items():
                if key == "properties" and isinstance(value, dict):
                    keys.update(k for k in value if isinstance(value[k], dict) and "description" in value[k])
                walk(value)
        elif isinstance(node, list):
            for item in node:
                walk(item)

    walk(document)
    return keys


def check_keys_documented():
    pages = {"operation": "contracts.md", "shared-model": "contracts.md", "config": "configuration.md"}
    for kind, page in pages.items():
        text = (DOCS / page).read_text()
        for key in sorted(schema_keys(kind)):
            if f"`{key}`" not in text:
                failures.append(f"{page}: the {kind} key `{key}` is not documented")


if shutil.which("git") is None:
    sys.exit("git is needed")
for page in sorted(DOCS.glob("*.md")):
    run_page(page)
check_keys_documented()
for failure in failures:
    print(failure)
print(f"{ran} pages of commands run")
print(f"{max(0, ran + 1 - len(failures))} passed, {len(failures)} failed")
sys.exit(1 if failures or ran == 0 else 0)
