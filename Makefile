# The two set-up commands of the README: each installs what is missing,
# configures, builds and runs.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build demo test build-sanitize test-sanitize lint lint-all fuzz-smoke bench bench-programs deb package package-check install clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

# The demonstration needs only the command, not the tests or their data.
demo: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target kestrin_cli
	@scripts/demo $(BUILD)

# The tests that start an office share the office slots of the resource
# spec file the build tree's CTestTestfile names (cmake/KestrinTest.cmake),
# however many jobs run.
# make test TEST=REGEX runs only the tests whose names match; only a TEST
# given on the command line counts, not one from the environment.
CTEST_SELECT = $(if $(filter command line,$(origin TEST)),-R '$(TEST)')

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_SELECT)

$(SANITIZE_BUILD)/build.ninja: | deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_SANITIZE=ON -DKESTRIN_BENCH=OFF $(CMAKE_FLAGS)

build-sanitize: deps $(SANITIZE_BUILD)/build.ninja
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)

# A test that fails is run once more: the leak checker's stop-the-world at
# exit can itself crash ("Tracer caught signal 11") while the office's UNO
# threads end, which says nothing about the test. make test never repeats.
test-sanitize: build-sanitize
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --repeat until-pass:2 $(CTEST_SELECT)

# clang-tidy with the repository's .clang-tidy, every warning an error: make
# lint checks the files changed against main (and the sources that include a
# changed header), make lint-all every source file and, when all are clean,
# records the commit in .ci/lint-base; CI checks what changed since that one.
lint: configure
	@scripts/lint --build $(BUILD) --jobs $(JOBS)

lint-all: configure
	@scripts/lint --all --record --build $(BUILD) --jobs $(JOBS)

# The Debian packages (debian/, debhelper) in $(DEB_DIR): libkestrin1,
# libkestrin-dev, libkestrin-qt1, libkestrin-qt-dev, kestrin, kestrin-view,
# python3-kestrin and their -dbgsym packages. dpkg-buildpackage builds in
# obj-*/ of the tree; `make package` is the same.
DEB_DIR ?= $(BUILD)/deb
deb: deps
	mkdir -p $(DEB_DIR)
	KESTRIN_DEB_DIR=$(abspath $(DEB_DIR)) dpkg-buildpackage -b -us -uc -J$(JOBS) \
	  --changes-option=-u$(abspath $(DEB_DIR)) --buildinfo-option=-u$(abspath $(DEB_DIR)) \
	  --changes-file=$(abspath $(DEB_DIR))/kestrin.changes --buildinfo-file=$(abspath $(DEB_DIR))/kestrin.buildinfo
	lintian --info $(abspath $(DEB_DIR))/kestrin.changes

package: deb

# A clean Debian 12 root with the packages of $(DEB_DIR) installed, the
# examples built and run in it, and lintian (scripts/package-check).
package-check: deb
	scripts/package-check $(DEB_DIR)

# cmake --install into PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Every libFuzzer target built with clang and run for a short time each.
FUZZ_BUILD ?= build-fuzz
fuzz-smoke: deps
	JOBS=$(JOBS) scripts/fuzz-smoke $(FUZZ_BUILD)

# The side-by-side table of Kestrin and its peers; it builds only what it runs.
bench: deps configure
	@JOBS=$(JOBS) scripts/bench $(BUILD)

# Every Google Benchmark program of bench/.
bench-programs: build
	@scripts/bench --programs $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
