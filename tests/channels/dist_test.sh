#!/usr/bin/env bash
# make dist: one static executable per platform, named with the version and
# the platform, the problem matcher, and SHA256SUMS that verifies them all;
# each executable that can be run here lints as the release binary does.
set -euo pipefail
source tests/channels/lib.sh

want=SHA256SUMS$'\n'quorvel-matcher.json
for p in "${PLATFORMS[@]}"; do want+=$'\n'"quorvel-$VERSION-$p$(platform_exe_suffix "$p")"; done
got=$(ls build/dist)
[ "$got" = "$(sort <<< "$want")" ] || fail "build/dist holds: $got"
[ "$(wc -l < build/dist/SHA256SUMS)" = "$((${#PLATFORMS[@]} + 1))" ] || fail "SHA256SUMS: $(cat build/dist/SHA256SUMS)"
(cd build/dist && sha256sum --check --quiet SHA256SUMS) || fail "SHA256SUMS does not verify"
cmp -s build/dist/quorvel-matcher.json packaging/ci/quorvel-matcher.json || fail "build/dist/quorvel-matcher.json"

for p in "${PLATFORMS[@]}"; do
  exe=$PWD/build/dist/quorvel-$VERSION-$p$(platform_exe_suffix "$p")
  check_executable "$exe" "$p"
  if platform_runnable "$p"; then
    CMD=(platform_run "$p" "$exe")
    check_runs_like_reference "$WORK"
  fi
done

# README.md's line for the static executable, with a folder of the test in
# place of /usr/local/bin.
line=$(readme_install_line 'sudo install')
[[ "$line" == *" /usr/local/bin/quorvel" ]] || fail "README.md's line for the static executable: '$line'"
mkdir "$WORK/bin"
line=${line#sudo }
bash -euc "${line% /usr/local/bin/quorvel} $WORK/bin/quorvel" || fail "README.md's line: $line"
CMD=("$WORK/bin/quorvel")
check_runs_like_reference "$WORK"
