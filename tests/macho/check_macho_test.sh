#!/usr/bin/env bash
# scripts/check-macho passes the macOS executables of build/darwin-arm64 and
# build/darwin-x64 (make darwin-arm64 darwin-x64), and fails copies of them
# with one fault each: another processor, a library of the build host or of
# a package manager, a later macOS, a changed page under the signature, an
# ELF file. Run from the repository's root.
set -euo pipefail

arm64=build/darwin-arm64/quorvel x64=build/darwin-x64/quorvel
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# expect pass|fail FILE PLATFORM [TEXT]: TEXT is what the complaint says.
expect() {
  local want="$1" file="$2" platform="$3" text="${4:-}" out
  if out="$(scripts/check-macho "$file" "$platform" 2>&1)"; then
    [ "$want" = pass ] && return
    echo "FAIL: check-macho passed $file ($platform)"
  else
    [ "$want" = fail ] && [[ "$out" == *"$text"* ]] && return
    echo "FAIL: check-macho on $file ($platform), expected to $want${text:+ with \"$text\"}: $out"
  fi
  failures=$((failures + 1))
}

# patch SOURCE DEST COMMAND OFFSET BYTES: copies SOURCE to DEST with BYTES
# (Python bytes syntax) written at OFFSET in the first load command COMMAND
# (a number), or at OFFSET in the file when COMMAND is 0.
patch() {
  python3 - "$@" <<'PY'
import struct, sys
source, dest, command, offset, value = sys.argv[1:]
data = bytearray(open(source, "rb").read())
at = int(offset)
if int(command, 0):
    _, _, _, _, ncmds, _, _, _ = struct.unpack_from("<IiiIIIII", data, 0)
    pos = 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", data, pos)
        if cmd == int(command, 0):
            break
        pos += size
    else:
        sys.exit("no load command " + command)
    at += pos
value = eval(value)
data[at:at + len(value)] = value
open(dest, "wb").write(data)
PY
}

expect pass "$arm64" darwin-arm64
expect pass "$x64" darwin-x64
expect fail "$arm64" darwin-x64 "built for ARM64"
expect fail /bin/true darwin-x64 "no Mach-O file"

# LC_LOAD_DYLIB (0xc): the name starts 24 bytes into the command.
patch "$x64" "$work/homebrew" 0xc 24 'b"/opt/homebrew/lib/libre2.dylib\0"'
expect fail "$work/homebrew" darwin-x64 "loads /opt/homebrew/lib/libre2.dylib"
patch "$x64" "$work/host" 0xc 24 'b"/root/libyaml.dylib\0"'
expect fail "$work/host" darwin-x64 "loads /root/libyaml.dylib"
# LC_BUILD_VERSION (0x32): minos, as xxxx.yy.zz, 12 bytes in.
patch "$x64" "$work/later" 0x32 12 'struct.pack("<I", 11 << 16 | 7 << 8)'
expect fail "$work/later" darwin-x64 "needs macOS 11.7"
# A byte of the first page after the load commands, covered by the
# signature's first hash.
patch "$arm64" "$work/changed" 0 4000 'bytes([data[4000] ^ 1])'
expect fail "$work/changed" darwin-arm64 "code signature does not match"

[ "$failures" = 0 ] || exit 1
echo "check-macho: all cases as expected"
