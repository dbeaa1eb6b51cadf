# shellcheck shell=bash
# Sourced by the scripts that build libyaml and RE2 for another system
# (windows-deps, darwin-deps) from Debian's own sources of the versions this
# host has installed. Sets yaml_pkg, yaml_version, re2_pkg and re2_version;
# fetch_debian_sources unpacks the sources, build_library builds one of them
# and write_pkgconfig_files describes the result to pkg-config.

source_of() { dpkg-query -W -f='${source:Package} ${source:Version}\n' "$1"; }
read -r yaml_pkg yaml_version < <(source_of libyaml-dev)
read -r re2_pkg re2_version < <(source_of libre2-dev)

# fetch_debian_sources DIR: unpacks both sources into DIR, through a private
# apt configuration whose deb-src entries copy the URIs and suites of this
# machine's Debian sources, so that /etc/apt stays as it is. Sets yaml_src
# and re2_src to the unpacked folders.
fetch_debian_sources() {
  local scratch="$1" codename
  codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  mkdir -p "$scratch/apt/parts" "$scratch/apt/lists/partial" "$scratch/apt/cache/archives/partial"
  : > "$scratch/apt/sources.list"
  python3 - "$codename" > "$scratch/apt/parts/quorvel-src.sources" <<'PY'
import glob, re, sys
codename = sys.argv[1]
def ours(suite):
    return suite == codename or suite.startswith(codename + "-")
entries = []
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    for stanza in re.split(r"\n\s*\n", open(path).read()):
        fields = {}
        for line in stanza.splitlines():
            m = re.match(r"([A-Za-z-]+):\s*(.*)", line)
            if m:
                fields[m.group(1)] = m.group(2)
        if "deb" not in fields.get("Types", "").split() or fields.get("Enabled", "yes") == "no":
            continue
        suites = [s for s in fields.get("Suites", "").split() if ours(s)]
        if suites:
            entries.append((fields["URIs"], suites, fields.get("Components", "main"), fields.get("Signed-By")))
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        lines = open(path).read().splitlines()
    except OSError:
        continue
    for line in lines:
        words = re.sub(r"\[[^]]*\]", "", line.split("#")[0]).split()
        if len(words) >= 3 and words[0] == "deb" and ours(words[2]):
            entries.append((words[1], [words[2]], " ".join(words[3:]) or "main", None))
for uris, suites, components, signed in entries:
    print("Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s" % (uris, " ".join(suites), components))
    if signed:
        print("Signed-By: %s" % signed)
    print()
PY
  local apt=(-o "Dir::Etc::SourceList=$scratch/apt/sources.list"
             -o "Dir::Etc::SourceParts=$scratch/apt/parts"
             -o "Dir::State::Lists=$scratch/apt/lists"
             -o "Dir::Cache=$scratch/apt/cache"
             -o "APT::Sandbox::User=root")
  apt-get "${apt[@]}" -qq update
  (cd "$scratch" && apt-get "${apt[@]}" -qq source "$yaml_pkg=$yaml_version" "$re2_pkg=$re2_version")
  # shellcheck disable=SC2034 # used by the scripts that source this one
  yaml_src="$(echo "$scratch"/libyaml-*/)"
  re2_src="$(echo "$scratch"/re2-*/)"

  # Debian's RE2 source leaves out the generated Unicode and Perl tables;
  # they are made again from Debian's Unicode data, as Debian's build does.
  (cd "$re2_src/re2" &&
    perl make_perl_groups.pl > perl_groups.cc &&
    /usr/bin/python3 make_unicode_casefold.py > unicode_casefold.cc &&
    /usr/bin/python3 make_unicode_groups.py > unicode_groups.cc)
}

# build_library SCRATCH SOURCE CMAKE-OPTIONS...: configures, builds and
# installs one library with CMake, in a folder of SCRATCH; shows the log
# only when a step fails.
build_library() {
  local scratch="$1" src="$2"
  local out
  out="$scratch/build-$(basename "$src")"
  shift 2
  cmake -S "$src" -B "$out" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    "$@" > "$scratch/cmake.log" 2>&1 ||
    { cat "$scratch/cmake.log"; return 1; }
  cmake --build "$out" -j "$(nproc)" > "$scratch/build.log" 2>&1 ||
    { tail -50 "$scratch/build.log"; return 1; }
  cmake --install "$out" > /dev/null
}

# write_pkgconfig_files PREFIX: neither library writes a pkg-config file
# for a static build of its own.
write_pkgconfig_files() {
  local prefix="$1"
  mkdir -p "$prefix/lib/pkgconfig"
  cat > "$prefix/lib/pkgconfig/yaml-0.1.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: LibYAML
Description: Library to parse and emit YAML
Version: ${yaml_version%%-*}
Cflags: -I\${includedir} -DYAML_DECLARE_STATIC
Libs: -L\${libdir} -lyaml
PC
  cat > "$prefix/lib/pkgconfig/re2.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: re2
Description: RE2 is a fast, safe, thread-friendly regular expression engine.
Version: ${re2_version%%+*}
Cflags: -I\${includedir}
Libs: -L\${libdir} -lre2
Libs.private: -pthread
PC
}
