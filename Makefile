# Entry points: `make run` builds and starts the server, `make test` runs every test
# (release build and the ASan+UBSan build), `make bench` runs the benchmarks.
JOBS ?= $(shell nproc)

.PHONY: all setup build build-sanitize run test test-release test-sanitize bench format clean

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

test: test-release test-sanitize

test-release: build
	ctest --preset release

test-sanitize: build-sanitize
	ctest --preset sanitize

bench: build
	@bash bench/run.sh

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
