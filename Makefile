# Entry points: `make run` builds and starts the server, `make test` runs every test
# (format check, lint, clang-tidy, release build, the ASan+UBSan build and the ThreadSanitizer
# build, the front end's unit and browser tests, the package test, the fuzz corpus regression,
# the API description against the server),
# `make bench` runs the benchmarks, `make screenshots` renders docs/screenshots/,
# `make install` / `make package` install or package the service, `make fuzz` and
# `make soak` run the long checks. `make build` and the other builds only build; the
# targets that run something (run, the tests, bench, screenshots, fuzz, soak) install what
# is missing first, as `make setup` does.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60
SOAK_SECONDS ?= 600

.PHONY: all setup build build-sanitize build-fuzz build-tsan run test test-release test-sanitize test-tsan \
	test-frontend test-browser test-package test-fuzz-regression test-contract screenshots page-weight \
	bench install package fuzz soak format format-check lint tidy clean release-manifest

all: build

setup:
	@bash scripts/setup.sh

build:
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

build-sanitize:
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize -j $(JOBS)

run: setup build
	./build/release/velumo

test: setup format-check lint tidy test-release test-sanitize test-tsan test-frontend test-browser \
	test-package test-fuzz-regression test-contract

test-release: setup build
	ctest --preset release

test-sanitize: setup build-sanitize
	ctest --preset sanitize

# The front end's pure modules under node's own test runner.
test-frontend: setup
	node --test tests/frontend/

# The front end in Debian's Chromium (headless) against the release binary.
test-browser: setup build
	node --test --test-concurrency=1 tests/browser/

# A vehicle's page with sample data, desktop and phone, into docs/screenshots/.
screenshots: setup build
	node scripts/screenshots.mjs

# Bytes and timings of the first page load.
page-weight: setup build
	node scripts/page-weight.mjs

# The API description: lint it, check the running release binary against it, and run the
# README's curl tour against a fresh server.
test-contract: setup build
	REDOCLY_TELEMETRY=off REDOCLY_SUPPRESS_UPDATE_NOTICE=true npx --no-install redocly lint docs/openapi.yaml
	node --test tests/contract/

# ThreadSanitizer over the store, model and middleware tests and the end-to-end
# concurrency tests.
build-tsan:
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)

test-tsan: setup build-tsan
	ctest --preset tsan

bench: setup build
	@bash bench/run.sh

install: build
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

package: build
	@cd build/release && cpack -G DEB >/dev/null
	@ls build/release/velumo_*.deb

test-package: setup package
	@bash tests/package/package_test.sh "$$(ls -t build/release/velumo_*.deb | head -1)"

build-fuzz:
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)

test-fuzz-regression: setup build-fuzz
	@bash scripts/fuzz.sh regression

fuzz: setup build-fuzz
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh run

soak: setup build
	@SOAK_SECONDS=$(SOAK_SECONDS) bash bench/soak.sh

# The front end's code and style sheet, its tests and the scripts (prettier, pinned in
# package-lock.json; settings in .prettierrc.json). New files count before they are added.
WEB_FILES = $$(git ls-files --cached --others --exclude-standard 'frontend/*.js' 'frontend/*.css' 'tests/*.mjs' 'scripts/*.mjs' eslint.config.js)

format: setup
	@clang-format -i $$(git ls-files '*.cpp' '*.h')
	@npx --no-install prettier --log-level warn --write $(WEB_FILES)
	@node scripts/release-manifest.mjs

# frontend/release.js: the app's files and a SHA-256 of them, which the service worker
# installs as one release. `make format` writes it too; `make lint` fails when it is stale.
release-manifest:
	@node scripts/release-manifest.mjs

# Fails on any C++ or front-end file that clang-format or prettier would change;
# `make format` fixes them.
format-check: setup
	@clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')
	@npx --no-install prettier --log-level warn --check $(WEB_FILES)

# ESLint over the front end, its tests and the scripts (rules in eslint.config.js), and the
# release manifest against the files.
lint: setup
	@npx --no-install eslint --max-warnings 0 frontend/js frontend/sw.js frontend/release.js tests/frontend tests/browser tests/contract scripts eslint.config.js
	@node scripts/release-manifest.mjs --check

# clang-tidy's bug-prone and performance checks (.clang-tidy) over src/; a file that passed
# is checked again only after it or something it includes changed.
tidy: setup build
	@JOBS=$(JOBS) bash scripts/tidy.sh

clean:
	rm -rf build
