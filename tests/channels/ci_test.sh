#!/usr/bin/env bash
# The CI recipes. The problem matcher of GitHub Actions, applied to real
# report lines as the runner applies it (a JavaScript regular expression,
# line by line): of the release binary, with paths that hold blanks, the
# report's separator text and characters that the report shows escaped,
# and of the Windows executable under wine, with its separators; the error
# line of a failed run makes no annotation. Then README.md's recipes that
# download the static executable, with build/dist served by a local web
# server: GitHub's step, GitLab's job and the plain shell step run as their
# services run them, in a project with a bad name, and again with a
# tampered executable, which must not run.
set -euo pipefail
source tests/channels/lib.sh

# Names that quorvel reports, and what the report shows of them: the path
# that an annotation must name.
tree=$WORK/tree
mkdir -p "$tree/src/a b" "$tree/Bad Dir"
printf 'ls:\n  .dir: kebabcase\n  .js: kebabcase\n' > "$tree/.quorvel.yml"
touch "$tree/src/a b/Bad Name.js" "$tree/src/x failed for rules: y.js" "$tree/src/"$'Tab\tName.js' \
  "$tree/src/"$'New\nLine.js' "$tree/src/"$'\u202eevil.js'
want='Bad Dir	failed for rules: kebabcase
src/New\nLine.js	failed for rules: kebabcase
src/Tab\tName.js	failed for rules: kebabcase
src/a b	failed for rules: kebabcase
src/a b/Bad Name.js	failed for rules: kebabcase
src/x failed for rules: y.js	failed for rules: kebabcase
src/\u202eevil.js	failed for rules: kebabcase'
(cd "$tree" && "$REFERENCE") 2> "$WORK/report" && fail "the release binary passes the tree"
got=$(matcher_annotations "$WORK/report")
[ "$got" = "$want" ] || fail "the annotations of $(cat "$WORK/report"): $got"

# The Windows executable's report, with backslashes, on the names that
# Windows allows.
rm "$tree/src/x failed for rules: y.js" "$tree/src/"$'Tab\tName.js' "$tree/src/"$'New\nLine.js'
scripts/wine-start
(cd "$tree" && scripts_dir=$OLDPWD && "$scripts_dir/scripts/wine-run" \
  "$OLDPWD/build/dist/quorvel-$VERSION-win32-x64.exe") 2> "$WORK/report" && fail "quorvel.exe passes the tree"
got=$(matcher_annotations "$WORK/report")
want='Bad Dir	failed for rules: kebabcase
src\a b	failed for rules: kebabcase
src\a b\Bad Name.js	failed for rules: kebabcase
src\\u202eevil.js	failed for rules: kebabcase'
[ "$got" = "$want" ] || fail "the annotations of quorvel.exe's $(cat "$WORK/report"): $got"

mkdir "$WORK/empty"
(cd "$WORK/empty" && "$REFERENCE") 2> "$WORK/report" && fail "a run without a configuration passes"
[ -z "$(matcher_annotations "$WORK/report")" ] || fail "an error line makes an annotation: $(cat "$WORK/report")"

# build/dist, served on a port of the loopback interface.
served=$WORK/served
cp -r build/dist "$served"
python3 -u -m http.server --bind 127.0.0.1 --directory "$served" 0 > "$WORK/server.log" 2>&1 &
STARTED+=($!)
for _ in $(seq 100); do
  port=$(sed -n 's/^Serving HTTP on [0-9.]* port \([0-9]*\) .*/\1/p' "$WORK/server.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "no web server: $(cat "$WORK/server.log")"
export QUORVEL_DIST=http://127.0.0.1:$port

project=$WORK/project
make_fixture "$project"
# Runs the script $2 as the CI service $1 runs a step: GitHub's bash with
# -e and pipefail, GitLab's bash the same way, a plain POSIX shell.
run_recipe() {
  case "$1" in
    github | gitlab) run_in "$project" bash --noprofile --norc -eo pipefail -c "$2" ;;
    sh) run_in "$project" sh -c "$2" ;;
  esac
}
github=$(readme_block yaml 'add-matcher' 'QUORVEL_DIST' | yaml_script 'run: |')
gitlab=$(readme_block yaml 'script:' 'QUORVEL_DIST' | yaml_script 'script:')
shell=$(readme_block sh 'QUORVEL_DIST' 'set -e')
for recipe in github gitlab sh; do
  case "$recipe" in
    github) script=$github ;;
    gitlab) script=$gitlab ;;
    sh) script=$shell ;;
  esac
  [ -n "$script" ] || fail "README.md has no $recipe recipe that downloads quorvel"
  cp build/dist/* "$served/"
  run_recipe "$recipe" "$script"
  expect_failure "the $recipe recipe" "$FIXTURE_REPORT"
  if [ "$recipe" = github ]; then
    # The runner reads the matcher from the file that the command names.
    matcher=$(sed -n 's/^::add-matcher::\(.*\)$/\1/p' <<< "$OUT")
    cmp -s "$matcher" packaging/ci/quorvel-matcher.json || fail "the GitHub recipe adds the matcher '$matcher': $OUT"
  fi
  # A served executable that is not the one of SHA256SUMS is not run.
  printf 'tampered' >> "$served/quorvel-$VERSION-linux-x64"
  run_recipe "$recipe" "$script"
  { [ "$STATUS" != 0 ] && [[ "$ERR" != *"failed for rules"* ]] && [[ "$OUT$ERR" == *FAILED* ]]; } ||
    fail "the $recipe recipe with a tampered executable: status $STATUS: $OUT $ERR"
done
