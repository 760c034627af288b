#!/usr/bin/env bash
# Generates a project's FastAPI application in a scratch copy of the project and
# runs the runtime test against it.
#
#   run.sh TEMBRO [PROJECT_DIR]                  generate with `TEMBRO gen`
#   run.sh --jinja-render JINJA_RENDER [PROJECT_DIR]
#                                                render the built-in templates
#                                                with render_tree.py instead
#
# PROJECT_DIR defaults to the all-features fixture. Besides the runtime test it
# checks that the generated sources are formatted (black leaves them as they
# are), have no unused imports or undefined names (pyflakes), and that a second
# `gen --check` finds no drift.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
mode=gen
if [ "${1:-}" = "--jinja-render" ]; then
  mode=render
  shift
fi
tool="${1:?usage: run.sh TEMBRO|--jinja-render JINJA_RENDER [PROJECT_DIR]}"
tool="$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")"
project="${2:-$here/../fixtures/projects/all_features}"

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

if [ "$mode" = gen ]; then
  "$tool" gen --project-dir "$work/project"
  "$tool" gen --check --project-dir "$work/project"
else
  python3 "$here/render_tree.py" "$tool" "$root/templates" "$work/project" "$generated" "$scaffold"
fi

black --check --quiet "$generated" "$scaffold"
/usr/bin/python3 -m pyflakes "$generated" "$scaffold"
/usr/bin/python3 "$here/test_generated_app.py" "$generated" "$scaffold"
