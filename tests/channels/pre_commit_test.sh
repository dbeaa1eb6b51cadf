#!/usr/bin/env bash
# .pre-commit-hooks.yaml: `pre-commit try-repo` of this repository's hook in
# a fresh git repository passes on good names and fails on a bad one.
set -euo pipefail
source tests/channels/lib.sh

hooks=$PWD
repo=$WORK/repo
mkdir -p "$repo"
git -C "$repo" init -q
printf 'ls:\n  .dir: kebabcase\n  .js: kebabcase\nignore:\n  - .git\n' > "$repo/.quorvel.yml"
mkdir "$repo/src"
touch "$repo/src/good-name.js"
git -C "$repo" add -A

try_repo() {
  run_in "$repo" env PATH="$(dirname "$REFERENCE"):$PATH" PRE_COMMIT_HOME="$WORK/cache" \
    pre-commit try-repo "$hooks" quorvel --all-files --verbose
}
try_repo
[ "$STATUS" = 0 ] || fail "try-repo on good names: status $STATUS: $OUT"
[[ "$OUT" == *quorvel*Passed* ]] || fail "try-repo on good names: $OUT"

touch "$repo/src/Bad_Name.js"
git -C "$repo" add -A
try_repo
[ "$STATUS" = 1 ] || fail "try-repo on a bad name: status $STATUS: $OUT"
[[ "$OUT" == *Failed*"./src/Bad_Name.js failed for rules: kebabcase"* ]] ||
  fail "try-repo on a bad name: $OUT"

# The commit that README.md tells users to pin holds the hook, and the hook
# at that commit passes on good names (a clone without history can't tell).
rev=$(readme_block 'rev:' | sed -n 's/^ *rev: *\([^ #]*\).*/\1/p')
[ -n "$rev" ] || fail "README.md pins no rev"
if [ "$(git rev-parse --is-shallow-repository)" = true ]; then
  echo "a shallow clone: the pinned rev $rev is not checked"
else
  git cat-file -e "$rev:.pre-commit-hooks.yaml" || fail "the pinned rev $rev holds no .pre-commit-hooks.yaml"
  rm "$repo/src/Bad_Name.js"
  git -C "$repo" add -A
  run_in "$repo" env PATH="$(dirname "$REFERENCE"):$PATH" PRE_COMMIT_HOME="$WORK/cache" \
    pre-commit try-repo "$hooks" quorvel --ref "$rev" --all-files --verbose
  { [ "$STATUS" = 0 ] && [[ "$OUT" == *quorvel*Passed* ]]; } ||
    fail "try-repo at the pinned rev $rev: status $STATUS: $OUT"
fi
