#!/bin/sh
# Makes a tree and a .quorvel.yml in DIR whose glob keys are many or large:
#
#   bench/many_keys.sh star N DIR   N directories d0 ... dN-1, each holding
#                                   a.js, and N keys "**/dK"
#   bench/many_keys.sh dir N DIR    the same directories, keys "dK/*"
#   bench/many_keys.sh span N DIR   221 directories (13 holding 16 each, an
#                                   "x" among them) and one key of N groups
#                                   "{**,*/**}/" then "x", which spells out
#                                   2^N patterns
#   bench/many_keys.sh alts N DIR   one key "{x0/y,...,xN-1/y}/" + 200 "z" +
#                                   "/*" over x0 ... x9 holding y/zzz.../s
#   bench/many_keys.sh skip N DIR   one key of N groups "{a/,}" then "x"
#                                   (5N + 1 bytes) over a directory "a"
#                                   holding 20,000 files, where all N
#                                   places of the key are live at once,
#                                   and a/a/x/Bad.js
#   bench/many_keys.sh dead N DIR   one key "*/" + N groups "{a/,b/}" +
#                                   "{zzz/q[{c/,},}x", whose malformed part
#                                   no entry reaches, over a root holding
#                                   20,000 files and a/a/.../x/Bad.js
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
case $kind in
  span)
    while [ "$i" -lt 13 ]; do
      j=0
      while [ "$j" -lt 16 ]; do
        if [ "$j" -eq 15 ]; then mkdir -p "t$i/x"; else mkdir -p "t$i/s$j"; fi
        j=$((j + 1))
      done
      : > "t$i/x/B.js"
      i=$((i + 1))
    done
    key=""
    i=0
    while [ "$i" -lt "$n" ]; do key="$key{**,*/**}/"; i=$((i + 1)); done
    printf 'ls:\n  "%sx": {.js: lowercase}\n' "$key" > .quorvel.yml
    exit 0
    ;;
  alts)
    zs=$(printf '%0200d' 0 | tr 0 z)
    while [ "$i" -lt 10 ]; do mkdir -p "x$i/y/$zs/s"; : > "x$i/y/$zs/s/B.js"; i=$((i + 1)); done
    i=0
    {
      printf 'ls:\n  ? "{'
      while [ "$i" -lt "$n" ]; do
        [ "$i" -eq 0 ] || printf ','
        printf 'x%d/y' "$i"
        i=$((i + 1))
      done
      printf '}/%s/*"\n  : {.js: lowercase}\n' "$zs"
    } > .quorvel.yml
    exit 0
    ;;
  skip|dead)
    if [ "$kind" = skip ]; then mkdir a && cd a; else mkdir a; fi
    seq 0 19999 | sed 's/^/f/; s/$/.js/' | xargs touch
    cd "$dir"
    # One match, whose file breaks the key's rules.
    if [ "$kind" = skip ]; then
      mkdir -p a/a/x
      : > a/a/x/Bad.js
    else
      deep=a$(printf '%0*d' "$n" 0 | sed 's|0|/a|g')/x
      mkdir -p "$deep"
      : > "$deep/Bad.js"
    fi
    key=""
    i=0
    if [ "$kind" = skip ]; then
      while [ "$i" -lt "$n" ]; do key="$key{a/,}"; i=$((i + 1)); done
      key="${key}x"
    else
      while [ "$i" -lt "$n" ]; do key="$key{a/,b/}"; i=$((i + 1)); done
      key="*/$key{zzz/q[{c/,},}x"
    fi
    printf "ls:\n  ? '%s'\n  : {.js: lowercase}\n" "$key" > .quorvel.yml
    exit 0
    ;;
esac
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
