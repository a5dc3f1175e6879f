# Entry points named in the README. Each one installs what is missing, then builds.
BUILD_DIR ?= build
BENCH_DIR ?= build-bench
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: run test bench deps build install uninstall package asan asan-unit tsan fuzz lint clean

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/lanjuan

# CTEST_ARGS narrows a run, e.g. CTEST_ARGS="-L unit" for the unit suites alone. Afterwards no
# process the tests started may still run.
CTEST_ARGS ?=
test: build
	@tree=$(abspath $(BUILD_DIR)); status=0; \
	  (cd $$tree && LANJUAN_TEST_TREE=$$tree ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)) || status=1; \
	  scripts/check-leftover-processes.sh $$tree || status=1; \
	  exit $$status

# DESTDIR, when set, stages the install for a packager; the desktop's caches are then not touched.
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)
	@if [ -z "$(DESTDIR)" ]; then \
	  gtk-update-icon-cache -q -t -f $(PREFIX)/share/icons/hicolor 2>/dev/null || true; \
	  update-desktop-database -q $(PREFIX)/share/applications 2>/dev/null || true; \
	fi

# Removes what the last install from $(BUILD_DIR) laid out, then the app's own folders once empty.
uninstall:
	@test -f $(BUILD_DIR)/install_manifest.txt || { echo "no install recorded in $(BUILD_DIR)" >&2; exit 1; }
	xargs -d '\n' rm -f -- <$(BUILD_DIR)/install_manifest.txt
	@sed -n -e 's|\(/share/lanjuan\)/.*|\1|p' -e 's|\(/share/doc/lanjuan\)/.*|\1|p' $(BUILD_DIR)/install_manifest.txt | \
	  sort -u | while read -r dir; do [ ! -d "$$dir" ] || find "$$dir" -depth -type d -empty -delete; done

# The Debian package, in $(BUILD_DIR).
package: build
	cd $(BUILD_DIR) && cpack -G DEB

# A Release tree of its own with the benchmarks and what they drive, without the tests.
bench:
	@scripts/install-deps.sh --bench
	@cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DLANJUAN_BENCH=ON -DLANJUAN_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	bench/run-all.sh $(BENCH_DIR)

# Sanitizer builds in their own trees, running the whole suite.
asan:
	$(MAKE) test BUILD_DIR=build-asan CMAKE_FLAGS="-DLANJUAN_ASAN=ON"

# What CI adds to make test: the unit suites, not the end-to-end runs, in the same instrumented tree.
asan-unit:
	$(MAKE) test BUILD_DIR=build-asan CMAKE_FLAGS="-DLANJUAN_ASAN=ON" CTEST_ARGS="-L unit"

tsan:
	$(MAKE) test BUILD_DIR=build-tsan CMAKE_FLAGS="-DLANJUAN_TSAN=ON"

# libFuzzer programs built with clang, ASan and UBSan in build-fuzz/, each run FUZZ_SECONDS from
# its seed corpus (fuzz/corpus/); the figures and any findings are in build-fuzz/fuzz/.
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/install-deps.sh --fuzz
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANJUAN_FUZZ=ON \
	  -DLANJUAN_TESTS=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target $(patsubst fuzz/%_fuzz.cpp,fuzz_%,$(wildcard fuzz/*_fuzz.cpp))
	fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# clang-tidy with the checks in .clang-tidy over src/, tests/ and fuzz/. It reads the compile
# commands of a tree of its own, configured but not built, without GCC's precompiled headers,
# which clang cannot read.
lint:
	@scripts/install-deps.sh --lint
	@cmake -S . -B build-lint -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null
	scripts/lint.sh build-lint $(JOBS)

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz build-lint
