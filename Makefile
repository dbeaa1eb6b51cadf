# make run    installs what is missing, builds a release binary, lints DIR
#             (default: this repository, with its own .quorvel.yml)
# make test   installs what is missing, builds normally and with sanitizers,
#             runs every test through ctest
# make bench  installs what is missing (fd-find and hyperfine too), builds the
#             release binary and the benchmarks, times quorvel beside find and
#             fd on a generated tree in /tmp, then runs the micro-benchmarks
#
# The ways to get quorvel, each tested by test-channels:
# make install  installs the release binary and its manual page under PREFIX
#               (default /usr/local; DESTDIR is honoured)
# make package  the Debian package, build/deb/quorvel_VERSION_ARCH.deb
# make dist     build/dist/: a static executable for each platform of
#               packaging/platforms, quorvel-VERSION-PLATFORM, and SHA256SUMS
# make npm      build/npm/: the npm package quorvel and one per platform
DIR ?= .
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
.PHONY: deps release run test test-plain test-sanitize build-fuzz test-tsan test-fuzz fuzz bench clean
.PHONY: install package dist npm test-channels test-platforms

deps:
	scripts/install-deps

# Linked statically: a run over a small tree is over before a dynamic
# loader would have finished.
release: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUORVEL_STATIC=ON
	cmake --build build/release -j $(JOBS) --target quorvel

run: release
	cd $(DIR) && $(CURDIR)/build/release/quorvel

test: deps test-plain test-sanitize test-tsan test-fuzz test-platforms test-channels

test-plain:
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ctest --output-on-failure -j $(JOBS)

# The walk reads ahead on other threads: its tests and the end-to-end runs
# also go through ThreadSanitizer.
test-tsan:
	cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TSAN=ON
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && ctest --output-on-failure -j $(JOBS) -R 'Walk|Linter|E2e|Hostile'

# Short fuzz runs catch regressions in `make test`; `make fuzz` runs longer.
FUZZ_SECONDS ?= 60
build-fuzz:
	cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DQUORVEL_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build build/fuzz -j $(JOBS)

test-fuzz: build-fuzz
	scripts/run-fuzzers build/fuzz 5

fuzz: deps build-fuzz
	scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS)

bench: release
	scripts/install-deps --bench
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build build/bench -j $(JOBS) --target quorvel_make_tree quorvel_linter_bench quorvel_bench
	bench/run.sh build/release/quorvel build/bench

install: release
	cmake --install build/release --prefix $(PREFIX)

package: release
	cd build/release && cpack -G DEB -B $(CURDIR)/build/deb

dist: release
	JOBS=$(JOBS) scripts/build-dist

npm: dist
	scripts/build-npm

# The end-to-end tests, built for each platform that is not the build
# machine's and run under its emulator.
test-platforms: dist
	JOBS=$(JOBS) scripts/test-platforms

test-channels: package dist npm
	tests/channels/run-all

clean:
	rm -rf build
