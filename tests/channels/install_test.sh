#!/usr/bin/env bash
# make install: the stripped binary, the manual page and the documentation
# under PREFIX, or under DESTDIR/PREFIX; the manual page passes mandoc's and
# groff's checks and names the documentation's folder; make uninstall takes
# all of it away again.
set -euo pipefail
source tests/channels/lib.sh

make -s install PREFIX="$WORK/prefix" > /dev/null
CMD=("$WORK/prefix/bin/quorvel")
check_runs_like_reference "$WORK"
page=$WORK/prefix/share/man/man1/quorvel.1.gz
[ -f "$page" ] || fail "no manual page at $page"

# The files of the user's documentation, as the source tree holds them.
docs=$( (echo README.md; echo quorvel.schema.json; find examples ! -type d) | sort)

# Checks what make install put under the prefix $1, which the manual page
# names as $2.
check_installed() {
  local root=$1 prefix=$2
  for file in bin/quorvel share/man/man1/quorvel.1.gz; do
    [ -f "$root/$file" ] || fail "no $root/$file"
  done
  local doc=$root/share/doc/quorvel
  cmp -s README.md "$doc/README.md" || fail "$doc/README.md is not the README"
  cmp -s schema/quorvel.schema.json "$doc/quorvel.schema.json" || fail "$doc/quorvel.schema.json is not the schema"
  local got
  got=$(cd "$doc" && find README.md quorvel.schema.json examples ! -type d | sort)
  [ "$got" = "$docs" ] || fail "$doc holds: $got"
  if readelf -S -W "$root/bin/quorvel" | grep -qE ' \.(symtab|debug_[a-z]+) '; then
    fail "$root/bin/quorvel is not stripped"
  fi
  local page
  page=$(zcat "$root/share/man/man1/quorvel.1.gz")
  for file in README.md quorvel.schema.json examples/; do
    [[ "$page" == *".I $prefix/share/doc/quorvel/$file"* ]] ||
      fail "the manual page under $prefix does not name $prefix/share/doc/quorvel/$file"
  done
}
check_installed "$WORK/prefix" "$WORK/prefix"

make -s install PREFIX=/usr DESTDIR="$WORK/dest" > /dev/null
check_installed "$WORK/dest/usr" /usr

# make uninstall leaves only the folders that others share (bin, man1...):
# no file, and no documentation folder.
mkdir -p "$WORK/dest/usr/share/doc/other-package"
make -s uninstall PREFIX=/usr DESTDIR="$WORK/dest" > /dev/null
left=$(find "$WORK/dest" ! -type d -o -path '*/doc/quorvel')
[ -z "$left" ] || fail "left after make uninstall with DESTDIR: $left"
[ -d "$WORK/dest/usr/share/doc/other-package" ] || fail "make uninstall removed another package's folder"

zcat "$page" > "$WORK/quorvel.1"
mandoc -T lint -W warning "$WORK/quorvel.1" || fail "mandoc -T lint finds fault with the manual page"
warnings=$(groff -ww -z -man "$WORK/quorvel.1" 2>&1)
[ -z "$warnings" ] || fail "groff -ww: $warnings"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > "$WORK/page.txt")
[ -z "$warnings" ] || fail "man -l: $warnings"
grep -q "quorvel $VERSION" "$WORK/page.txt" || fail "the manual page does not name version $VERSION"
for section in SYNOPSIS CONFIGURATION RULES "GLOB KEYS" "IGNORE LIST" "EXIT STATUS" EXAMPLES; do
  grep -q "^$section" "$WORK/page.txt" || fail "the manual page has no section $section"
done

make -s uninstall PREFIX="$WORK/prefix" > /dev/null
left=$(find "$WORK/prefix" ! -type d -o -path '*/doc/quorvel')
[ -z "$left" ] || fail "left after make uninstall: $left"
