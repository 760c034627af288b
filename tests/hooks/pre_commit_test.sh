#!/usr/bin/env bash
# The hooks of .pre-commit-hooks.yaml, run by Debian's pre-commit on a project
# fresh from `tembro init`: a good change passes, a broken contract fails
# validate, a contract changed without regenerating fails gen --check, and a
# removed operation fails the strict compatibility gate. No network: the hooks
# use the tembro on PATH.
#   pre_commit_test.sh TEMBRO SOURCE_DIR
set -euo pipefail
tembro="$(realpath "$1")"
source_dir="$(realpath "$2")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/project" "$work/hooks"
ln -s "$tembro" "$work/bin/tembro"
export PATH="$work/bin:$PATH"
export PRE_COMMIT_HOME="$work/cache" HOME="$work"
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.invalid GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.invalid
# The hooks file as it stands in the checkout, committed in a repository of its
# own: pre-commit clones the hook repository for every run.
cp "$source_dir/.pre-commit-hooks.yaml" "$work/hooks/"
git -C "$work/hooks" init -q
git -C "$work/hooks" add -A
git -C "$work/hooks" commit -qm hooks
cd "$work/project"

failures=0
passes=0
# expect STATUS HOOK: runs one hook on the staged files and compares its status.
expect() {
  local want="$1" hook="$2" got=0
  pre-commit try-repo "$work/hooks" "$hook" >"$work/out" 2>&1 || got=$?
  local ok=0
  if [ "$want" = pass ]; then [ "$got" -eq 0 ] && ok=1; else [ "$got" -ne 0 ] && ok=1; fi
  if [ "$ok" = 0 ]; then
    echo "FAIL: $hook should $want ($3); it exited $got:"
    cat "$work/out"
    failures=$((failures + 1))
  else
    passes=$((passes + 1))
  fi
}

git init -q
tembro init >/dev/null 2>&1
# Unformatted generated sources keep the runs short; the hooks do not care.
sed -i 's/^postprocess = .*/postprocess = "none"/' .tembro/config.toml
git add -A && git commit -qm "contracts"
tembro gen >/dev/null
git add -A && git commit -qm "generated"

contract=.tembro/contracts/system/health.yaml
[ -f "$contract" ] || { echo "FAIL: init wrote no $contract"; exit 1; }

# A new operation, regenerated: every hook passes.
sed 's|^path: .*|path: /v1/ping|' "$contract" >.tembro/contracts/system/ping.yaml
tembro gen >/dev/null
git add -A
expect pass tembro-validate "good contract"
expect pass tembro-gen-check "regenerated"
expect pass tembro-diff-strict "operation added"
git commit -qm "ping" --no-verify

# Changed without regenerating: gen --check fails, validate still passes.
sed -i 's/^description: .*/description: Changed once more./' "$contract"
git add -A
expect pass tembro-validate "valid but not regenerated"
expect fail tembro-gen-check "drift"
git reset -q --hard

# A broken contract fails validate.
printf 'method: FETCH\npath: no-slash\n' >"$contract"
git add -A
expect fail tembro-validate "broken contract"
git reset -q --hard

# A response field changes its type: breaking, so the strict gate fails.
sed -i '0,/type: string/s//type: integer/' "$contract"
git add -A
expect fail tembro-diff-strict "field type changed"
git reset -q --hard

# Nothing of the contracts staged: the hooks are skipped, even with a broken tree.
printf 'method: FETCH\n' >"$contract"
echo notes >README.txt
git add README.txt
expect pass tembro-validate "no contract staged"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
