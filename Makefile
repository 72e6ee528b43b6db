# make run  - installs what is needed, builds, opens the sample object in the window
# make test - installs what is needed, builds, runs every test
# make package - builds a Debian package (vexlor_VERSION_ARCH.deb in the build folder)
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run test asan tsan bench package clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-sample $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# -O1: the sanitizers still see every access, and the image comparisons finish in minutes, not hours.
asan: deps
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVEXLOR_SANITIZE=ON -DVEXLOR_BENCH=OFF
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS)

tsan: deps
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXLOR_TSAN=ON -DVEXLOR_BENCH=OFF -DVEXLOR_WINDOW=OFF
	cmake --build $(BUILD)-tsan -j $(JOBS) --target test_base test_render test_meshops test_shading
	for t in test_base test_render test_meshops test_shading; do TSAN_OPTIONS=halt_on_error=1 $(BUILD)-tsan/tests/$$t || exit 1; done

# A Debian package of the programs, built by CPack into $(BUILD)/.
package: build
	cd $(BUILD) && cpack -G DEB

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan
