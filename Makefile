# Developer entry points. Every target installs missing Debian packages first.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: deps configure build test test-asan bench fuzz clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Builds everything and runs every test; ctest's summary is the last thing printed. A test that
# fails is run once more (some real-peer tests are timing-sensitive on a loaded machine); a
# second failure fails the run.
test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest -j $(JOBS) --output-on-failure --timeout 300 --repeat until-pass:2

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
# LeakSanitizer is told about fontconfig's process-long cache (cmake/lsan.supp).
test-asan:
	@LSAN_OPTIONS=suppressions=$(CURDIR)/cmake/lsan.supp $(MAKE) --no-print-directory test BUILD=build-asan CMAKE_FLAGS="-DVIGIL_ASAN=ON -DCMAKE_BUILD_TYPE=Debug"

# Benchmarks, with Release figures: a Release tree of their own (BENCH_BUILD) in which only the
# benchmark programs and the libraries they link are built (target `benchmarks`: no tests, no
# other programs), kept between runs. `make build` and `make test` never build or run them.
# Each program in bench-bin runs in turn; BENCH=name runs one of them. The packages only the
# benchmarks need (scripts/bench-packages.txt: the motion daemon bench_recorder compares with)
# are installed first.
BENCH ?=
BENCH_BUILD ?= build-bench
bench:
	@bash scripts/install-deps.sh scripts/bench-packages.txt
	@$(MAKE) --no-print-directory configure BUILD=$(BENCH_BUILD) CMAKE_FLAGS="$(CMAKE_FLAGS) -DVIGIL_BENCH=ON -DCMAKE_BUILD_TYPE=Release"
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target $(if $(BENCH),$(BENCH),benchmarks)
	@for b in $(BENCH_BUILD)/bench-bin/$(if $(BENCH),$(BENCH),*); do [ -x "$$b" ] && echo "== $$b" && "$$b" $(BENCH_ARGS); done; true

# libFuzzer targets under clang, each run for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
fuzz:
	@$(MAKE) --no-print-directory build BUILD=build-fuzz CMAKE_FLAGS="-DVIGIL_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug"
	@for f in build-fuzz/fuzz-bin/*; do [ -x "$$f" ] || continue; n=$$(basename $$f); echo "== $$f"; \
	  mkdir -p build-fuzz/corpus/$$n; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) build-fuzz/corpus/$$n build-fuzz/fuzz-seeds/$$n || exit 1; done

clean:
	rm -rf build build-asan build-bench build-fuzz

# The recorder on the screen: builds, lays out $(BUILD)/demo/ as a program folder and starts
# Virered there (without $DISPLAY: on Xvfb, with a screenshot in $(BUILD)/demo/screen.png).
.PHONY: demo
demo: build
	@bash scripts/demo.sh $(BUILD)
