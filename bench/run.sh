#!/usr/bin/env bash
# Times quorvel beside `find` and `fdfind` on a generated tree, warm and (when
# the page cache can be dropped) cold, prints the ratios, compares a tree with
# an ignored folder of 100,000 entries against the same tree without it, and
# runs the micro-benchmarks.
#
#   bench/run.sh QUORVEL_BINARY BENCH_BUILD_DIR
#
# BENCH_BUILD_DIR holds quorvel_make_tree, quorvel_list_floor (the least a
# single thread can do to list the tree in walk order, and with --threads 2
# the least two threads can do to list it in any order: the two floors that
# the ratios are also given against), quorvel_linter_bench and, when Google
# Benchmark was found, quorvel_bench. ENTRIES (default 200000) sets the
# size of the tree, RUNS (default 20) the number of warm runs. BASELINE, the
# path of another quorvel binary (an earlier build, say), is timed beside
# the others, so that a change can be measured before and after in one run.
#
# Then bench/cores.sh gives quorvel against the listing floor with as many
# threads as cores, and fd, at each core count that it can pin here, on the
# generated tree and on the tree with one name in seven spoiled (and the
# Linux tree with LINUX_TREE=1), with the hand-off counts of each count on
# the spoiled tree. CORES_ONLY=1 makes the trees and gives that table
# alone (make bench-cores); CORES, ROUNDS and COLD pass to it.
set -euo pipefail

quorvel=$(realpath "$1")
build=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
entries=${ENTRIES:-200000}
runs=${RUNS:-20}

work=$(mktemp -d /tmp/quorvel-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "== making the tree in $work"
"$build/quorvel_make_tree" "$work/tree" --entries "$entries" --vendor 100000
cp "$here/quorvel.yml" "$work/tree/.quorvel.yml"
# The ignored folder stays out of the tree but for its own comparison.
mv "$work/tree/vendor" "$work/vendor"
"$build/quorvel_make_tree" "$work/bad" --entries "$entries" --bad 143 > /dev/null
cp "$here/quorvel.yml" "$work/bad/.quorvel.yml"

lint="$quorvel 2> /dev/null"
lint_built_in="$build/quorvel_linter_bench 2> /dev/null"
find_cmd="find . > /dev/null"
fd_cmd="fdfind -uu . > /dev/null"
floor_cmd="$build/quorvel_list_floor > /dev/null"
floor_mt_cmd="$build/quorvel_list_floor --threads 2 > /dev/null"
baseline=()
if [ -n "${BASELINE:-}" ]; then
  baseline=(-n baseline "$(realpath "$BASELINE") 2> /dev/null")
fi

# Prints "name: X.XXx find, X.XXx fdfind, X.XXx floor, X.XXx floor-dtype-mt"
# for the quorvel commands from hyperfine's JSON export $1.
ratios() {
  jq -r --arg find "$find_cmd" --arg fd "$fd_cmd" --arg floor "$floor_cmd" \
    --arg floor_mt "$floor_mt_cmd" '
    (.results | map({(.command): .mean}) | add) as $m
    | .results[]
    | select(.command != $find and .command != $fd and .command != $floor
             and .command != $floor_mt)
    | "\(.command | split(" ")[0] | split("/")[-1]): "
      + "\((.mean / $m[$find]) * 100 | round / 100)x find, "
      + "\((.mean / $m[$fd]) * 100 | round / 100)x fdfind, "
      + "\((.mean / $m[$floor]) * 100 | round / 100)x floor, "
      + "\((.mean / $m[$floor_mt]) * 100 | round / 100)x floor-dtype-mt "
      + "(mean \(.mean * 1000 | round) ms)"' "$1"
}

# Prints quorvel's peak resident memory on the tree in the working directory.
peak_memory() {
  /usr/bin/time -o "$work/memory" -f "quorvel peak memory: %M KiB" "$quorvel" > /dev/null 2>&1 || true
  tail -1 "$work/memory"
}

if [ "${CORES_ONLY:-}" != 1 ]; then
cd "$work/tree"
echo
echo "== warm cache, $(find . | wc -l) entries"
hyperfine --warmup 3 --runs "$runs" -i --export-json "$work/warm.json" \
  -n quorvel "$lint" -n quorvel_linter_bench "$lint_built_in" "${baseline[@]}" \
  "$find_cmd" "$fd_cmd" "$floor_cmd" "$floor_mt_cmd"
ratios "$work/warm.json"

if (sync && echo 3 > /proc/sys/vm/drop_caches) 2> /dev/null; then
  echo
  echo "== cold cache (page cache dropped before each run)"
  # One warm-up round: the first program timed would otherwise also pay for
  # writing back the tree that was just made.
  hyperfine --warmup 1 --runs 5 -i --export-json "$work/cold.json" \
    --prepare 'sync; echo 3 > /proc/sys/vm/drop_caches' \
    -n quorvel "$lint" -n quorvel_linter_bench "$lint_built_in" "${baseline[@]}" \
    "$find_cmd" "$fd_cmd" "$floor_cmd" "$floor_mt_cmd"
  ratios "$work/cold.json"
else
  echo
  echo "== cold cache: skipped, the page cache cannot be dropped here"
fi

echo
echo "== an ignored folder of 100,000 entries costs nothing"
# The same tree, with vendor/ moved in before each run of the second command.
hyperfine --warmup 3 --runs "$runs" -i \
  --prepare "mv $work/tree/vendor $work/vendor 2> /dev/null || true" \
  -n "without vendor/" "$lint_built_in" \
  --prepare "mv $work/vendor $work/tree/vendor 2> /dev/null || true" \
  -n "with ignored vendor/" "$lint_built_in"
mv "$work/tree/vendor" "$work/vendor" 2> /dev/null || true

echo
echo "== peak memory, $(find . | wc -l) entries"
peak_memory

echo
echo "== one name in seven spoiled, against the same tree with none spoiled"
# Same shapes and same draws: only the spoiled names tell the trees apart.
# (Nested components/ folders fail their PascalCase rule in both.)
"$build/quorvel_make_tree" "$work/good" --entries "$entries" --bad 0 > /dev/null
cp "$here/quorvel.yml" "$work/good/.quorvel.yml"
echo "$(cd "$work/bad" && "$quorvel" 2>&1 | wc -l) report lines against $(cd "$work/good" && "$quorvel" 2>&1 | wc -l)"
hyperfine --warmup 3 --runs "$runs" -i --export-json "$work/failing.json" \
  -n "none spoiled" "cd $work/good && $lint" \
  -n "one in seven spoiled" "cd $work/bad && $lint"
jq -r '(.results | map({(.command): .mean}) | add) as $m
  | "one in seven spoiled: \(($m["one in seven spoiled"] / $m["none spoiled"]) * 100 | round / 100)x none spoiled"' \
  "$work/failing.json"
echo
echo "== one name in seven spoiled, beside the listing floors"
cd "$work/bad"
hyperfine --warmup 3 --runs "$runs" -i --export-json "$work/bad.json" \
  -n quorvel "$lint" "${baseline[@]}" "$find_cmd" "$fd_cmd" "$floor_cmd" "$floor_mt_cmd"
ratios "$work/bad.json"
rm -rf "$work/good"
cd "$work/tree"

fi

linux=()
if [ -n "${LINUX_TREE:-}" ]; then
  source_tar=$(ls /usr/src/linux-source-*.tar.xz 2> /dev/null | sort -V | tail -1)
  echo
  echo "== a Linux source tree: unpacking $source_tar"
  mkdir "$work/linux"
  tar -xJf "$source_tar" -C "$work/linux" --strip-components=1
  cp "$here/quorvel.yml" "$work/linux/.quorvel.yml"
  linux=("$work/linux")
fi
if [ -n "${LINUX_TREE:-}" ] && [ "${CORES_ONLY:-}" != 1 ]; then
  cd "$work/linux"
  echo "== warm cache, $(find . | wc -l) entries"
  hyperfine --warmup 3 --runs "$runs" -i --export-json "$work/linux.json" \
    -n quorvel "$lint" "${baseline[@]}" "$find_cmd" "$fd_cmd" "$floor_cmd" \
    "$floor_mt_cmd"
  ratios "$work/linux.json"
  peak_memory
  cd "$work/tree"
fi

echo
echo "== at each core count: quorvel against floor-dtype-mt with as many threads as cores, and fd"
# The spoiled tree first: its hand-off counts are given.
COUNTS=1 "$here/cores.sh" "$quorvel" "$build" "$work/bad" "$work/tree" "${linux[@]}"

if [ -x "$build/quorvel_bench" ] && [ "${CORES_ONLY:-}" != 1 ]; then
  echo
  echo "== micro-benchmarks"
  "$build/quorvel_bench" --benchmark_min_time=0.2
fi
