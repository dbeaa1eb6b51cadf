#!/usr/bin/env bash
# make dist: one static executable per platform, named with the version and
# the platform, and SHA256SUMS that verifies them all; each that can be run
# here lints as the release binary does.
set -euo pipefail
source tests/channels/lib.sh

want=SHA256SUMS
for p in "${PLATFORMS[@]}"; do want+=$'\n'"quorvel-$VERSION-$p$(platform_exe_suffix "$p")"; done
got=$(ls build/dist)
[ "$got" = "$(sort <<< "$want")" ] || fail "build/dist holds: $got"
[ "$(wc -l < build/dist/SHA256SUMS)" = "${#PLATFORMS[@]}" ] || fail "SHA256SUMS: $(cat build/dist/SHA256SUMS)"
(cd build/dist && sha256sum --check --quiet SHA256SUMS) || fail "SHA256SUMS does not verify"

for p in "${PLATFORMS[@]}"; do
  exe=$PWD/build/dist/quorvel-$VERSION-$p$(platform_exe_suffix "$p")
  magic=$(od -An -tx1 -N4 "$exe" | tr -d ' \n')
  if [ "$magic" = 7f454c46 ]; then
    if readelf -d "$exe" | grep -q NEEDED; then fail "$exe is not static"; fi
    # Built for the processor that its name gives.
    machine=$(readelf -h "$exe" | sed -n 's/^ *Machine: *//p')
    case "$(platform_cpu "$p")" in
      x64) want_machine="Advanced Micro Devices X86-64" ;;
      arm64) want_machine=AArch64 ;;
      *) want_machine=$machine ;;
    esac
    [ "$machine" = "$want_machine" ] || fail "$exe is built for $machine"
  elif [ "${magic:0:4}" = 4d5a ]; then
    # A Windows executable: 64-bit, and needing no DLL but the system's own.
    format=$(x86_64-w64-mingw32-objdump -f "$exe" | sed -n 's/.*file format //p')
    [ "$format" = pei-x86-64 ] || fail "$exe is of format $format"
    dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
    [ "$dlls" = "KERNEL32.DLL MSVCRT.DLL NTDLL.DLL " ] || fail "$exe needs $dlls"
  elif [ "$magic" = cffaedfe ]; then
    # A macOS executable: what scripts/check-macho asks of one.
    scripts/check-macho "$exe" "$p" || fail "$exe is not as a Mac needs it"
  else
    fail "$exe is no executable"
  fi
  if platform_runnable "$p"; then
    CMD=(platform_run "$p" "$exe")
    check_runs_like_reference "$WORK"
  fi
done
