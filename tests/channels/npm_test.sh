#!/usr/bin/env bash
# make npm: every tarball's manifest; the editor schema in the launcher's
# tarball, as in the repository; the launcher and this machine's
# platform package installed from the tarballs into a temporary project,
# with no registry, and `npx quorvel` run in a tree of it beside the release
# binary; the messages for a platform without a package and for a missing
# platform package; each platform package's executable.
set -euo pipefail
source tests/channels/lib.sh

npm_dir=$PWD/build/npm
host=$(node -p 'process.platform + "-" + process.arch')
export npm_config_offline=true npm_config_audit=false npm_config_fund=false \
  npm_config_update_notifier=false npm_config_cache=$WORK/npm-cache

# The manifest of the tarball $1, as one line of JSON.
manifest() { tar -xOzf "$1" package/package.json | node -e 'console.log(JSON.stringify(JSON.parse(require("fs").readFileSync(0))))'; }

launcher=$npm_dir/quorvel-$VERSION.tgz
[ -f "$launcher" ] || fail "no $launcher"
want_optional=$(for p in "${PLATFORMS[@]}"; do printf '"quorvel-%s":"%s",' "$p" "$VERSION"; done)
[[ "$(manifest "$launcher")" == *"\"optionalDependencies\":{${want_optional%,}}"* ]] ||
  fail "the launcher's optional dependencies: $(manifest "$launcher")"
for p in "${PLATFORMS[@]}"; do
  tarball=$npm_dir/quorvel-$p-$VERSION.tgz
  [ -f "$tarball" ] || fail "no $tarball"
  [[ "$(manifest "$tarball")" == *"\"os\":[\"$(platform_os "$p")\"],\"cpu\":[\"$(platform_cpu "$p")\"]"* ]] ||
    fail "$p: os and cpu: $(manifest "$tarball")"
  exe=package/bin/quorvel$(platform_exe_suffix "$p")
  [ "$(tar -tzvf "$tarball" "$exe" | cut -c1-10)" = "-rwxr-xr-x" ] || fail "$p: no executable $exe"
  if platform_runnable "$p"; then
    mkdir -p "$WORK/$p"
    tar -xzf "$tarball" -C "$WORK/$p"
    [ "$(platform_run "$p" "$WORK/$p/$exe" --version)" = "quorvel $VERSION" ] || fail "$p: --version"
  fi
done
for tarball in "$npm_dir"/*.tgz; do
  for file in package.json README.md LICENSE; do
    tar -tzf "$tarball" "package/$file" > /dev/null 2>&1 || fail "$tarball has no $file"
  done
  [[ "$(manifest "$tarball")" != *'"scripts"'* ]] || fail "$tarball runs scripts"
done
tar -xOzf "$launcher" package/schema/quorvel.schema.json | cmp -s - schema/quorvel.schema.json ||
  fail "the launcher's schema/quorvel.schema.json is missing or not the repository's"

project=$WORK/project
mkdir -p "$project"
echo '{ "name": "npm-test", "version": "1.0.0", "private": true }' > "$project/package.json"
(cd "$project" && npm install --silent "$launcher" "$npm_dir/quorvel-$host-$VERSION.tgz")

# The tree is a folder of the project, as a project's own folders are: npx
# finds the command of the project above it, and quorvel lints the folder.
mkdir "$project/tree"
CMD=(npx --no-install quorvel)
check_runs_like_reference "$project/tree"

run_in "$project" node -e 'Object.defineProperty(process, "arch", { value: "mips" });
  require("./node_modules/quorvel/bin/quorvel.js")'
want_platforms=$(IFS=,; echo "${PLATFORMS[*]}")
want_platforms=${want_platforms//,/, }
expect_failure "an unknown platform" \
  "quorvel: no executable for ${host%-*}-mips; there are executables for $want_platforms"

rm -r "$project/node_modules/quorvel-$host"
run_in "$project" npx --no-install quorvel
expect_failure "a missing platform package" \
  "quorvel: the package quorvel-$host is not installed: install quorvel again, with its optional dependencies"
