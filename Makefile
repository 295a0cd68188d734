# Two entry points do the whole set-up on a fresh Debian machine:
#   make demo   install packages, build, run the end-to-end demonstration
#   make test   install packages, build, run every test
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
# CI sets WM_WERROR=ON so that a new warning fails the run.
WM_WERROR  ?= OFF

.PHONY: all deps configure build test test-asan demo bench fuzz package report clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWM_BUILD_BENCH=ON -DWM_WERROR=$(WM_WERROR)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite once more under AddressSanitizer and UBSan.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWM_SANITIZE=ON -DWM_BUILD_BENCH=OFF -DWM_WERROR=$(WM_WERROR) \
	      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

demo: build
	scripts/demo $(BUILD)

bench: build
	scripts/run-benchmarks $(BUILD)

# The full robustness and false-alarm grid: rewrites docs/robustness.md and
# the plots in docs/robustness/ (the quick grid runs with make test).
report: build
	scripts/report --full --build $(BUILD)

# libFuzzer builds of the fuzz targets (clang; every library they link is
# instrumented for coverage, ASan and UBSan). Only the fuzz targets are built.
FUZZ_BUILD ?= build-fuzz
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DWM_SANITIZE=ON -DWM_LIBFUZZER=ON -DWM_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

# One Debian package of the whole suite (build/*.deb).
package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
