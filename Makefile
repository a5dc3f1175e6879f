# Entry points named in the README. Each one installs what is missing, then builds.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test bench deps build asan tsan clean

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/lanjuan

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench:
	@scripts/install-deps.sh --bench
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DLANJUAN_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	bench/run-all.sh $(BUILD_DIR)

# Sanitizer builds in their own trees, running the whole suite.
asan:
	$(MAKE) test BUILD_DIR=build-asan CMAKE_FLAGS="-DLANJUAN_ASAN=ON"

tsan:
	$(MAKE) test BUILD_DIR=build-tsan CMAKE_FLAGS="-DLANJUAN_TSAN=ON"

clean:
	rm -rf build build-asan build-tsan
