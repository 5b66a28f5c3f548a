# Front door over CMake. `make run` builds everything and compiles the bundled
# example on this terminal; `make test` builds and runs the whole test suite.

BUILD_PACKAGES := g++ cmake make pkg-config
TEST_PACKAGES  := libgtest-dev libgmock-dev libvterm-dev
BENCH_PACKAGES := libbenchmark-dev
FUZZ_PACKAGES  := clang libclang-rt-14-dev

PRESET ?= default

BIN     = build/$(PRESET)/frontend/tombrix

.PHONY: all deps build run test asan bench fuzz clean

all: build

deps:
	@sh scripts/deps.sh $(BUILD_PACKAGES) $(TEST_PACKAGES)

build: deps
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -- --no-print-directory

run: build
	@rm -f build/HELP.HLP
	@$(BIN) examples/help.txt build/HELP.HLP
	@echo
	@echo "Wrote build/HELP.HLP ($$(wc -c < build/HELP.HLP) bytes)."

test: build
	@ctest --preset $(PRESET)

asan:
	@$(MAKE) --no-print-directory test PRESET=asan

bench:
	@sh scripts/deps.sh $(BUILD_PACKAGES) $(TEST_PACKAGES) $(BENCH_PACKAGES)
	@cmake --preset release >/dev/null
	@cmake --build --preset release -- --no-print-directory
	@sh bench/run.sh build/release

fuzz:
	@sh scripts/deps.sh $(BUILD_PACKAGES) $(FUZZ_PACKAGES)
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -- --no-print-directory

clean:
	rm -rf build
