# Velmora: top-level commands. `make run` boots the simulated board (`make run ARGS="--world FILE"` passes
# options to it), `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run test test-asan test-m33 m33 clean

all: build

deps:
	@tools/deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/velmora $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@if command -v arm-none-eabi-g++ >/dev/null 2>&1 && command -v qemu-system-arm >/dev/null 2>&1; then \
		$(MAKE) --no-print-directory test-m33; \
	else echo "test-m33 skipped: no arm-none-eabi toolchain or qemu-system-arm"; fi

# The same core cross-built for the board's Cortex-M33 (build-m33), with its size report, and the
# Python test programs run on an emulated Cortex-M33, each compared with the host build's output.
M33_BUILD ?= build-m33
$(M33_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(M33_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/arm-cortex-m33.cmake -DCMAKE_BUILD_TYPE=Release

m33: deps $(M33_BUILD)/CMakeCache.txt
	cmake --build $(M33_BUILD) -j $(JOBS)
	@python3 tools/m33_size_report.py $(M33_BUILD)/velmora-m33.map $(M33_BUILD)/velmora-m33.elf .

test-m33: build m33
	python3 tools/run_m33_tests.py $(BUILD)/velmora $(M33_BUILD)/velmora-m33.elf tests/py --jobs $(JOBS)

# The whole suite (fuzzers aside) under the address and undefined-behaviour sanitizers.
ASAN_BUILD ?= build-asan
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DKO_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(ASAN_BUILD) -j2
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest -j2 -E fuzz --output-on-failure

clean:
	rm -rf $(BUILD) $(M33_BUILD)
