# Entry points: `make run` builds and starts the server, `make test` runs every test
# (release build and the ASan+UBSan build, the front end's unit and browser tests),
# `make bench` runs the benchmarks, `make screenshots` renders docs/screenshots/.
JOBS ?= $(shell nproc)

.PHONY: all setup build build-sanitize run test test-release test-sanitize test-frontend test-browser screenshots page-weight bench format clean

all: build

setup:
	@bash scripts/setup.sh

build: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

build-sanitize: setup
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize -j $(JOBS)

run: build
	./build/release/velumo

test: test-release test-sanitize test-frontend test-browser

test-release: build
	ctest --preset release

test-sanitize: build-sanitize
	ctest --preset sanitize

# The front end's pure modules under node's own test runner.
test-frontend: setup
	node --test tests/frontend/

# The front end in Debian's Chromium (headless) against the release binary.
test-browser: build
	node --test --test-concurrency=1 tests/browser/

# A vehicle's page with sample data, desktop and phone, into docs/screenshots/.
screenshots: build
	node scripts/screenshots.mjs

# Bytes and timings of the first page load.
page-weight: build
	node scripts/page-weight.mjs

bench: build
	@bash bench/run.sh

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
