# Front door over CMake. `make run` builds everything and compiles the bundled
# example on this terminal; `make test` builds and runs the whole test suite.
# The programs are left in build/$(PRESET)/: frontend/tombrix,
# dump/tombrix-dump and view/tombrix-view. No target here installs packages but `deps`, which runs
# scripts/deps.sh (see README).

PRESET ?= default
# As many jobs as the machine has processors; JOBS=1 for a serial build.
JOBS ?= $(shell getconf _NPROCESSORS_ONLN 2>/dev/null || nproc 2>/dev/null || echo 2)
# Extra arguments for the configure step, for example
# CONFIGURE=--compile-no-warning-as-error with a compiler that warns anew.
CONFIGURE ?=
# Where `make install` puts things; DESTDIR, when set, is put in front.
PREFIX ?= /usr/local
# Seconds each fuzz target runs for in `make fuzz-run` and `make fuzz-keep`.
FUZZ_SECONDS ?= 60

BIN     = build/$(PRESET)/frontend/tombrix

.PHONY: all deps build run test asan release bench fuzz fuzz-run fuzz-keep install package clean

all: build

deps:
	@sh scripts/deps.sh

build:
	@cmake --preset $(PRESET) $(CONFIGURE) >/dev/null
	@cmake --build --preset $(PRESET) --parallel $(JOBS) -- --no-print-directory

# Ends with the program's status; says so when it made no help file (the
# question or the break dialogue ended the run).
run: build
	@rm -f build/HELP.HLP
	@echo "tombrix pauses half a second after each block; any key skips the pause."
	@status=0; $(BIN) examples/help.txt build/HELP.HLP || status=$$?; echo; \
	if [ -f build/HELP.HLP ]; then \
	  echo "Wrote build/HELP.HLP ($$(wc -c < build/HELP.HLP) bytes)."; \
	else \
	  echo "No help file was written: tombrix ended with status $$status."; \
	fi; \
	exit $$status

test: build
	@ctest --preset $(PRESET) --parallel $(JOBS)

asan:
	@$(MAKE) --no-print-directory test PRESET=asan

bench:
	@$(MAKE) --no-print-directory build PRESET=release
	@sh bench/run.sh build/release

# The optimised build: the suite, then one quick pass of every benchmark
# (no timing is looked at, only that each runs).
release:
	@$(MAKE) --no-print-directory test PRESET=release
	@build/release/bench/tombrix_bench --benchmark_min_time=0.01 >/dev/null

fuzz:
	@$(MAKE) --no-print-directory build PRESET=fuzz

# Every fuzz target for FUZZ_SECONDS, side by side, from the corpus kept in
# fuzz/corpus, the examples and fuzz/seeds (scripts/fuzz_run.sh); the
# repository is left as it was. First the script's own test, on a program
# that makes a sanitizer report: the run must fail on it. fuzz-keep then
# makes each kept corpus anew, minimised, so that the next run starts where
# this one ended.
fuzz-run: fuzz
	@sh tests/scripts/fuzz_run_test.sh . build/fuzz/fuzz/report_probe
	@sh scripts/fuzz_run.sh build/fuzz/fuzz $(FUZZ_SECONDS)

fuzz-keep: fuzz
	@sh scripts/fuzz_run.sh --keep build/fuzz/fuzz $(FUZZ_SECONDS)

# The optimised build of what is installed, without the test suite: its
# programs, library, headers, pkg-config and CMake files, man pages and
# documents under PREFIX, with DESTDIR (when set) put in front. The prefix is
# known when the build is configured, so the library's directory follows it
# (lib/<multiarch> under /usr on Debian).
install:
	@cmake --preset package -DCMAKE_INSTALL_PREFIX="$(PREFIX)" $(CONFIGURE) >/dev/null
	@cmake --build --preset package --parallel $(JOBS) -- --no-print-directory
	@DESTDIR="$(DESTDIR)" cmake --install build/package --prefix "$(PREFIX)"

# Removes what the last `make install` put there (its install manifest),
# under the same DESTDIR.
uninstall:
	@DESTDIR="$(DESTDIR)" sh scripts/uninstall.sh build/package/install_manifest.txt

# The Debian packages from the same build, in build/: tombrix (the
# programs), libtombrix-help1 (the shared library) and libtombrix-help-dev
# (what builds against it), each PACKAGE_<version>_<arch>.deb.
package:
	@cmake --preset package -DCMAKE_INSTALL_PREFIX=/usr $(CONFIGURE) >/dev/null
	@cmake --build --preset package --parallel $(JOBS) -- --no-print-directory
	@sh packaging/build_debs.sh build/package build

clean:
	rm -rf build
