#!/usr/bin/env bash
# make wheel: one wheel per platform, named with the version and the
# platform tags of packaging/platforms; each is read as a zip file (its
# files, their modes, RECORD's sums and sizes, the tags of WHEEL, METADATA)
# and its executable must be build/dist's and fit its platform. pip must
# choose each platform's wheel as on that platform, for each of its tags;
# README.md's pip and pipx lines install the wheel of this machine, into a
# fresh virtual environment and into one of pipx's own, and the command
# quorvel of each lints like the release binary. Nothing is fetched.
set -euo pipefail
source tests/channels/lib.sh

wheels=$PWD/build/wheel
host=$(node -p 'process.platform + "-" + process.arch')
want=""
for p in "${PLATFORMS[@]}"; do want+="$(platform_wheel "$p" "$VERSION")"$'\n'; done
got=$(ls "$wheels")
[ "$got" = "$(sort <<< "${want%$'\n'}")" ] || fail "build/wheel holds: $got"
export PIP_NO_INDEX=1 PIP_FIND_LINKS=$wheels PIP_DISABLE_PIP_VERSION_CHECK=1 \
  PIP_NO_CACHE_DIR=1 PIP_NO_WARN_SCRIPT_LOCATION=1

# Checks the wheel $1 of the platform $2 as a zip file, and extracts its
# executable to $3.
check_wheel_file() {
  python3 - "$1" "$2" "$VERSION" "$3" << 'PY' || fail "$(basename "$1") is not the wheel of $2"
import base64, hashlib, os, re, sys, zipfile
path, platform, version, extract_to = sys.argv[1:]
exe = "quorvel.exe" if platform.startswith("win32-") else "quorvel"
info = "quorvel-%s.dist-info/" % version
want = {"quorvel-%s.data/scripts/%s" % (version, exe): 0o755, info + "LICENSE": 0o644,
        info + "METADATA": 0o644, info + "WHEEL": 0o644, info + "RECORD": 0o644}
problems = []
with zipfile.ZipFile(path) as archive:
    entries = {i.filename: i for i in archive.infolist()}
    if set(entries) != set(want):
        sys.exit("it holds %s" % sorted(entries))
    for name, mode in want.items():
        got = entries[name].external_attr >> 16
        if got != 0o100000 | mode:
            problems.append("%s has the mode %o" % (name, got))
    if archive.namelist()[-1] != info + "RECORD":
        problems.append("RECORD is not its last file")
    record = archive.read(info + "RECORD").decode().splitlines()
    listed = {}
    for line in record:
        name, digest, size = line.rsplit(",", 2)
        listed[name] = (digest, size)
    for name in entries:
        data = archive.read(name)
        if name == info + "RECORD":
            want_row = ("", "")
        else:
            want_row = ("sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest())
                        .rstrip(b"=").decode(), str(len(data)))
        if listed.get(name) != want_row:
            problems.append("RECORD gives %s for %s" % (listed.get(name), name))
    if len(record) != len(entries):
        problems.append("RECORD has %d lines" % len(record))
    # The tags of the file's name, each python-abi-platform triple of the
    # dotted platform part, must be WHEEL's.
    match = re.fullmatch(r"quorvel-(.+)-(py3)-(none)-([a-z0-9_.]+)\.whl", os.path.basename(path))
    if not match or match.group(1) != version:
        sys.exit("a wheel of another name")
    name_tags = ["py3-none-" + t for t in match.group(4).split(".")]
    wheel = archive.read(info + "WHEEL").decode().splitlines()
    if [l[5:] for l in wheel if l.startswith("Tag: ")] != name_tags:
        problems.append("WHEEL gives the tags %s" % wheel)
    for line in ("Wheel-Version: 1.0", "Root-Is-Purelib: false"):
        if line not in wheel:
            problems.append("WHEEL has no line %s" % line)
    metadata = archive.read(info + "METADATA").decode()
    for line in ("Metadata-Version: 2.1", "Name: quorvel", "Version: " + version, "License: MIT"):
        if line not in metadata.split("\n\n")[0].splitlines():
            problems.append("METADATA has no line %s" % line)
    with open(extract_to, "wb") as f:
        f.write(archive.read("quorvel-%s.data/scripts/%s" % (version, exe)))
if problems:
    sys.exit("; ".join(problems))
PY
}

python3 -m venv "$WORK/venv"
pip=$WORK/venv/bin/pip
for p in "${PLATFORMS[@]}"; do
  wheel=$wheels/$(platform_wheel "$p" "$VERSION")
  suffix=$(platform_exe_suffix "$p")
  dist_exe=build/dist/quorvel-$VERSION-$p$suffix
  check_wheel_file "$wheel" "$p" "$WORK/$p$suffix"
  cmp -s "$WORK/$p$suffix" "$dist_exe" || fail "$p: the wheel's executable is not $dist_exe"
  check_executable "$WORK/$p$suffix" "$p"
  # pip, told that it installs for another platform, picks the wheel for it
  # from all of them and installs its executable as a script.
  for tag in ${PLATFORM_WHEEL[$p]//./ }; do
    target=$WORK/target-$tag
    "$pip" install -q --only-binary=:all: --platform "$tag" --target "$target" quorvel ||
      fail "pip install --platform $tag"
    got=$(cd "$target/bin" && echo *)
    [ "$got" = "quorvel$suffix" ] || fail "pip install --platform $tag installs $got"
    cmp -s "$target/bin/quorvel$suffix" "$dist_exe" || fail "pip install --platform $tag: not $dist_exe"
    [ -x "$target/bin/quorvel$suffix" ] || fail "pip install --platform $tag: not executable"
  done
done

# README.md's lines, run as written in the repository's root. pip installs
# the command quorvel on the PATH of the virtual environment, and pip
# removes it again.
line=$(readme_install_line 'pip install')
[ -n "$line" ] || fail "README.md's Install section has no pip line"
env -u PIP_NO_INDEX -u PIP_FIND_LINKS PATH="$WORK/venv/bin:$PATH" bash -euc "$line" > /dev/null ||
  fail "README.md's pip line: $line"
CMD=(env PATH="$WORK/venv/bin:$(path_without_quorvel)" quorvel)
check_runs_like_reference "$WORK"
cmp -s "$WORK/venv/bin/quorvel" "build/dist/quorvel-$VERSION-$host" || fail "pip installed another quorvel"
"$pip" uninstall -q -y quorvel || fail "pip uninstall quorvel"
[ ! -e "$WORK/venv/bin/quorvel" ] || fail "pip uninstall leaves bin/quorvel"

# pipx installs it into an environment of its own and links the command
# into its folder of commands. Its shared environment's upgrade of pip
# fails with no index, which pipx reports and passes over.
line=$(readme_install_line 'pipx install')
[ -n "$line" ] || fail "README.md's Install section has no pipx line"
env -u PIP_NO_INDEX -u PIP_FIND_LINKS PIPX_HOME="$WORK/pipx" PIPX_BIN_DIR="$WORK/pipx-bin" \
  bash -euc "$line" > "$WORK/pipx.log" 2>&1 || fail "README.md's pipx line: $line: $(cat "$WORK/pipx.log")"
CMD=("$WORK/pipx-bin/quorvel")
check_runs_like_reference "$WORK"
