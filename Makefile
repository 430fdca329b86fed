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
# LeakSanitizer is told about fontconfig's process-long cache (cmake/lsan.supp). g++ 12's runtime
# takes a dynamic TLS block that happens to start 16 bytes into a page for an old glibc layout and
# its leak check then dies reading a made-up address: intercept_tls_get_addr=0 turns that guess off.
test-asan:
	@ASAN_OPTIONS=intercept_tls_get_addr=0 LSAN_OPTIONS=suppressions=$(CURDIR)/cmake/lsan.supp $(MAKE) --no-print-directory test BUILD=build-asan CMAKE_FLAGS="-DVIGIL_ASAN=ON -DCMAKE_BUILD_TYPE=Debug"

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

# libFuzzer targets under clang, each run for FUZZ_SECONDS, in a tree of their own where every
# library they link is instrumented (target `fuzzers` only). Every target runs even after one
# fails; the failures are listed at the end and make the run fail. An input that runs longer
# than FUZZ_TIMEOUT seconds counts as a hang; inputs reach FUZZ_MAX_LEN bytes, past the
# receivers' line limits (4096 bytes for SMTP) and the size of a small database index, so
# over-long lines are tried too. Undefined behaviour stops a target as memory errors do (the
# tree is built with -fno-sanitize-recover=undefined). The ordinary trees build the same targets
# with a main that replays their seeds, and make test runs those replays.
FUZZ_SECONDS ?= 60
FUZZ_TIMEOUT ?= 10
FUZZ_MAX_LEN ?= 32768
FUZZ_BUILD ?= build-fuzz
fuzz:
	@$(MAKE) --no-print-directory configure BUILD=$(FUZZ_BUILD) CMAKE_FLAGS="$(CMAKE_FLAGS) -DVIGIL_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug"
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	@failed=""; for f in $(FUZZ_BUILD)/fuzz-bin/*; do [ -x "$$f" ] || continue; n=$$(basename $$f); echo "== $$f"; \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$n $(FUZZ_BUILD)/artifacts/$$n; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -timeout=$(FUZZ_TIMEOUT) -max_len=$(FUZZ_MAX_LEN) \
	    -artifact_prefix=$(FUZZ_BUILD)/artifacts/$$n/ $(FUZZ_BUILD)/corpus/$$n $(FUZZ_BUILD)/fuzz-seeds/$$n \
	    || failed="$$failed $$n"; done; \
	if [ -n "$$failed" ]; then echo "fuzz targets that failed:$$failed (inputs in $(FUZZ_BUILD)/artifacts/)"; exit 1; fi; \
	echo "every fuzz target ran without a finding"

clean:
	rm -rf build build-asan build-bench build-fuzz

# The recorder on the screen: builds, lays out $(BUILD)/demo/ as a program folder and starts
# Virered there (without $DISPLAY: on Xvfb, with a screenshot in $(BUILD)/demo/screen.png).
.PHONY: demo
demo: build
	@bash scripts/demo.sh $(BUILD)
