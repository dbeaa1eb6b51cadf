#!/usr/bin/env bash
# make install: the binary and the manual page under PREFIX, or under
# DESTDIR/PREFIX; the manual page passes mandoc's and groff's checks.
set -euo pipefail
source tests/channels/lib.sh

make -s install PREFIX="$WORK/prefix" > /dev/null
CMD=("$WORK/prefix/bin/quorvel")
check_runs_like_reference "$WORK"
page=$WORK/prefix/share/man/man1/quorvel.1.gz
[ -f "$page" ] || fail "no manual page at $page"

make -s install PREFIX=/usr DESTDIR="$WORK/dest" > /dev/null
for file in bin/quorvel share/man/man1/quorvel.1.gz; do
  [ -f "$WORK/dest/usr/$file" ] || fail "DESTDIR not honoured: no $WORK/dest/usr/$file"
done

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
