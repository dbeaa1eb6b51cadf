#!/usr/bin/env bash
# make npm: every tarball's manifest; the editor schema and the problem
# matcher in the launcher's tarball, as in the repository; the launcher
# installed from the tarballs into a temporary project, with no registry,
# where npm must choose this machine's platform package, and `npx quorvel`
# run in a tree of it beside the release binary; the same install as npm
# makes it for every platform (npm install --os --cpu), which must bring
# that platform's package alone and the executable that the launcher would
# run there; the messages for a platform without a package and for a missing
# platform package; each platform package's executable; the README's
# pre-commit hook for an npm install; the README's line that installs the
# tarballs into a project, that project installed as on every platform, and
# the README's GitHub Actions step in it.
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
tar -xOzf "$launcher" package/quorvel-matcher.json | cmp -s - packaging/ci/quorvel-matcher.json ||
  fail "the launcher's quorvel-matcher.json is missing or not the repository's"

# Makes a project in $1 that depends on the launcher, with each platform
# package's name mapped to its tarball as a registry would serve it, and
# installs it: npm itself chooses the platform packages that it installs,
# from their os and cpu fields, for this machine or, given, as on the
# platform $2.
install_project() {
  local dir=$1 overrides="" p
  for p in "${PLATFORMS[@]}"; do
    overrides+="${overrides:+,}"$'\n'"    \"quorvel-$p\": \"file:$npm_dir/quorvel-$p-$VERSION.tgz\""
  done
  mkdir -p "$dir"
  cat > "$dir/package.json" << JSON
{
  "name": "npm-test",
  "version": "1.0.0",
  "private": true,
  "dependencies": { "quorvel": "file:$launcher" },
  "overrides": {$overrides
  }
}
JSON
  local flags=()
  if [ $# -gt 1 ]; then flags=(--os="$(platform_os "$2")" --cpu="$(platform_cpu "$2")"); fi
  (cd "$dir" && npm install --silent "${flags[@]}") || fail "npm install ${flags[*]} in $dir"
}

# Checks that the project $1 holds the launcher and the package of the
# platform $2 alone, and that the launcher, run as on that platform, would
# run that package's executable, which is the one of build/dist.
check_installed_for() {
  local dir=$1 p=$2 suffix got want
  suffix=$(platform_exe_suffix "$p")
  got=$(cd "$dir/node_modules" && echo quorvel*)
  [ "$got" = "quorvel quorvel-$p" ] || fail "$p: npm installed $got"
  # The launcher with the platform and processor of $p, and a spawnSync that
  # prints the path that it is given instead of running it.
  run_in "$dir" node -e '
    const [platform, arch] = process.argv.slice(1);
    Object.defineProperty(process, "platform", { value: platform });
    Object.defineProperty(process, "arch", { value: arch });
    require("child_process").spawnSync = (file) => {
      console.log(file);
      return { status: 0, signal: null };
    };
    require("./node_modules/quorvel/bin/quorvel.js");' "$(platform_os "$p")" "$(platform_cpu "$p")"
  want=$(realpath "$dir")/node_modules/quorvel-$p/bin/quorvel$suffix
  { [ "$STATUS" = 0 ] && [ "$OUT" = "$want" ]; } ||
    fail "$p: the launcher would run '$OUT' (status $STATUS, standard error '$ERR'), not $want"
  { [ -x "$want" ] && cmp -s "$want" "build/dist/quorvel-$VERSION-$p$suffix"; } ||
    fail "$p: $want is not the executable of build/dist"
}

for p in "${PLATFORMS[@]}"; do
  install_project "$WORK/as-$p" "$p"
  check_installed_for "$WORK/as-$p" "$p"
done

project=$WORK/project
install_project "$project"
check_installed_for "$project" "$host"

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

# The README's pre-commit hook for an npm install, in a git repository in
# the project: it runs the project's own quorvel, with none on the PATH.
hooked=$project/hooked
mkdir -p "$hooked/src"
git -C "$hooked" init -q
readme_block yaml 'repo: local' 'npx --no-install quorvel' > "$hooked/.pre-commit-config.yaml"
[ -s "$hooked/.pre-commit-config.yaml" ] || fail "README.md shows no local pre-commit hook"
printf 'ls:\n  .dir: kebabcase\n  .js: kebabcase\nignore:\n  - .git\n' > "$hooked/.quorvel.yml"
touch "$hooked/src/good-name.js"
run_hook() {
  git -C "$hooked" add -A
  run_in "$hooked" env PATH="$(path_without_quorvel)" PRE_COMMIT_HOME="$WORK/pre-commit" \
    pre-commit run --all-files --verbose
}
run_hook
{ [ "$STATUS" = 0 ] && [[ "$OUT" == *quorvel*Passed* ]]; } ||
  fail "the npm pre-commit hook on good names: status $STATUS: $OUT $ERR"
touch "$hooked/src/Bad_Name.js"
run_hook
{ [ "$STATUS" = 1 ] && [[ "$OUT" == *Failed*"./src/Bad_Name.js failed for rules: kebabcase"* ]]; } ||
  fail "the npm pre-commit hook on a bad name: status $STATUS: $OUT $ERR"

rm -r "$project/node_modules/quorvel-$host"
run_in "$project" npx --no-install quorvel
expect_failure "a missing platform package" \
  "quorvel: the package quorvel-$host is not installed. Installed from a registry: run npm install again\
 without --omit=optional (or --no-optional). Installed from a tarball: map the package to its tarball in\
 package.json, \"overrides\": { \"quorvel-$host\": \"file:PATH/quorvel-$host-$VERSION.tgz\" }, and run\
 npm install again"

# The README's line that installs the tarballs, in a project that holds
# them in vendor/quorvel/: quorvel in devDependencies, no platform package
# among the dependencies, and every platform's package mapped to its
# tarball, so that the project, as committed (package.json, the lock file
# and the tarballs), installs on every platform with its executable.
readme_project=$WORK/readme-project
mkdir -p "$readme_project/vendor/quorvel"
cp "$npm_dir"/*.tgz "$readme_project/vendor/quorvel/"
printf '{ "name": "readme-project", "version": "1.0.0", "private": true }\n' > "$readme_project/package.json"
line=$(readme_install_line 'npm pkg set')
[ -n "$line" ] || fail "README.md's Install section has no npm line"
(cd "$readme_project" && bash -euc "$line" > /dev/null) || fail "README.md's npm line: $line"
got=$(node -e '
  const p = require(process.argv[1]);
  console.log(JSON.stringify([p.dependencies || {}, p.devDependencies, p.overrides]));' \
  "$readme_project/package.json")
overrides=$(for p in "${PLATFORMS[@]}"; do printf '"quorvel-%s":"file:vendor/quorvel/quorvel-%s-%s.tgz",' "$p" "$p" "$VERSION"; done)
node -e '
  const [got, want] = process.argv.slice(1).map(JSON.parse);
  const sorted = (o) => JSON.stringify(Object.keys(o).sort().map((k) => [k, o[k]]));
  if (JSON.stringify(got[0]) !== "{}" || sorted(got[1]) !== sorted(want[1]) || sorted(got[2]) !== sorted(want[2])) {
    process.exit(1);
  }' "$got" "[{},{\"quorvel\":\"file:vendor/quorvel/quorvel-$VERSION.tgz\"},{${overrides%,}}]" ||
  fail "README.md's npm line leaves the package.json $got"
mkdir "$readme_project/tree"
CMD=(npx --no-install quorvel)
check_runs_like_reference "$readme_project/tree"
for p in "${PLATFORMS[@]}"; do
  teammate=$WORK/teammate-$p
  mkdir "$teammate"
  cp -r "$readme_project/package.json" "$readme_project/package-lock.json" "$readme_project/vendor" "$teammate/"
  (cd "$teammate" && npm install --silent --os="$(platform_os "$p")" --cpu="$(platform_cpu "$p")") ||
    fail "$p: npm install of the project that README.md's npm line made"
  check_installed_for "$teammate" "$p"
done

# README.md's GitHub Actions step for an npm project, run in that project's
# root as the runner runs it: the report, and the matcher that it adds
# where the runner will look for it.
step=$(readme_block yaml 'add-matcher' 'npx --no-install quorvel' | yaml_script 'run: |')
[ -n "$step" ] || fail "README.md has no GitHub Actions step for an npm project"
printf 'ls:\n  .dir: kebabcase\n  .js: kebabcase\nignore:\n  - node_modules\n  - vendor\n  - tree\n' \
  > "$readme_project/.quorvel.yml"
mkdir "$readme_project/src"
touch "$readme_project/src/Bad_Name.js"
run_in "$readme_project" env PATH="$(path_without_quorvel)" bash --noprofile --norc -eo pipefail -c "$step"
expect_failure "README.md's GitHub Actions step for npm" "./src/Bad_Name.js failed for rules: kebabcase"
matcher=$(sed -n 's/^::add-matcher::\(.*\)$/\1/p' <<< "$OUT")
(cd "$readme_project" && cmp -s "$matcher" "$OLDPWD/packaging/ci/quorvel-matcher.json") ||
  fail "README.md's GitHub Actions step for npm adds the matcher '$matcher'"
