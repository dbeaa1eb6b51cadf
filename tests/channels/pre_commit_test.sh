#!/usr/bin/env bash
# The pre-commit hooks: this repository's hook (.pre-commit-hooks.yaml, of
# language python) by `pre-commit try-repo` of the working tree, and by a
# project whose configuration names a committed copy of the working tree as
# the hook's repository; and README.md's local hooks of language python
# (quorvel from a wheel) and system (quorvel on the PATH). In each project
# a commit that adds a bad name is refused, with the report, and a commit
# of good names goes in. pip finds the wheels in build/wheel, with no index;
# the npm hook is tested with the npm packages (npm_test.sh).
set -euo pipefail
source tests/channels/lib.sh

export PIP_NO_INDEX=1 PIP_FIND_LINKS=$PWD/build/wheel PIP_DISABLE_PIP_VERSION_CHECK=1 \
  PRE_COMMIT_HOME=$WORK/cache
no_quorvel=$(path_without_quorvel)
git_as_user=(git -c user.name=quorvel -c user.email=quorvel@example.org)

# Makes a git repository in $1 with a .quorvel.yml and a good name in it,
# staged.
make_project() {
  mkdir -p "$1/src"
  git -C "$1" init -q
  printf 'ls:\n  .dir: kebabcase\n  .js: kebabcase\nignore:\n  - .git\n' > "$1/.quorvel.yml"
  touch "$1/src/good-name.js"
  git -C "$1" add -A
}

try_repo() {
  run_in "$repo" env PATH="$no_quorvel" pre-commit try-repo "$PWD" quorvel --all-files --verbose
}
repo=$WORK/repo
make_project "$repo"
try_repo
{ [ "$STATUS" = 0 ] && [[ "$OUT" == *quorvel*Passed* ]]; } || fail "try-repo on good names: status $STATUS: $OUT"
touch "$repo/src/Bad_Name.js"
git -C "$repo" add -A
try_repo
{ [ "$STATUS" = 1 ] && [[ "$OUT" == *Failed*"./src/Bad_Name.js failed for rules: kebabcase"* ]]; } ||
  fail "try-repo on a bad name: status $STATUS: $OUT"

# Installs the hooks of the project $1's .pre-commit-config.yaml into its
# git repository; then a commit of a bad name, with the PATH $2, must be
# refused with the report, and one of good names go in.
check_commits() {
  local project=$1 path=$2 what
  what="$(basename "$project")"
  git -C "$project" add -A
  (cd "$project" && pre-commit install > /dev/null) || fail "$what: pre-commit install"
  touch "$project/src/Bad_Name.js"
  git -C "$project" add -A
  run_in "$project" env PATH="$path" "${git_as_user[@]}" commit -q -m 'a bad name'
  { [ "$STATUS" = 1 ] && [[ "$OUT$ERR" == *"./src/Bad_Name.js failed for rules: kebabcase"* ]]; } ||
    fail "$what: a commit of a bad name: status $STATUS: $OUT $ERR"
  if git -C "$project" rev-parse -q --verify HEAD > /dev/null; then fail "$what: the bad name was committed"; fi
  git -C "$project" mv -f src/Bad_Name.js src/good-too.js
  run_in "$project" env PATH="$path" "${git_as_user[@]}" commit -q -m 'good names'
  [ "$STATUS" = 0 ] || fail "$what: a commit of good names: status $STATUS: $OUT $ERR"
  [ "$(git -C "$project" log --format=%s)" = "good names" ] || fail "$what: the good names are not committed"
}

# The hook's repository as pre-commit clones it: the files of the working
# tree that git tracks or would track, committed.
hooks=$WORK/hooks
mkdir "$hooks"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  tar --null -T - -cf - | tar -xf - -C "$hooks"
git -C "$hooks" init -q
git -C "$hooks" add -A
"${git_as_user[@]}" -C "$hooks" commit -q -m snapshot
project=$WORK/from-repository
make_project "$project"
cat > "$project/.pre-commit-config.yaml" << YAML
repos:
  - repo: $hooks
    rev: $(git -C "$hooks" rev-parse HEAD)
    hooks:
      - id: quorvel
YAML
check_commits "$project" "$no_quorvel"

project=$WORK/readme-python
make_project "$project"
readme_block yaml 'repo: local' 'language: python' "quorvel==$VERSION" > "$project/.pre-commit-config.yaml"
[ -s "$project/.pre-commit-config.yaml" ] || fail "README.md shows no local hook of language python for quorvel==$VERSION"
check_commits "$project" "$no_quorvel"

project=$WORK/readme-system
make_project "$project"
readme_block yaml 'repo: local' 'entry: quorvel' 'language: system' > "$project/.pre-commit-config.yaml"
[ -s "$project/.pre-commit-config.yaml" ] || fail "README.md shows no local hook of language system for quorvel"
check_commits "$project" "$(dirname "$REFERENCE"):$no_quorvel"
