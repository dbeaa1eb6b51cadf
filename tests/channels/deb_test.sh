#!/usr/bin/env bash
# make package: the Debian package's fields and files, its binary as
# extracted, an install into a throwaway root and its removal there, and
# lintian.
set -euo pipefail
source tests/channels/lib.sh

arch=$(dpkg --print-architecture)
deb=build/deb/quorvel_${VERSION}_$arch.deb
[ -f "$deb" ] || fail "no package $deb"

for field in Package:quorvel "Version:$VERSION" "Architecture:$arch" Section:devel Priority:optional; do
  got=$(dpkg-deb -f "$deb" "${field%%:*}")
  [ "$got" = "${field#*:}" ] || fail "field ${field%%:*} is '$got'"
done
[ -z "$(dpkg-deb -f "$deb" Depends)" ] || fail "the static binary depends on other packages"
[[ "$(dpkg-deb -f "$deb" Description)" == *"names of files and directories"* ]] || fail "no description"

# The documentation: the README, the schema and the recipes, dot-files and
# all, as the source tree holds them.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
want=$( (printf '%s\n' ./usr/bin/quorvel ./usr/share/doc/quorvel/changelog.gz \
  ./usr/share/doc/quorvel/copyright ./usr/share/doc/quorvel/README.md \
  ./usr/share/doc/quorvel/quorvel.schema.json ./usr/share/lintian/overrides/quorvel \
  ./usr/share/man/man1/quorvel.1.gz
  find examples ! -type d | sed 's#^#./usr/share/doc/quorvel/#') | sort)
[ "$files" = "$want" ] || fail "the package holds: $(diff <(echo "$want") <(echo "$files"))"

dpkg-deb -x "$deb" "$WORK/extracted"
doc=$WORK/extracted/usr/share/doc/quorvel
cmp -s README.md "$doc/README.md" || fail "the packaged README.md differs"
cmp -s schema/quorvel.schema.json "$doc/quorvel.schema.json" || fail "the packaged schema differs"
zcat "$WORK/extracted/usr/share/man/man1/quorvel.1.gz" | grep -q '^\.I /usr/share/doc/quorvel/README.md$' ||
  fail "the packaged manual page does not name /usr/share/doc/quorvel/README.md"
CMD=("$WORK/extracted/usr/bin/quorvel")
check_runs_like_reference "$WORK"
if readelf -d "${CMD[0]}" | grep -q NEEDED; then fail "the packaged binary is not static"; fi

# apt accepts the file as README.md's line names it, with nothing else to
# install.
line=$(readme_install_line 'sudo apt-get install')
[ "$line" = "sudo apt-get install ./$deb" ] || fail "README.md's line for the Debian package: '$line'"
plan=$(apt-get install --simulate "./$deb" 2> /dev/null)
[[ "$plan" == *"Inst quorvel "* || "$plan" == *"quorvel is already the newest version"* ]] ||
  fail "apt-get install --simulate: $plan"
[[ "$plan" != *"Inst "*"Inst "* ]] || fail "apt-get would install more than quorvel: $plan"

# Installed and removed by dpkg in a root of its own, which holds nothing
# but dpkg's database: the package needs nothing else.
root=$WORK/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg --root="$root" --force-not-root --log=/dev/null -i "$deb" > /dev/null
CMD=("$root/usr/bin/quorvel")
check_runs_like_reference "$WORK"
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' quorvel)" = "install ok installed" ] ||
  fail "dpkg does not count the package installed"
dpkg --root="$root" --force-not-root --log=/dev/null --purge quorvel > /dev/null
left=$(find "$root" -path "$root/var" -prune -o ! -type d -print)
[ -z "$left" ] || fail "files left after removal: $left"

# Findings of every level fail, but for those that the package overrides
# with its reasons (packaging/lintian-overrides) and this one: the static
# C and C++ libraries hold .comment sections that strip leaves in.
lintian --fail-on error,warning,info,pedantic --pedantic --info \
  --suppress-tags binary-has-unneeded-section "$deb" 2> /dev/null ||
  fail "lintian finds fault with $deb"
