# Sourced by the runtime scripts: copies PROJECT_DIR into a scratch directory
# that is removed on exit, enters the copy, and sets `work` (the scratch
# directory), `generated` and `scaffold` (the copy's configured output
# directories, relative to it).
#
#   scratch_project PROJECT_DIR
scratch_project() {
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/project"
  cp -R "$1/." "$work/project/"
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
}
