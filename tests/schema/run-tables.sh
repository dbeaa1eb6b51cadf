#!/usr/bin/env bash
# Validates configurations against schema/quorvel.schema.json with ajv-cli,
# then as editors do (editor-check.js):
# every configuration of the documentation (the YAML blocks of README.md and
# packaging/npm/README.md.in that begin with ls: or ignore:, and the examples
# of the manual page), the recipes of examples/, the repository's own
# .quorvel.yml and bench/quorvel.yml and the table valid.cases must pass; each
# case of mistakes.cases must fail, with an error at the place that its header
# names and the editor's message for it beginning as the header says.
#
# Usage: run-tables.sh SOURCE_DIR AJV, where AJV is the ajv command that
# `make schema-tools` installs, beside the language server. Exits with 77
# (skipped) when AJV is missing.
set -euo pipefail
src=$1
ajv=$2
if [ ! -x "$ajv" ]; then
  echo "skipped: no $ajv (make schema-tools installs it)"
  exit 77
fi
cd "$src"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/valid" "$work/mistakes"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A configuration to validate: $1 the table folder, $2 where it comes from,
# the text on standard input. Called in this shell, not in a pipeline, so
# that the count goes on.
n=0
add_case() {
  n=$((n + 1))
  local file=$work/$1/$(printf '%03d' "$n")
  cat > "$file.yml"
  printf '%s\n' "$2" > "$file.origin"
}

# The cases of the table $1 ("=== header" lines, each followed by its
# configuration) into the folder $2; a case's origin is the table and its
# header.
add_table() {
  local header="" text="" line
  while IFS= read -r line || [ -n "$line" ]; do
    if [[ $line == "=== "* ]]; then
      [ -z "$header" ] || add_case "$2" "$1: $header" <<< "$text"
      header=${line#=== }
      text=""
    elif [ -n "$header" ]; then
      text+=$line$'\n'
    fi
  done < "$1"
  [ -z "$header" ] || add_case "$2" "$1: $header" <<< "$text"
}

# The configurations among the code blocks of the document $1: lines
# between $2 and $3, unescaped by the sed script $4; a block is one when its
# first line that is no comment begins with ls: or ignore:.
add_doc_blocks() {
  local found=0 in=0 block="" line
  while IFS= read -r line; do
    if [ "$in" = 0 ]; then
      [ "$line" != "$2" ] || { in=1; block=""; }
    elif [ "$line" = "$3" ]; then
      in=0
      if printf '%s' "$block" | grep -v '^[[:space:]]*#' | grep -v '^[[:space:]]*$' | head -1 |
          grep -Eq '^(ls|ignore):'; then
        add_case valid "$1, a code block" < <(printf '%s' "$block" | sed -e "$4")
        found=1
      fi
    else
      block+=$line$'\n'
    fi
  done < "$1"
  [ "$found" = 1 ] || fail "no configuration found in $1: has the form of its examples changed?"
}

add_doc_blocks README.md '```yaml' '```' ''
add_doc_blocks packaging/npm/README.md.in '```yaml' '```' ''
# The manual page's examples, with roff's \- and \e made plain again.
add_doc_blocks packaging/quorvel.1.in .EX .EE 's/\\-/-/g; s/\\e/\\/g'
for config in .quorvel.yml bench/quorvel.yml examples/*/.quorvel.yml; do
  add_case valid "$config" < "$config"
done
add_table tests/schema/valid.cases valid
add_table tests/schema/mistakes.cases mistakes

options=(-s schema/quorvel.schema.json -c ./tests/schema/editor-keywords.js
         --allow-union-types --all-errors)

if ! "$ajv" validate "${options[@]}" --errors=text -d "$work/valid/*.yml" > "$work/valid.out" 2>&1; then
  while IFS= read -r line; do
    case $line in
      *" invalid") file=${line% invalid}
                   echo "rejected: $(cat "${file%.yml}.origin")"
                   cat "$file" ;;
      *" valid") ;;
      *) echo "$line" ;;
    esac
  done < "$work/valid.out"
  fail "valid configurations rejected"
fi
echo "$(grep -c ' valid$' "$work/valid.out") valid configurations accepted"

status=0
"$ajv" validate "${options[@]}" --verbose --errors=line -d "$work/mistakes/*.yml" \
  > "$work/mistakes.out" 2> "$work/mistakes.err" || status=$?
[ "$status" = 1 ] || fail "ajv exited with $status on the mistakes: $(grep -v '^\[' "$work/mistakes.err")"

# Each mistake must be rejected with an error at the place its header names
# (a JSON pointer, ~1 standing for a "/" in a key), whose message (the
# message an editor shows: patternErrorMessage for a pattern, errorMessage
# otherwise) begins with the header's text after "|".
node - "$work" << 'JS'
const fs = require("fs");
const path = require("path");
const work = process.argv[2];
const lines = fs.readFileSync(path.join(work, "mistakes.err"), "utf8").split("\n");
const errorsOf = new Map();
for (let i = 0; i < lines.length; i++) {
  const m = /^(.*) invalid$/.exec(lines[i]);
  if (m) errorsOf.set(m[1], JSON.parse(lines[++i]));
}
const dir = path.join(work, "mistakes");
let failed = 0;
let checked = 0;
for (const name of fs.readdirSync(dir).filter((f) => f.endsWith(".yml")).sort()) {
  const file = path.join(dir, name);
  const origin = fs.readFileSync(file.replace(/\.yml$/, ".origin"), "utf8").trim();
  const header = origin.replace(/^[^:]*: /, "");
  const [place, message] = header.split(" | ");
  const errors = errorsOf.get(file);
  checked++;
  if (!errors) {
    console.error(`accepted: ${origin}\n${fs.readFileSync(file, "utf8")}`);
    failed++;
    continue;
  }
  const seen = errors.map((e) => {
    const key = e.params.additionalProperty;
    const where = e.instancePath + (key === undefined ? "" : "/" + key.replace(/~/g, "~0").replace(/\//g, "~1"));
    const schema = e.parentSchema || {};
    const text = (e.keyword === "pattern" && schema.patternErrorMessage) || schema.errorMessage || "";
    return { where, text };
  });
  if (!seen.some((e) => e.where === place && e.text.startsWith(message))) {
    console.error(`not flagged as expected: ${origin}\n${fs.readFileSync(file, "utf8")}got:`);
    for (const e of seen.filter((e) => e.text)) console.error(`  ${e.where || "(root)"} | ${e.text}`);
    failed++;
  }
}
console.log(`${checked - failed} of ${checked} mistakes flagged as expected`);
process.exit(failed ? 1 : 0);
JS

node tests/schema/editor-check.js "$work" schema/quorvel.schema.json "$(dirname "$(dirname "$ajv")")"
