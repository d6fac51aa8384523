# Thin wrapper over CMake. `make run` and `make test` do all the set-up on a
# fresh Debian machine, installing missing packages first; so do web,
# web-test, windows and bench. `make`, `make install` and `make package`
# install nothing and need neither the page's tools nor the network.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure run test bench install package windows web web-test clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@sh scripts/install-deps.sh

configure:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

# Builds the sample image from its description, then lists and extracts it
# into a fresh folder.
run: deps
	$(MAKE) all
	rm -rf $(BUILD)/sample-files && mkdir -p $(BUILD)/sample-files
	$(BUILD)/make-sample sample/sample.txt $(BUILD)/sample.d88
	cd $(BUILD)/sample-files && ../d88extract ../sample.d88
	@echo "Extracted into $(BUILD)/sample-files:" && ls -l $(BUILD)/sample-files

test: deps
	$(MAKE) all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

PREFIX ?= /usr/local

# Installs the programs, their manual pages, the reader library, and the
# web page when `make web` has built it, under PREFIX.
install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

# Builds a Debian package (build/d88extract_VERSION_ARCH.deb) with CPack.
package: all
	@sh scripts/install-deps.sh dpkg-dev file
	cd $(BUILD) && cpack -G DEB

# Cross-builds d88extract.exe and the reader tests for 64-bit Windows with
# mingw-w64, into build-windows/.
windows:
	@sh scripts/install-deps.sh g++-mingw-w64-x86-64 libgtest-dev
	cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(CMAKE_FLAGS)
	cmake --build build-windows -j $(JOBS)
	@ls -l build-windows/*.exe

# Benchmarks: the reader's Google Benchmark cases, then the whole-process
# comparison with the baseline program on a 64-disk image.
bench:
	@sh scripts/install-deps.sh libbenchmark-dev python3 strace hyperfine
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DD88_BUILD_TESTS=OFF -DD88_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)-bench -j $(JOBS)
	$(BUILD)-bench/bench/reader_bench
	python3 bench/compare.py $(BUILD)-bench

# The web page: build-web/d88extract.html, one self-contained file, built
# with Debian's emscripten from the same sources; the zip library comes from
# the npm registry at build time (web/package-lock.json).
WEB_ENV = NODE_PATH=/usr/share/nodejs
web:
	@sh scripts/install-deps.sh emscripten
	@command -v npm >/dev/null || sh scripts/install-deps.sh npm
	cd web && npm ci --no-audit --no-fund --loglevel=error
	$(WEB_ENV) emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DD88_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	$(WEB_ENV) cmake --build build-web -j $(JOBS)
	@ls -l build-web/d88extract.html

# The page in a real headless browser, against the command line's results.
web-test: deps web
	$(MAKE) all
	@sh scripts/install-deps.sh chromium chromium-driver python3-selenium fonts-ipafont-gothic
	/usr/bin/python3 tests/web/page_test.py --build $(BUILD) --page build-web/d88extract.html

clean:
	rm -rf $(BUILD) $(BUILD)-bench build-web build-windows
