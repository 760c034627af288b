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
#
# With TEMBRO_PYTHON_ROOT set to a Debian root (see tools/install-deps.sh), the
# generated project is copied into that root and pyflakes and the runtime test
# run there through chroot, on the root's own Python and FastAPI; the root is
# entered in a private mount namespace, so nothing stays mounted afterwards.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
tembro="${1:?usage: run.sh TEMBRO [PROJECT_DIR]}"
tembro="$(cd "$(dirname "$tembro")" && pwd)/$(basename "$tembro")"
project="${2:-$here/../fixtures/projects/all_features}"
gen_options=("${@:3}")

# shellcheck source=scratch_project.sh
. "$here/scratch_project.sh"
scratch_project "$project"

"$tembro" gen --project-dir "$work/project" "${gen_options[@]}"
"$tembro" gen --check --project-dir "$work/project"

black --check --quiet "$generated" "$scaffold"

root="${TEMBRO_PYTHON_ROOT:-}"
if [ -z "$root" ]; then
  /usr/bin/python3 -m pyflakes "$generated" "$scaffold"
  /usr/bin/python3 "$here/test_generated_app.py" "$generated" "$scaffold"
  exit 0
fi

if [ ! -f "$root/.tembro-root-complete" ]; then
  echo "run.sh: no complete Debian root at $root; run tools/install-deps.sh --test-roots" >&2
  exit 1
fi
inside="/tmp/tembro-runtime-$(basename "$work")"
trap 'rm -rf "$work" "$root$inside"' EXIT
mkdir -p "$root$inside"
cp -R "$work/project" "$here/test_generated_app.py" "$root$inside/"
unshare --mount --propagation private -- bash -c '
  set -e
  mount -t proc proc "$1/proc"
  exec chroot "$1" /bin/bash -c "cd \"\$0/project\" && python3 -m pyflakes \"\$1\" \"\$2\" && python3 \"\$0/test_generated_app.py\" \"\$1\" \"\$2\"" "$2" "$3" "$4"
' _ "$root" "$inside" "$generated" "$scaffold"
