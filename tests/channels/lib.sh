# shellcheck shell=bash
# Sourced by the tests of the install channels, which run from the
# repository's root: a fixture tree, the reference run of the release
# binary, and the checks.

source scripts/platforms.sh
VERSION=$(quorvel_version)
REFERENCE=$PWD/build/release/quorvel
WORK=$(mktemp -d)
# Processes that a test starts in the background and that end with it.
STARTED=()
clean_up() {
  local pid
  for pid in "${STARTED[@]}"; do kill "$pid" 2> /dev/null || true; done
  chmod -R u+rwx "$WORK"
  rm -rf "$WORK"
}
trap clean_up EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Makes a project tree in $1 with one bad directory and one bad file name.
make_fixture() {
  mkdir -p "$1/src" "$1/Bad-Dir"
  printf 'ls:\n  .dir: kebabcase\n  .js: kebabcase\n' > "$1/.quorvel.yml"
  touch "$1/good-name.js" "$1/src/Bad_Name.js" "$1/Bad-Dir/fine.js"
}
FIXTURE_REPORT='./Bad-Dir failed for rules: kebabcase
./src/Bad_Name.js failed for rules: kebabcase'

# Runs the command that follows in the directory $1 and sets STATUS, OUT and
# ERR (log prefixes removed).
run_in() {
  local dir=$1
  shift
  STATUS=0
  (cd "$dir" && "$@") > "$WORK/out" 2> "$WORK/err" || STATUS=$?
  OUT=$(cat "$WORK/out")
  ERR=$(sed -E 's#^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ##' "$WORK/err")
}

# Checks that the last run_in ended with status 1 and the standard error
# $2; $1 names the case.
expect_failure() {
  if [ "$STATUS" != 1 ] || [ "$ERR" != "$2" ]; then fail "$1: status $STATUS, standard error '$ERR'"; fi
}

# The quorvel command of the channel under test, as an array: set by the
# test before it calls the checks below.
CMD=()

# Checks that "${CMD[@]}" with the arguments that follow, run in the
# directory $1, gives the release binary's status, standard output and
# standard error there.
same_as_reference() {
  local dir=$1
  shift
  run_in "$dir" "${CMD[@]}" "$@"
  local status=$STATUS out=$OUT err=$ERR
  run_in "$dir" "$REFERENCE" "$@"
  [ "$status" = "$STATUS" ] || fail "${CMD[*]} $*: status $status, the release binary's $STATUS"
  [ "$out" = "$OUT" ] || fail "${CMD[*]} $*: standard output '$out', the release binary's '$OUT'"
  [ "$err" = "$ERR" ] || fail "${CMD[*]} $*: standard error '$err', the release binary's '$ERR'"
}

# Checks that "${CMD[@]}" reports the fixture's bad names as the release
# binary does, prints the version, ignores other arguments and reports a
# missing configuration alike, in trees made in the folder $1.
check_runs_like_reference() {
  local base=$1
  local fixture=$base/fixture-$RANDOM
  make_fixture "$fixture"
  run_in "$fixture" "$REFERENCE"
  expect_failure "the release binary's report" "$FIXTURE_REPORT"
  same_as_reference "$fixture"
  same_as_reference "$fixture" --version
  [ "$OUT" = "quorvel $VERSION" ] || fail "--version: '$OUT'"
  same_as_reference "$fixture" src/Bad_Name.js
  rm "$fixture/src/Bad_Name.js"
  rm -r "$fixture/Bad-Dir"
  same_as_reference "$fixture"
  [ "$STATUS" = 0 ] || fail "a clean tree: status $STATUS"
  mkdir "$base/empty"
  same_as_reference "$base/empty"
  expect_failure "without a configuration" "open .quorvel.yml: No such file or directory"
  rmdir "$base/empty"
}

# Checks that the file $1 is an executable for the platform $2 that needs
# nothing there but the system: a static ELF executable for its processor,
# a 64-bit Windows executable that loads no DLL but the system's, a Mach-O
# executable as scripts/check-macho wants it.
check_executable() {
  local magic machine want_machine format dlls
  magic=$(od -An -tx1 -N4 "$1" | tr -d ' \n')
  if [ "$magic" = 7f454c46 ]; then
    if readelf -d "$1" | grep -q NEEDED; then fail "$1 is not static"; fi
    # Built for the processor that its name gives.
    machine=$(readelf -h "$1" | sed -n 's/^ *Machine: *//p')
    case "$(platform_cpu "$2")" in
      x64) want_machine="Advanced Micro Devices X86-64" ;;
      arm64) want_machine=AArch64 ;;
      *) want_machine=$machine ;;
    esac
    [ "$machine" = "$want_machine" ] || fail "$1 is built for $machine"
  elif [ "${magic:0:4}" = 4d5a ]; then
    # A Windows executable: 64-bit, and needing no DLL but the system's own.
    format=$(x86_64-w64-mingw32-objdump -f "$1" | sed -n 's/.*file format //p')
    [ "$format" = pei-x86-64 ] || fail "$1 is of format $format"
    dlls=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\tDLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
    [ "$dlls" = "KERNEL32.DLL MSVCRT.DLL NTDLL.DLL " ] || fail "$1 needs $dlls"
  elif [ "$magic" = cffaedfe ]; then
    # A macOS executable: what scripts/check-macho asks of one.
    scripts/check-macho "$1" "$2" || fail "$1 is not as a Mac needs it"
  else
    fail "$1 is no executable"
  fi
}

# The first block of README.md in the language $1 (yaml, sh) that holds
# every text of the arguments that follow, without the indent of the list
# item that holds it.
readme_block() {
  local lang=$1
  shift
  local IFS=$'\034'
  awk -v lang="$lang" -v want="$*" '
    BEGIN { n = split(want, wants, "\034") }
    $0 ~ "^ *```" lang "$" { inside = 1; block = ""; indent = index($0, "`") - 1; next }
    inside && /^ *```$/ {
      inside = 0
      found = 1
      for (i = 1; i <= n; i++) if (!index(block, wants[i])) found = 0
      if (found) { printf "%s", block; exit }
      next
    }
    inside { block = block substr($0, indent + 1) "\n" }' README.md
}

# The command of README.md's Install section that begins with $1, its
# continued lines joined.
readme_install_line() {
  readme_block sh 'pip install' 'npm pkg set' | awk -v start="$1" '
    index($0, start) == 1 { taking = 1 }
    taking {
      continued = sub(/ *\\$/, " ")
      if (!continued && /&&$/) { continued = 1; $0 = $0 " " }
      line = line $0
      if (!continued) { print line; exit }
    }'
}

# The lines of the YAML list or block scalar under the key $1 (such as
# "run: |" or "script:") of the YAML text on standard input, without their
# indent and without the "- " of a list's items; a single-quoted item loses
# its quotes. Enough of YAML for README.md's CI recipes.
yaml_script() {
  awk -v key="$1" '
    !taking && index($0, key) { taking = 1; base = match($0, /[^ ]/); next }
    taking && /[^ ]/ {
      if (match($0, /[^ ]/) <= base) exit
      if (!indent) indent = match($0, /[^ ]/)
      line = substr($0, indent)
      if (sub(/^- /, "", line) && line ~ /^\x27.*\x27$/) {
        line = substr(line, 2, length(line) - 2)
        gsub(/\x27\x27/, "\x27", line)
      }
      print line
    }'
}

# Prints the annotations that GitHub's runner would make of the lines of
# the file $1 with the problem matcher packaging/ci/quorvel-matcher.json,
# one a line: the file, a tab and the message. The runner applies each
# pattern's regular expression to each line of a step's output.
matcher_annotations() {
  node -e '
    const fs = require("fs");
    const [matcher] = JSON.parse(fs.readFileSync("packaging/ci/quorvel-matcher.json", "utf8")).problemMatcher;
    const [pattern] = matcher.pattern;
    const regexp = new RegExp(pattern.regexp);
    for (const line of fs.readFileSync(process.argv[1], "utf8").split(/\r?\n/)) {
      const m = regexp.exec(line);
      if (m) console.log(`${m[pattern.file]}\t${m[pattern.message]}`);
    }' "$1"
}

# $PATH without the folders that hold a quorvel, so that a hook must find
# its own.
path_without_quorvel() {
  local dir out=""
  local IFS=:
  for dir in $PATH; do
    [ -x "$dir/quorvel" ] || out+="${out:+:}$dir"
  done
  echo "$out"
}
