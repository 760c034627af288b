#!/usr/bin/env bash
# Generates a project's FastAPI application with `tembro gen` in a scratch copy
# of the project and runs the runtime test against it.
#
#   run.sh TEMBRO [PROJECT_DIR [GEN_OPTION...]]
#
# PROJECT_DIR defaults to the all-features fixture; GEN_OPTIONs go to the first
# `gen` (the example shop names its baseline with --baseline-ref). Besides the runtime test it
# checks that the generated sources are formatted (black leaves them as they
# are), have no unused imports or undefined names (pyflakes), and that a second
# `gen --check` finds no drift.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
tembro="${1:?usage: run.sh TEMBRO [PROJECT_DIR]}"
tembro="$(cd "$(dirname "$tembro")" && pwd)/$(basename "$tembro")"
project="${2:-$here/../fixtures/projects/all_features}"
gen_options=("${@:3}")

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/project"
cp -R "$project/." "$work/project/"
cd "$work/project"

read -r generated scaffold < <(/usr/bin/python3 - <<'PY'
import tomllib
try:
    with open(".tembro/config.toml", "rb") as handle:
        generator = tomllib.load(handle).get("generator", {})
except FileNotFoundError:
    generator = {}
print(generator.get("generated_dir", ".tembro/output/api"), generator.get("scaffold_dir", ".tembro/output/integration"))
PY
)

"$tembro" gen --project-dir "$work/project" "${gen_options[@]}"
"$tembro" gen --check --project-dir "$work/project"

black --check --quiet "$generated" "$scaffold"
/usr/bin/python3 -m pyflakes "$generated" "$scaffold"
/usr/bin/python3 "$here/test_generated_app.py" "$generated" "$scaffold"
