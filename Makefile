# Entry points for people and CI. Each target installs what is missing first.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build demo test test-asan test-tsan test-sanitizers bench screenshots clean

all: build

deps:
	@.ci/install-deps

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

# Renders the embedded demo signal through the plug-in's defaults.
demo: build
	./build/tarvik-render --preset default demo-out.wav

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

# Unit tests under AddressSanitizer + UndefinedBehaviorSanitizer.
test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=address,undefined -DTARVIK_BUILD_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# Threading tests (test names containing "Threading") under ThreadSanitizer.
test-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=thread -DTARVIK_BUILD_BENCH=OFF
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -R Threading

test-sanitizers: test-asan test-tsan

# Speed figures (not run by CI).
bench: build
	@for b in build/bench_*; do [ -x "$$b" ] && "$$b"; done
	node bench/page-figures.mjs
	node bench/editor-figures.mjs

# Screenshots of the editor page, light and dark, at two sizes, into build/screenshots/, and of
# the running editor with the real plug-in into build/editor-screenshots/.
screenshots: build
	node web/test/screenshots.mjs
	node tests/e2e/screenshots.mjs

clean:
	rm -rf build build-asan build-tsan
