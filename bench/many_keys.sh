#!/bin/sh
# Makes a tree of N directories d0 ... dN-1, each holding a.js, in DIR, with
# a .quorvel.yml of N glob keys, one per directory:
#
#   bench/many_keys.sh star N DIR   keys "**/dK"
#   bench/many_keys.sh dir N DIR    keys "dK/*"
#
# Linting it shows how matching grows with the number of keys, e.g.
#   bench/many_keys.sh star 16000 /tmp/keys && cd /tmp/keys &&
#   valgrind --tool=callgrind --callgrind-out-file=/dev/null quorvel
set -eu
kind=$1
n=$2
dir=$3
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
i=0
{
  echo "ls:"
  while [ "$i" -lt "$n" ]; do
    mkdir "d$i"
    : > "d$i/a.js"
    case $kind in
      star) echo "  \"**/d$i\": {.js: lowercase}" ;;
      dir) echo "  \"d$i/*\": {.js: lowercase}" ;;
      *) echo "unknown kind $kind" >&2; exit 2 ;;
    esac
    i=$((i + 1))
  done
} > .quorvel.yml
