#!/usr/bin/env bash
# scripts/run-fuzzers (of the repository at $1) on stand-in fuzz targets:
# it passes targets that end well, also when they print nothing that it
# shows, and fails, naming them, those that end with a sanitizer's finding,
# with a signal or with another status than 0, and still runs the
# targets after them. The script runs from a copy of the repository's
# layout in a temporary folder, with a seed corpus for each target.
set -euo pipefail

source_root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/build"
cp "$source_root/scripts/run-fuzzers" "$work/scripts/"
failures=0

# target NAME BODY: a stand-in fuzz target NAME_fuzz that runs the shell
# commands BODY (libFuzzer's arguments are in "$@"), with a seed corpus.
target() {
  mkdir -p "$work/fuzz/corpus/$1"
  echo seed > "$work/fuzz/corpus/$1/seed"
  printf '#!/usr/bin/env bash\n%s\n' "$2" > "$work/targets/$1_fuzz"
  chmod +x "$work/targets/$1_fuzz"
}

# expect pass|fail NAMES...: run-fuzzers on a build folder that holds the
# targets NAMES; a failure must name each target that failed, and every
# target must have run.
expect() {
  local want=$1 out status=0 name
  shift
  rm -rf "$work/build/fuzz" && mkdir -p "$work/build/fuzz"
  for name in "$@"; do cp "$work/targets/${name}_fuzz" "$work/build/fuzz/"; done
  out=$("$work/scripts/run-fuzzers" "$work/build/fuzz" 1 2>&1) || status=$?
  local problem=""
  for name in "$@"; do
    [[ "$out" == *"fuzzing $name for 1s"* ]] || problem="$name did not run"
    if [[ "$name" == fails* ]]; then
      [[ "$out" == *"fuzz target $name failed"* ]] || problem="$name not named as failed"
    fi
  done
  if [ "$want" = pass ] && [ $status -ne 0 ]; then problem="status $status, expected 0"; fi
  if [ "$want" = fail ] && [ $status -ne 1 ]; then problem="status $status, expected 1"; fi
  if [ -n "$problem" ]; then
    echo "FAIL: run-fuzzers on $*: $problem; it printed:"
    echo "$out"
    failures=$((failures + 1))
  fi
}

mkdir -p "$work/targets"
target ends-well 'echo "Done 100 runs in 1 second(s)"'
target ends-quietly 'exit 0'
target fails-ubsan 'echo "#2 INITED cov: 10"
echo "==7==ERROR: UndefinedBehaviorSanitizer: undefined-behavior a.cc:1:1"
echo "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior a.cc:1:1"
exit 1'
target fails-signal 'kill -SEGV $$'
target fails-quietly 'exit 77'

expect pass ends-well
expect pass ends-well ends-quietly
expect fail fails-ubsan
expect fail fails-ubsan ends-well
expect fail ends-quietly fails-signal
expect fail fails-quietly
expect fail fails-quietly fails-ubsan ends-well

if [ $failures -ne 0 ]; then
  echo "$failures of the cases failed"
  exit 1
fi
echo "run-fuzzers: every case as expected"
