# shellcheck shell=bash
# Sourced by the scripts that build and test the release executables: reads
# packaging/platforms and tells, for each platform, where it is built, what
# its executable is called and how to run it. Run from the repository's
# root.

PLATFORMS=()
declare -A PLATFORM_RUNNER PLATFORM_WHEEL PLATFORM_ARGS
while read -r name runner wheel args; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  PLATFORMS+=("$name")
  PLATFORM_RUNNER[$name]=$runner
  PLATFORM_WHEEL[$name]=$wheel
  PLATFORM_ARGS[$name]=$args
done < packaging/platforms

# The version, as the release binary tells it.
quorvel_version() {
  local line
  line=$(build/release/quorvel --version)
  echo "${line#quorvel }"
}

platform_build_dir() {
  case "${PLATFORM_ARGS[$1]}" in
    -) echo build/release ;;
    make:*) echo "build/${PLATFORM_ARGS[$1]#make:}" ;;
    *) echo "build/platform/$1" ;;
  esac
}

# The file name of the platform's wheel of version $2 (make wheel).
platform_wheel() { echo "quorvel-$2-py3-none-${PLATFORM_WHEEL[$1]}.whl"; }

platform_exe_suffix() {
  if [[ "$1" == win32-* ]]; then echo .exe; fi
}

# Node.js's names for the platform's system and processor.
platform_os() { echo "${1%%-*}"; }
platform_cpu() { echo "${1#*-}"; }

# The platform as users know it: "Linux on arm64", "macOS on arm64 (Apple
# silicon)".
platform_title() {
  local os cpu system
  os=$(platform_os "$1")
  cpu=$(platform_cpu "$1")
  case "$os" in
    linux) system=Linux ;;
    darwin) system=macOS ;;
    win32) system=Windows ;;
    *) system=$os ;;
  esac
  case "$1" in
    darwin-arm64) echo "$system on $cpu (Apple silicon)" ;;
    darwin-x64) echo "$system on $cpu (Intel)" ;;
    *) echo "$system on $cpu" ;;
  esac
}

# Whether the platform's executables can be run here.
platform_runnable() { [ "${PLATFORM_RUNNER[$1]}" != "none" ]; }

# Runs the platform's executable $2 with the arguments that follow.
platform_run() {
  local runner=${PLATFORM_RUNNER[$1]} exe=$2
  shift 2
  if [ "$runner" = "-" ]; then "$exe" "$@"; else "$runner" "$exe" "$@"; fi
}
