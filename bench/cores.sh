#!/usr/bin/env bash
# Times quorvel against the listing floor and fd at each number of cores
# that it can pin here (1, 2, 4, 6, ... up to the cores this process may
# use, with taskset), on the trees given, and prints one table: the median
# times and quorvel's ratio to each. The floor is floor-dtype-mt with as
# many threads as cores, at least two (quorvel_list_floor --threads N: the
# least that N threads can do to list a tree in any order, nothing judged).
#
#   bench/cores.sh QUORVEL_BINARY BENCH_BUILD_DIR TREE...
#
# Each TREE is a folder with its .quorvel.yml. The runs are interleaved:
# ROUNDS (default 5) rounds, each of which times every program RUNS
# (default 3) times after one warm-up run, so that a change in the load of
# the machine falls on all of them alike; the medians are over every run.
# CORES ("1 2 4") sets the counts, FLOOR_THREADS the floor's threads (by
# default as many as cores, at least two). BASELINE, the path of another
# quorvel binary, adds its column. COLD=1 also times each count cold, the
# page cache dropped before every run (it needs root, and slows every other
# program on the machine for a while).
#
# With COUNTS=1 it also gives, at each count, the hand-offs on the first
# tree: futex calls and context switches (perf stat, or strace -f -c for
# the futex calls where perf can't count them) and the directories that
# the walking thread read itself, from quorvel_linter_bench --stats (the
# same run, with bench/quorvel.yml built in).
set -euo pipefail

quorvel=$(realpath "$1")
build=$(realpath "$2")
shift 2
rounds=${ROUNDS:-5}
runs=${RUNS:-3}
work=$(mktemp -d /tmp/quorvel-cores.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The cores this process may use, as taskset gives them, and the counts to
# pin: 1, 2, then every even count up to all of them, and all of them.
mapfile -t allowed < <(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ if (NF == 2) { for (i = $1; i <= $2; i++) print i } else print $1 }')
available=${#allowed[@]}
if [ -n "${CORES:-}" ]; then
  counts=($CORES)
else
  counts=(1)
  for ((c = 2; c <= available; c += 2)); do counts+=("$c"); done
  [ "${counts[-1]}" = "$available" ] || counts+=("$available")
fi
# The first N allowed cores, as taskset -c takes them.
pin() { local IFS=,; echo "${allowed[*]:0:$1}"; }

floor="$build/quorvel_list_floor"
fd=$(command -v fdfind || command -v fd)
names=(quorvel floor-dtype-mt fd)
[ -n "${BASELINE:-}" ] && names+=(baseline)

# Times the programs on tree $1 pinned to $2 cores; $3: "cold" or "warm".
# Appends "tree cores mode program seconds" lines to $work/times.
measure() {
  local tree=$1 cores=$2 mode=$3
  local threads=${FLOOR_THREADS:-$((cores < 2 ? 2 : cores))}
  local commands=(-n quorvel "$quorvel" -n floor-dtype-mt "$floor --threads $threads" -n fd "$fd -uu .")
  [ -n "${BASELINE:-}" ] && commands+=(-n baseline "$(realpath "$BASELINE")")
  local options=(--warmup 1 --runs "$runs")
  if [ "$mode" = cold ]; then
    # hyperfine -N runs the preparation without a shell too.
    options=(--runs "$runs" --prepare "sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'")
  fi
  for ((round = 0; round < rounds; round++)); do
    # hyperfine's warnings (exit status 1, outliers) go to its log, shown
    # only when it fails.
    (cd "$tree" && taskset -c "$(pin "$cores")" hyperfine -N -i "${options[@]}" \
      --export-json "$work/run.json" "${commands[@]}" > "$work/hyperfine.log" 2>&1) ||
      { cat "$work/hyperfine.log"; exit 1; }
    jq -r --arg tree "$(basename "$tree")" --arg cores "$cores" --arg mode "$mode" \
      '.results[] | .command as $c | .times[] | "\($tree) \($cores) \($mode) \($c) \(.)"' \
      "$work/run.json" >> "$work/times"
  done
}

modes=(warm)
if [ "${COLD:-}" = 1 ]; then
  if (sync && echo 3 > /proc/sys/vm/drop_caches) 2> /dev/null; then
    modes+=(cold)
  else
    echo "cold: skipped, the page cache cannot be dropped here"
  fi
fi

echo "cores this process may use: $available; pinned: ${counts[*]}"
echo "load before: $(uptime | sed 's/.*load/load/')"
for tree in "$@"; do
  for mode in "${modes[@]}"; do
    for cores in "${counts[@]}"; do measure "$(realpath "$tree")" "$cores" "$mode"; done
  done
done
echo "load after: $(uptime | sed 's/.*load/load/')"

# The table: medians in milliseconds, and quorvel's over the others.
header="tree mode cores quorvel floor-dtype-mt fd q/floor q/fd"
[ -n "${BASELINE:-}" ] && header+=" baseline q/baseline"
{
  echo "$header"
  awk -v names="${names[*]}" '
    { key = $1 " " $3 " " $2; t[key, $4, ++n[key, $4]] = $5; if (!(key in seen)) { seen[key] = 1; order[++k] = key } }
    function median(key, name,   m, i, j, v, tmp) {
      m = n[key, name]
      for (i = 1; i <= m; i++) v[i] = t[key, name, i]
      for (i = 2; i <= m; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { tmp = v[j]; v[j] = v[j - 1]; v[j - 1] = tmp }
      return m % 2 ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2
    }
    END {
      split(names, p, " ")
      for (i = 1; i <= k; i++) {
        key = order[i]
        q = median(key, "quorvel"); f = median(key, "floor-dtype-mt"); d = median(key, "fd")
        line = sprintf("%s %.1f %.1f %.1f %.2f %.2f", key, q * 1000, f * 1000, d * 1000, q / f, q / d)
        if (length(p) > 3) { b = median(key, "baseline"); line = line sprintf(" %.1f %.2f", b * 1000, q / b) }
        print line
      }
    }' "$work/times"
} | column -t

if [ "${COUNTS:-}" = 1 ]; then
  tree=$(realpath "$1")
  echo
  echo "hand-offs on $(basename "$tree"), the median of 5 runs: futex calls, context switches, directories read"
  # perf counts every call as it is made; strace, the fallback, makes the
  # threads take turns, so that far fewer calls meet a lock that is taken.
  counter=none
  if perf stat -x, -e syscalls:sys_enter_futex,context-switches true > /dev/null 2>&1; then
    counter=perf
  elif command -v strace > /dev/null; then
    counter=strace
  fi
  median() { sort -n | awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : "-" }'; }
  for cores in "${counts[@]}"; do
    cpus=$(pin "$cores")
    : > "$work/futex"
    : > "$work/switches"
    for ((run = 0; run < 5; run++)); do
      case $counter in
        perf)
          (cd "$tree" && taskset -c "$cpus" perf stat -x, -o "$work/perf" \
            -e syscalls:sys_enter_futex,context-switches "$quorvel" > /dev/null 2>&1 || true)
          awk -F, '/futex/ { print $1 > "'"$work/futex"'.new" } /context-switches/ { print $1 }' \
            "$work/perf" >> "$work/switches"
          cat "$work/futex.new" >> "$work/futex"
          ;;
        strace)
          (cd "$tree" && taskset -c "$cpus" strace -f -c -e trace=futex -o "$work/strace" \
            "$quorvel" > /dev/null 2>&1 || true)
          awk '$NF == "futex" { print $4 }' "$work/strace" >> "$work/futex"
          ;;
      esac
    done
    walker="-"
    if [ -x "$build/quorvel_linter_bench" ]; then
      walker=$(cd "$tree" && taskset -c "$cpus" "$build/quorvel_linter_bench" --stats 2> /dev/null |
        sed -n "s/^walk: //p" || true)
    fi
    echo "$cores cores: $(median < "$work/futex") futex calls ($counter)," \
      "$(median < "$work/switches") context switches; $walker"
  done
fi
