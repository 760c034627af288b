"""Runs the command lines of the user guide.

Every fenced block tagged `sh` in docs/*.md is run; the blocks of one page run
in order, as one shell script with `set -e`, in a fresh empty directory, with
the tembro under test first on PATH and the example shop where the package
installs it. A `bash` block that starts the application with uvicorn is then
run in the same directory with the system Python, and the address its `curl`
line asks must answer with JSON. Blocks tagged otherwise (installing, CI
configuration) are shown only. The guide must also name every key that the
editor schemas know, and its local pre-commit hooks must be the repository's.

usage: run_doc_commands.py TEMBRO SOURCE_DIR
"""

import json
import yaml
import os
import pathlib
import re
import shutil
import socket
import time
import urllib.error
import urllib.request
import subprocess
import sys
import tempfile

TEMBRO, SOURCE = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
DOCS = SOURCE / "docs"
INSTALLED_EXAMPLES = "/usr/share/doc/tembro/examples"
BLOCK = re.compile(r"^```sh\n(.*?)^```", re.S | re.M)
SERVE_BLOCK = re.compile(r"^```bash\n(.*?)^```", re.S | re.M)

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
            return
        for block in SERVE_BLOCK.findall(page.read_text()):
            if "uvicorn" in block:
                serve(page, block, run_dir, env)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def serve(page, block, run_dir, env):
    """Starts the application as the block says and asks what its curl line asks."""
    lines = block.replace("\\\n", " ").splitlines()
    start = next(line for line in lines if "uvicorn" in line)
    url = next((line.split()[-1] for line in lines if line.startswith("curl ")), None)
    setup = [line for line in lines if line.startswith("cd ")]
    port = free_port()
    command = "\n".join(setup + [f"exec env {start} --host 127.0.0.1 --port {port}"])
    # The application runs on the system's FastAPI, as on the machine the guide is written for.
    server_env = dict(env, PATH=f"/usr/bin:{env['PATH']}")
    server = subprocess.Popen(["bash", "-c", command], cwd=run_dir, env=server_env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
    try:
        answer = None
        address = url.replace(":8000", f":{port}") if url else f"http://127.0.0.1:{port}/openapi.json"
        for _ in range(100):
            if server.poll() is not None:
                break
            try:
                with urllib.request.urlopen(address, timeout=5) as response:
                    answer = (response.status, response.read())
            except urllib.error.HTTPError as error:
                answer = (error.code, error.read())
            except OSError:
                time.sleep(0.2)
                continue
            break
        if answer is None:
            server.kill()
            failures.append(f"{page.name}: the application did not answer at {address}\n{server.communicate()[0][-3000:]}")
            return
        try:
            json.loads(answer[1])
        except ValueError:
            failures.append(f"{page.name}: {address} answered {answer[0]} without a JSON body: {answer[1][:200]!r}")
    finally:
        if server.poll() is None:
            server.terminate()
            server.wait(timeout=10)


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


def check_local_hooks_match():
    """The hooks that docs/ci.md declares locally run what .pre-commit-hooks.yaml runs."""
    shipped = yaml.safe_load((SOURCE / ".pre-commit-hooks.yaml").read_text())
    blocks = re.findall(r"^```yaml\n(.*?)^```", (DOCS / "ci.md").read_text(), re.S | re.M)
    local = [hook for block in blocks for repo in (yaml.safe_load(block) or {}).get("repos", [])
             if repo.get("repo") == "local" for hook in repo.get("hooks", [])]
    fields = ("id", "name", "entry", "language", "pass_filenames", "files")
    want = [{key: hook.get(key) for key in fields} for hook in shipped]
    have = [{key: hook.get(key) for key in fields} for hook in local]
    if want != have:
        failures.append(f"ci.md: the local hooks {have} differ from .pre-commit-hooks.yaml {want}")


if shutil.which("git") is None:
    sys.exit("git is needed")
for page in sorted(DOCS.glob("*.md")):
    run_page(page)
check_keys_documented()
check_local_hooks_match()
for failure in failures:
    print(failure)
print(f"{ran} pages of commands run")
print(f"{max(0, ran + 1 - len(failures))} passed, {len(failures)} failed")
sys.exit(1 if failures or ran == 0 else 0)
