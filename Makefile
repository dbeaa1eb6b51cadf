# Each target installs the Debian packages that it needs and that are
# missing (scripts/install-deps; `make deps` those of the build alone).
# make run    builds a release binary, lints DIR (default: this
#             repository, with its own .quorvel.yml)
# make check  the quick loop while changing the code: builds the unit tests
#             in build/check (a debug build, configured once, with ccache
#             when it is on the PATH) and runs them; FILTER='Walk*:Glob*'
#             runs the unit tests binary with that --gtest_filter instead
# make format-check  checks that every C++ source is as .clang-format has
#             it (make check checks the changed ones)
# make test   builds normally and with sanitizers, runs every test through
#             ctest (the schema's checkers from npm too, see schema-tools),
#             again with the POSIX host that macOS builds (test-portable),
#             then the Windows tests under wine, the arm64 end-to-end tests
#             under qemu and the tests of the install channels
# make windows builds build/windows/quorvel.exe with the mingw-w64 cross
#             compiler (the libraries are built once from Debian's sources
#             and kept in ~/.cache/quorvel); make test-windows runs its tests
#             under wine, and make test runs them too
# make darwin-arm64, make darwin-x64
#             build build/darwin-arm64/quorvel and build/darwin-x64/quorvel
#             for macOS with Zig (installed from the npm registry into
#             ~/.cache/quorvel, where the libraries are built once too);
#             they can't run here: make test checks them as files
# make bench  installs what is missing (fd-find and hyperfine too), builds the
#             release binary and the benchmarks, times quorvel beside find and
#             fd on a generated tree in /tmp, then at each core count that
#             can be pinned, then runs the micro-benchmarks; make bench-cores
#             gives that table alone
#
# The ways to get quorvel, each tested by test-channels:
# make install  installs the release binary, stripped, and its manual page
#               under PREFIX (default /usr/local; DESTDIR is honoured), and
#               the README, the schema and the recipes under
#               PREFIX/share/doc/quorvel
# make uninstall  removes what make install installs under the same PREFIX
#               and DESTDIR, and the documentation folder once it is empty
# make package  the Debian package, build/deb/quorvel_VERSION_ARCH.deb
# make dist     build/dist/: a static executable for each platform of
#               packaging/platforms, quorvel-VERSION-PLATFORM, the problem
#               matcher of GitHub Actions and SHA256SUMS
# make npm      build/npm/: the npm package quorvel and one per platform
# make wheel    build/wheel/: the Python wheel of each platform, which
#               installs its executable as the environment's quorvel
DIR ?= .
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
.PHONY: deps schema-tools release run check format-check test test-plain test-portable windows test-windows test-sanitize test-clang-ubsan build-fuzz test-tsan test-fuzz fuzz bench bench-cores clean
.PHONY: install uninstall package dist npm wheel test-channels test-platforms
.PHONY: darwin-arm64 darwin-x64

deps:
	scripts/install-deps

# What tests schema/quorvel.schema.json, a JSON Schema validator (ajv-cli)
# and the YAML language server of editors, at the versions of
# tests/schema/package-lock.json: installed from the npm registry into
# build/schema-tools, again whenever the lock file changes.
schema-tools: build/schema-tools/node_modules/.bin/ajv

build/schema-tools/node_modules/.bin/ajv: tests/schema/package.json tests/schema/package-lock.json
	scripts/install-deps --test
	mkdir -p build/schema-tools
	cp tests/schema/package.json tests/schema/package-lock.json build/schema-tools/
	cd build/schema-tools && npm ci --no-audit --no-fund --loglevel=error
	touch $@

# Linked statically: a run over a small tree is over before a dynamic
# loader would have finished.
release: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUORVEL_STATIC=ON
	cmake --build build/release -j $(JOBS) --target quorvel

run: release
	cd $(DIR) && $(CURDIR)/build/release/quorvel

# The unit tests (ctest's label "unit"), in a debug build kept apart from
# the others: no end-to-end runs, no npm, no cross toolchain. The build
# folder is configured once; the build configures it again when a
# CMakeLists.txt changes.
check:
	scripts/install-deps --test
	[ -f build/check/CMakeCache.txt ] || cmake -S . -B build/check -DCMAKE_BUILD_TYPE=Debug \
	  $$(command -v ccache > /dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
	cmake --build build/check -j $(JOBS) --target quorvel_test
	scripts/format-check
ifdef FILTER
	build/check/quorvel_test --gtest_filter='$(FILTER)'
else
	cd build/check && ctest -L unit --output-on-failure -j $(JOBS)
endif

test: deps format-check test-plain test-portable test-sanitize test-clang-ubsan test-tsan test-fuzz test-windows test-platforms test-channels

# Every tracked C++ source as .clang-format has it (make check looks at the
# changed files only).
format-check:
	scripts/install-deps --test
	scripts/format-check --all

test-plain: schema-tools
	scripts/install-deps --test
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS)

# The POSIX host as macOS builds it (readdir and plain openat, no
# getdents64 or openat2), built on Linux and run through every test but the
# schema's, which reads no tree.
test-portable:
	scripts/install-deps --test
	cmake -S . -B build/portable -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_PORTABLE_POSIX=ON
	cmake --build build/portable -j $(JOBS)
	cd build/portable && ctest --output-on-failure -j $(JOBS) -E '^SchemaTables$$'

test-sanitize: schema-tools
	scripts/install-deps --test
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ctest --output-on-failure -j $(JOBS)

# clang's UndefinedBehaviorSanitizer sees faults that GCC's does not (such
# as arithmetic on a null pointer): the unit and end-to-end tests once more,
# built with clang and UBSan alone.
test-clang-ubsan:
	scripts/install-deps --test
	cmake -S . -B build/clang-ubsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DQUORVEL_UBSAN=ON
	cmake --build build/clang-ubsan -j $(JOBS)
	cd build/clang-ubsan && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -L 'unit|e2e'

# The walk reads ahead on other threads: its tests and the end-to-end runs
# also go through ThreadSanitizer.
test-tsan:
	scripts/install-deps --test
	cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TSAN=ON
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && ctest --output-on-failure -j $(JOBS) -R 'Walk|Linter|E2e|Hostile'

# Short fuzz runs catch regressions in `make test`; `make fuzz` runs longer.
FUZZ_SECONDS ?= 60
build-fuzz:
	scripts/install-deps --test
	cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DQUORVEL_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build build/fuzz -j $(JOBS)

test-fuzz: build-fuzz
	scripts/run-fuzzers build/fuzz 5

fuzz: deps build-fuzz
	scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS)

# The option that configures build/$(1) afresh unless it was made for the
# prefix of libraries in $$prefix, named by the CMake variable $(2): CMake
# keeps what pkg-config found, so a folder made for an older prefix (the
# libraries built again) would go on linking that one's.
fresh_unless_prefix = $$(grep -qx "$(2):[A-Z]*=$$prefix" build/$(1)/CMakeCache.txt 2>/dev/null || echo --fresh)

# Cross-compiled for Windows; the prefix of the libraries is made (or found
# in the cache) by scripts/windows-deps. pkg-config must look there only:
# otherwise it finds the build host's own libraries.
windows:
	scripts/install-deps --windows
	prefix="$$(scripts/windows-deps)" && \
	  PKG_CONFIG_LIBDIR="$$prefix/lib/pkgconfig" cmake $(call fresh_unless_prefix,windows,QUORVEL_WINDOWS_PREFIX) \
	    -S . -B build/windows \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DQUORVEL_WINDOWS_PREFIX="$$prefix" \
	    -DCMAKE_BUILD_TYPE=Release -DQUORVEL_STATIC=ON \
	    -DCMAKE_CROSSCOMPILING_EMULATOR=$(CURDIR)/scripts/wine-run
	cmake --build build/windows -j $(JOBS) --target quorvel

# The unit tests run as Windows programs under wine; the end-to-end cases
# run quorvel.exe under wine on trees made by a program built for this host.
# A test that fails is run once more: wine, seldom, ends a program as it
# starts, without a word (seen once in about 900 runs); a real failure
# fails twice.
test-windows: windows
	scripts/install-deps --test
	scripts/wine-start
	cmake --build build/windows -j $(JOBS)
	cd build/windows && ctest --output-on-failure -j $(JOBS) --repeat until-pass:2
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/test -j $(JOBS) --target quorvel_windows_e2e
	QUORVEL_WINDOWS_EXE=$(CURDIR)/build/windows/quorvel.exe QUORVEL_WINE=$(CURDIR)/scripts/wine-run \
	  build/test/quorvel_windows_e2e

# Cross-compiled for macOS on Apple silicon and on Intel with Zig, which
# scripts/zig installs from the npm registry into the cache folder; the
# libraries are built there once by scripts/darwin-deps. Only the
# executable: nothing built for macOS can run here.
darwin-arm64: DARWIN_TARGET = aarch64-macos
darwin-x64: DARWIN_TARGET = x86_64-macos
darwin-arm64 darwin-x64:
	scripts/install-deps --darwin
	prefix="$$(scripts/darwin-deps $(DARWIN_TARGET))" && \
	  cmake $(call fresh_unless_prefix,$@,QUORVEL_DARWIN_PREFIX) \
	    -S . -B build/$@ -DCMAKE_TOOLCHAIN_FILE=cmake/zig-macos.cmake \
	    -DQUORVEL_DARWIN_TARGET=$(DARWIN_TARGET) -DQUORVEL_DARWIN_PREFIX="$$prefix" \
	    -DCMAKE_BUILD_TYPE=Release -DQUORVEL_STATIC=ON -DBUILD_TESTING=OFF
	cmake --build build/$@ -j $(JOBS) --target quorvel

bench: release
	scripts/install-deps --bench
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build build/bench -j $(JOBS) --target quorvel_make_tree quorvel_list_floor quorvel_linter_bench quorvel_bench
	bench/run.sh build/release/quorvel build/bench

# The table of make bench alone: quorvel against the listing floor and fd at
# each core count that can be pinned here (bench/cores.sh).
bench-cores: release
	scripts/install-deps --bench
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build build/bench -j $(JOBS) --target quorvel_make_tree quorvel_list_floor quorvel_linter_bench
	CORES_ONLY=1 bench/run.sh build/release/quorvel build/bench

install: release
	cmake --install build/release --prefix $(PREFIX) --strip

# The files that make install would put in place are listed by installing
# into a folder of the build, under the same PREFIX; each is removed from
# DESTDIR/PREFIX, then the folders of the documentation that are left
# empty, the deepest first.
UNINSTALL_STAGE = $(CURDIR)/build/release/uninstall-stage
uninstall: release
	rm -rf $(UNINSTALL_STAGE)
	DESTDIR=$(UNINSTALL_STAGE) cmake --install build/release --prefix $(PREFIX) > /dev/null
	cd $(UNINSTALL_STAGE) && find . ! -type d -print0 | \
	  (cd "$(DESTDIR)/" && xargs -0 -r rm -fv)
	cd $(UNINSTALL_STAGE) && find ./$(PREFIX)/share/doc/quorvel -depth -type d -print0 | \
	  (cd "$(DESTDIR)/" && xargs -0 -r rmdir --ignore-fail-on-non-empty 2> /dev/null || true)
	rm -rf $(UNINSTALL_STAGE)

package: release
	cd build/release && cpack -G DEB -B $(CURDIR)/build/deb

# The platforms that are built by a make target of their own (Windows,
# macOS) install what they need themselves.
dist: release
	scripts/install-deps --arm64
	JOBS=$(JOBS) scripts/build-dist

npm: dist
	scripts/install-deps --channels
	scripts/build-npm

wheel: dist
	scripts/install-deps --channels
	scripts/build-wheel

# The end-to-end tests, built for each platform that is not the build
# machine's and run under its emulator.
test-platforms: dist
	scripts/install-deps --arm64 --darwin
	JOBS=$(JOBS) scripts/test-platforms

test-channels: package dist npm wheel
	scripts/install-deps --channels
	tests/channels/run-all

clean:
	rm -rf build
