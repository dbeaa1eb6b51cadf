#!/bin/sh
# Makes, in DIR, a .quorvel.yml of LEVELS nested flow mappings whose keys are
# 1,000 bytes long, with 4,000 empty mappings at the bottom (900 levels make
# 946 KB), beside rules for the root and a small tree that breaks them:
#
#   bench/nested_keys.sh LEVELS DIR
#
# Joined, the keys come to LEVELS^2 / 2 * 1,000 bytes plus 4,000 times
# LEVELS * 1,000; running quorvel there shows how memory grows with them, e.g.
#   bench/nested_keys.sh 900 /tmp/nested && cd /tmp/nested && /usr/bin/time -v quorvel
set -eu
levels=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir/src"
: > "$dir/src/Bad_Name.js"
key=$(printf '%01000d' 0 | tr 0 k)
awk -v levels="$levels" -v key="$key" 'BEGIN {
  printf "ls: {.js: kebabcase"
  for (i = 0; i < levels; i++) printf "%s%s%d: ", (i == 0 ? ", " : "{"), key, i
  printf "{"
  for (i = 0; i < 4000; i++) printf "%se%d: {}", (i == 0 ? "" : ", "), i
  printf "}"
  for (i = 0; i < levels; i++) printf "}"
  printf "\n"
}' > "$dir/.quorvel.yml"
