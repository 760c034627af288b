#!/usr/bin/env bash
# Checks `tembro export openapi` against the generated application: the
# project is generated with `tembro gen` in a scratch copy, then
# test_openapi_export.py compares the exported document with the one the
# application serves. A project whose configuration turns the x-tembro
# extensions on is checked a second time with them off.
#
#   export_openapi.sh TEMBRO PROJECT_DIR [GEN_OPTION...]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
tembro="${1:?usage: export_openapi.sh TEMBRO PROJECT_DIR}"
tembro="$(cd "$(dirname "$tembro")" && pwd)/$(basename "$tembro")"
project="${2:?usage: export_openapi.sh TEMBRO PROJECT_DIR}"
gen_options=("${@:3}")

# shellcheck source=scratch_project.sh
. "$here/scratch_project.sh"
scratch_project "$project"

check() {
  echo "$(basename "$project"): $1" >&2
  "$tembro" gen --project-dir "$work/project" "${gen_options[@]}" >/dev/null
  /usr/bin/python3 "$here/test_openapi_export.py" "$tembro" "$work/project" "$generated" "$scaffold" "$1"
}

check extensions-as-configured
config=.tembro/config.toml
if [ -f "$config" ] && grep -q '^include_extensions = true' "$config"; then
  sed -i 's/^include_extensions = true/include_extensions = false/' "$config"
  check extensions-off
fi
