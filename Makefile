# make run    installs what is missing, builds a release binary, lints DIR
#             (default: this repository, with its own .quorvel.yml)
# make test   installs what is missing, builds normally and with sanitizers,
#             runs every test through ctest
DIR ?= .
JOBS ?= $(shell nproc)
.PHONY: deps release run test test-plain test-sanitize clean

deps:
	scripts/install-deps

release: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build build/release -j $(JOBS)

run: release
	cd $(DIR) && $(CURDIR)/build/release/quorvel

test: deps test-plain test-sanitize

test-plain:
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build
