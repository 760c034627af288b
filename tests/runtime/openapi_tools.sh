#!/usr/bin/env bash
# Holds the document of `tembro export openapi` to the tools people feed it to:
# the linter's recommended rules must find no error in it, and the TypeScript
# types generated from it must compile under `tsc --strict`, naming every path
# and operation id of the document. The tools are the ones tools/install-deps.sh
# installs from tools/openapi-clients/package-lock.json.
#
#   openapi_tools.sh TEMBRO PROJECT_DIR
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
tembro="${1:?usage: openapi_tools.sh TEMBRO PROJECT_DIR}"
tembro="$(cd "$(dirname "$tembro")" && pwd)/$(basename "$tembro")"
project="${2:?usage: openapi_tools.sh TEMBRO PROJECT_DIR}"
clients="${TEMBRO_OPENAPI_CLIENTS:-/var/lib/tembro/openapi-clients}"
lock="$here/../../tools/openapi-clients/package-lock.json"

missing() {
  echo "openapi_tools.sh: $1; run tools/install-deps.sh" >&2
  exit 1
}
command -v node >/dev/null || missing "node is not installed"
for tool in redocly openapi-typescript tsc; do
  [ -x "$clients/node_modules/.bin/$tool" ] || missing "$tool is not installed under $clients"
done
[ "$(cat "$clients/.tembro-lock-sha256" 2>/dev/null)" = "$(sha256sum "$lock" | cut -d ' ' -f 1)" ] ||
  missing "the tools under $clients were not installed from $(basename "$(dirname "$lock")")/package-lock.json"
export PATH="$clients/node_modules/.bin:$PATH"
# No update checks or usage reports from the tools; only the registries are reachable here.
export REDOCLY_TELEMETRY=off REDOCLY_SUPPRESS_UPDATE_NOTICE=true

# shellcheck source=scratch_project.sh
. "$here/scratch_project.sh"
scratch_project "$project"
mkdir "$work/check"
cd "$work/check"
"$tembro" export openapi --project-dir "$work/project" --output openapi.json

# No configuration file: the recommended rules, with none turned off.
redocly lint --extends recommended --format stylish openapi.json

openapi-typescript openapi.json --output api.ts
/usr/bin/python3 - openapi.json >check.ts <<'PY'
import json
import sys

with open(sys.argv[1], encoding="utf-8") as handle:
    document = json.load(handle)
paths = list(document["paths"])
operation_ids = [operation["operationId"] for methods in document["paths"].values() for operation in methods.values()]
print('import type { components, operations, paths } from "./api";')
print(f"export const pathList: (keyof paths)[] = {json.dumps(paths, ensure_ascii=False)};")
print(f"export const operationIdList: (keyof operations)[] = {json.dumps(operation_ids, ensure_ascii=False)};")
print("export type Schemas = components extends { schemas: infer S } ? S : never;")
PY
tsc --noEmit --strict --target es2022 --module esnext --moduleResolution bundler check.ts
