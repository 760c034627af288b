#!/usr/bin/env bash
# Type-checks a project's generated application with `mypy --strict` from the
# Debian root of tools/install-deps.sh: the generated package and the scaffold
# must check clean, a handler module written against each operation's Handler
# protocol too, and the same module with a wrongly typed parameter must be
# reported.
#
# With --mistakes, it checks handler modules written against the project
# instead (see check_mistakes.py): each must draw from mypy exactly the error
# its `# expect:` comment names, on that line, and a module without one none.
#
#   typecheck.sh [--mistakes TABLE_DIR] TEMBRO PROJECT_DIR [GEN_OPTION...]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
mistakes=""
if [ "${1:-}" = --mistakes ]; then
  mistakes="$(cd "${2:?usage: typecheck.sh --mistakes TABLE_DIR TEMBRO PROJECT_DIR}" && pwd)"
  shift 2
fi
tembro="${1:?usage: typecheck.sh [--mistakes TABLE_DIR] TEMBRO PROJECT_DIR}"
tembro="$(cd "$(dirname "$tembro")" && pwd)/$(basename "$tembro")"
project="${2:?usage: typecheck.sh [--mistakes TABLE_DIR] TEMBRO PROJECT_DIR}"
gen_options=("${@:3}")
root="${TEMBRO_PYTHON_ROOT:-/var/lib/tembro/roots/trixie}"
if [ ! -f "$root/.tembro-root-complete" ]; then
  echo "typecheck.sh: no complete Debian root at $root; run tools/install-deps.sh --test-roots" >&2
  exit 1
fi

inside="/tmp/tembro-typecheck-$$"
trap 'rm -rf "$root$inside"' EXIT
mkdir -p "$root$inside/checks"
cp -R "$project/." "$root$inside/"
"$tembro" gen --project-dir "$root$inside" "${gen_options[@]}" >/dev/null
cp "$here/write_typed_handlers.py" "$here/check_mistakes.py" "$root$inside/checks/"
if [ -n "$mistakes" ]; then
  mkdir "$root$inside/checks/mistakes"
  cp "$mistakes"/*.py "$root$inside/checks/mistakes/"
fi

unshare --mount --propagation private -- bash -c '
  set -e
  mount -t proc proc "$1/proc"
  exec chroot "$1" /bin/bash -s "$2"
' _ "$root" "$inside" <<'INSIDE'
set -euo pipefail
cd "$1"
read -r generated scaffold < <(python3 - <<'PY'
import tomllib
try:
    with open(".tembro/config.toml", "rb") as handle:
        generator = tomllib.load(handle).get("generator", {})
except FileNotFoundError:
    generator = {}
print(generator.get("generated_dir", ".tembro/output/api"), generator.get("scaffold_dir", ".tembro/output/integration"))
PY
)
parent="$(dirname "$generated")"
package="$(basename "$generated")"
export MYPYPATH="$PWD/$scaffold:$PWD/$parent"
mypy=(python3 -m mypy --strict --cache-dir=/dev/null --no-error-summary)
if [ -d checks/mistakes ]; then
  cd checks/mistakes
  exec python3 ../check_mistakes.py ./*.py -- "${mypy[@]}"
fi
python3 checks/write_typed_handlers.py "$generated" checks/typed_handlers.py
python3 checks/write_typed_handlers.py "$generated" checks/wrong_handlers.py wrong
# The generated tree has no __init__.py of its own: module names come from the
# search path, so it checks as the package it is imported as.
cd "$parent"
"${mypy[@]}" --explicit-package-bases "$package" "$OLDPWD/$scaffold" "$OLDPWD/checks/typed_handlers.py"
if ! grep -q '^def handle_' "$OLDPWD/checks/wrong_handlers.py"; then
  echo "typecheck: clean; no route module can be named in an import statement, so no handler was checked"
  exit 0
fi
if ! python3 "$OLDPWD/checks/check_mistakes.py" "$OLDPWD/checks/wrong_handlers.py" -- "${mypy[@]}" --explicit-package-bases \
  >"$OLDPWD/checks/wrong.txt"; then
  echo "mypy did not report each handler whose path parameter has the wrong type, and nothing else there:" >&2
  cat "$OLDPWD/checks/wrong.txt" >&2
  exit 1
fi
echo "typecheck: clean, and the wrongly typed handlers were reported"
INSIDE
