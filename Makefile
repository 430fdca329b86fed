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

# Benchmarks (Release build); each program in bench-bin runs in turn.
bench:
	@$(MAKE) --no-print-directory build BUILD=build-bench CMAKE_FLAGS="-DVIGIL_BENCH=ON -DCMAKE_BUILD_TYPE=Release"
	@for b in build-bench/bench-bin/*; do [ -x "$$b" ] && echo "== $$b" && "$$b" $(BENCH_ARGS); done; true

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
