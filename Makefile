# Thin wrapper over CMake. `make run` and `make test` do all the set-up on a
# fresh Debian machine, installing missing packages first; so do web,
# web-test, windows and bench. `make`, `make install` and `make package`
# install nothing and need neither the page's tools nor the network.
#
# Build folders: $(BUILD) for the native build, without assert() checks
# (what `make install` installs), and $(BUILD)-PURPOSE beside it for the
# others (-test, -web, -windows, -bench, -package).
BUILD ?= build
# The tests' build, with the assert() checks on: a folder of its own, so
# that `make install` after `make test` installs no program built for tests.
TEST_BUILD ?= $(BUILD)-test
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
WEB_PAGE = $(abspath $(BUILD)-web)/d88extract.html
# The packages' time stamps: the last commit's, unless given.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
export SOURCE_DATE_EPOCH

.PHONY: all deps configure run test test-build mutants bench install package package-web package-configure windows web web-test npm npm-test python python-test clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@sh scripts/install-deps.sh

# D88_ASSERTS=OFF unless CMAKE_FLAGS says otherwise: a folder that an
# earlier `make test` configured with the checks on is turned back.
configure:
	cmake -S . -B $(BUILD) -DD88_WEB_PAGE=$(WEB_PAGE) -DD88_ASSERTS=OFF $(CMAKE_FLAGS)

# Builds the sample image from its description, then shows both ways of
# recovering it, each into a fresh folder: d88 (the listing in UTF-8 with
# each file's health, then a folder per disk) and d88extract (its listing
# in Shift_JIS, shown here through iconv, every file into one folder).
SAMPLE_D88 = $(BUILD)/sample-d88
run: deps
	$(MAKE) all
	$(BUILD)/make-sample sample/sample.txt $(BUILD)/sample.d88
	@echo "== d88 ls $(BUILD)/sample.d88"
	@$(BUILD)/d88 ls $(BUILD)/sample.d88
	@echo "== d88 x -C $(SAMPLE_D88) $(BUILD)/sample.d88"
	@rm -rf $(SAMPLE_D88) && $(BUILD)/d88 x -C $(SAMPLE_D88) $(BUILD)/sample.d88
	@echo "== d88extract ../sample.d88, in $(BUILD)/sample-files (its listing through iconv -f CP932)"
	@rm -rf $(BUILD)/sample-files && mkdir -p $(BUILD)/sample-files
	@cd $(BUILD)/sample-files && ../d88extract ../sample.d88 > ../sample-files.txt; \
	  status=$$?; iconv -c -f CP932 -t UTF-8 < ../sample-files.txt; rm -f ../sample-files.txt; exit $$status
	@echo "== Where each went"
	@echo "d88 x wrote into $(SAMPLE_D88)/sample, a folder per disk, names in UTF-8:"
	@cd $(SAMPLE_D88)/sample && find . -type f | LC_ALL=C sort | sed 's|^\./|  |'
	@echo "d88extract wrote into $(BUILD)/sample-files, one folder, names as the disks' Shift_JIS bytes"
	@echo "(shown through iconv; the third disk's README.TXT replaced the first's, as d88info ../sample.d88 says):"
	@ls $(BUILD)/sample-files | iconv -c -f CP932 -t UTF-8 | sed 's/^/  /'

# The tests run with the code's assert() checks on, in $(TEST_BUILD); the
# programs of $(BUILD), the packages and the benchmarks build without them.
# One test: ctest --test-dir $(TEST_BUILD) -R REGEX.
test: deps
	$(MAKE) test-build
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS)

# Builds $(TEST_BUILD) without running the tests.
test-build:
	cmake -S . -B $(TEST_BUILD) -DD88_WEB_PAGE=$(WEB_PAGE) -DD88_ASSERTS=ON $(CMAKE_FLAGS)
	cmake --build $(TEST_BUILD) -j $(JOBS)

# Mutation testing of a change: each added line of C++ outside tests/
# altered in one small way at a time, rebuilt and tested; a mutant that
# passes every test is a behaviour no test holds. BASE is what the change
# is against (HEAD: the uncommitted change); TESTS a ctest -R pattern.
# REPLAY=1 applies instead the mutations once found surviving
# (scripts/mutations.tsv), each expected to fail the test listed with it.
# It all happens in a copy of the tree, built afresh: the tree is left
# alone. ONLY limits the files mutated (a path pattern); SHARD=K/N tries
# every Nth mutant from the Kth, for runs side by side.
BASE ?= HEAD
TESTS ?=
ONLY ?=
SHARD ?=
mutants: deps
	/usr/bin/python3 scripts/mutants.py --base $(BASE) --build $(TEST_BUILD) --jobs $(JOBS) --tests '$(TESTS)' \
	  $(if $(ONLY),--only '$(ONLY)') $(if $(SHARD),--shard $(SHARD)) $(if $(REPLAY),--replay)

# Installs the programs, their manual pages, the reader library, and the
# web page when `make web` has built it, under PREFIX (configured, so that
# PREFIX=/usr puts the library in the multiarch directory). DESTDIR works
# as usual.
install:
	$(MAKE) all CMAKE_FLAGS="-DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)"
	cmake --install $(BUILD)

# The Debian packages, built with CPack in $(BUILD)-package for /usr:
# d88extract (the programs) and libd88image-dev (the library) by `package`,
# with python3-d88image (the Python module) where pybind11-dev is there,
# d88extract-web (the page, which `make web` builds first) by `package-web`.
package-configure:
	@sh scripts/install-deps.sh --check cmake make g++ nlohmann-json3-dev libcli11-dev libssl-dev libsqlite3-dev dpkg-dev file
	cmake -S . -B $(BUILD)-package -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DD88_BUILD_TESTS=OFF -DD88_REPRODUCIBLE=ON -DD88_PYTHON_PACKAGE=ON -DD88_WEB_PAGE=$(WEB_PAGE) $(CMAKE_FLAGS)
	cmake --build $(BUILD)-package -j $(JOBS)

package: package-configure
	cd $(BUILD)-package && cpack -G DEB -D CPACK_COMPONENTS_ALL="programs;dev$(if $(wildcard $(BUILD)-package/python-module/site/d88image/_native*.so),;python)"
	@ls -l $(BUILD)-package/*.deb

package-web: web package-configure
	cd $(BUILD)-package && cpack -G DEB -D CPACK_COMPONENTS_ALL=web
	@ls -l $(BUILD)-package/*.deb

# Cross-builds d88extract.exe and the reader tests for 64-bit Windows with
# mingw-w64, into $(BUILD)-windows/.
windows:
	@sh scripts/install-deps.sh g++-mingw-w64-x86-64 libgtest-dev nlohmann-json3-dev libcli11-dev
	cmake -S . -B $(BUILD)-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(CMAKE_FLAGS)
	cmake --build $(BUILD)-windows -j $(JOBS)
	@ls -l $(BUILD)-windows/*.exe

# Benchmarks: the reader's Google Benchmark cases, then every job of the
# programs timed against its limit program (bench/compare.py: a small
# program of bench/ doing only the job's unavoidable input, output and
# digests), printed as one table. WEB=1 builds the npm package too (with
# emscripten and npm) and times its account of the image against
# d88info's; without it nothing of the page's toolchain is needed. PY=1
# builds the Python module too (make python) and times its reading of
# every file of the standard image against d88 ls and d88 x.
# BENCH_RUNS: pairs of runs for each quick job; HOSTILE_RUNS: for each job
# on an image of a hundred megabytes or more (0 leaves those jobs out);
# BENCH_ONLY: some of the table's groups (comma-separated, see
# compare.py), without the reader's and the account's cases;
# BENCH_TOOLS: another build folder whose programs are measured against
# the same limits and images;
# BENCH_BIG=0 leaves out the crafted images of 1 and 2 GB.
WEB ?=
BENCH_RUNS ?= 20
HOSTILE_RUNS ?= 3
BENCH_ONLY ?=
BENCH_TOOLS ?=
bench: $(if $(WEB),npm) $(if $(PY),python)
	@sh scripts/install-deps.sh libbenchmark-dev libssl-dev python3 strace hyperfine
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DD88_ASSERTS=OFF -DD88_BUILD_TESTS=OFF -DD88_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)-bench -j $(JOBS)
	$(if $(BENCH_ONLY),,$(BUILD)-bench/bench/reader_bench)
	$(if $(BENCH_ONLY),,$(BUILD)-bench/bench/account_bench)
	$(if $(WEB),D88_PACKAGE=$(NPM_DIR)/d88image) $(if $(PY),D88_PYTHON_SITE=$(abspath $(BUILD)-python)/site) \
	  python3 bench/compare.py $(BUILD)-bench \
	  --runs $(BENCH_RUNS) --hostile-runs $(HOSTILE_RUNS) $(if $(BENCH_ONLY),--only $(BENCH_ONLY)) \
	  $(if $(BENCH_TOOLS),--tools $(BENCH_TOOLS))

# The web page: $(BUILD)-web/d88extract.html, one self-contained file, built
# on the npm package (below) in the same build folder; the zip library and
# the bundler come from the npm registry at build time (web/package-lock.json).
WEB_ENV = NODE_PATH=/usr/share/nodejs
web: npm
	cd web && npm ci --no-audit --no-fund --loglevel=error
	$(WEB_ENV) cmake --build $(BUILD)-web -j $(JOBS)
	@ls -l $(WEB_PAGE)

# The npm package d88image: the reader, the volume layer and the program
# built with Debian's emscripten, with its JavaScript API, assembled in
# $(BUILD)-web/npm/d88image and packed into $(BUILD)-web/npm/d88image-VERSION.tgz.
# The page (make web) is built on the same folder.
npm:
	@sh scripts/install-deps.sh emscripten
	@command -v npm >/dev/null || sh scripts/install-deps.sh npm
	cd js && npm ci --no-audit --no-fund --loglevel=error
	$(WEB_ENV) emcmake cmake -S . -B $(BUILD)-web -DCMAKE_BUILD_TYPE=Release -DD88_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	$(WEB_ENV) cmake --build $(BUILD)-web --target npm-package -j $(JOBS)
	cd $(BUILD)-web/npm && rm -f d88image-*.tgz && npm pack ./d88image --loglevel=error >/dev/null
	@ls -l $(BUILD)-web/npm/d88image-*.tgz

# The package's tests with Node's runner, against the command line's
# results; then the tarball installed offline into an empty folder and used
# from a page in headless Chromium.
NPM_DIR = $(abspath $(BUILD)-web)/npm
npm-test: deps npm
	$(MAKE) all
	@sh scripts/install-deps.sh chromium chromium-driver python3-selenium
	cd tests/js && npm ci --no-audit --no-fund --loglevel=error
	D88_BUILD=$(abspath $(BUILD)) D88_PACKAGE=$(NPM_DIR)/d88image D88_TARBALL="$$(ls $(NPM_DIR)/d88image-*.tgz)" \
	  node --test --test-reporter=spec tests/js/
	/usr/bin/python3 tests/js/browser_test.py --build $(BUILD) --tarball "$$(ls $(NPM_DIR)/d88image-*.tgz)"

# The page in a real headless browser, against the command line's results.
web-test: deps web
	$(MAKE) all
	@sh scripts/install-deps.sh chromium chromium-driver python3-selenium fonts-ipafont-gothic
	/usr/bin/python3 tests/web/page_test.py --build $(BUILD) --page $(WEB_PAGE)

# The Python module d88image for Debian's /usr/bin/python3, built offline
# with Debian's pybind11 and setuptools into
# $(BUILD)-python/dist/d88image-VERSION-*.whl: the reader and the volume
# libraries (and the programs the tests compare with, and the tests'
# library that makes reads fail) built position-independent by CMake in
# $(BUILD)-python/cmake, then the wheel on them (python/setup.py), and the
# wheel's files unpacked into $(BUILD)-python/site (for the tests and make
# bench PY=1).
PYTHON = /usr/bin/python3
PYTHON_BUILD = $(abspath $(BUILD)-python)
PYTHON_TARGETS = d88image d88volume_core d88volume d88 d88info d88extract make-sample failreads
PYTHON_DEPS = python3 python3-dev pybind11-dev python3-pybind11 python3-setuptools python3-wheel \
  python3-build python3-pytest python3-venv mypy
python:
	@sh scripts/install-deps.sh $(PYTHON_DEPS)
	cmake -S . -B $(PYTHON_BUILD)/cmake -DCMAKE_BUILD_TYPE=Release -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
	  -DD88_BUILD_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(PYTHON_BUILD)/cmake -j $(JOBS) --target $(PYTHON_TARGETS)
	rm -rf $(PYTHON_BUILD)/dist python/build python/d88image.egg-info
	cd python && D88_CMAKE_BUILD=$(PYTHON_BUILD)/cmake $(PYTHON) -m build --no-isolation --wheel \
	  --outdir $(PYTHON_BUILD)/dist .
	rm -rf python/build python/d88image.egg-info
	rm -rf $(PYTHON_BUILD)/site && $(PYTHON) -m zipfile -e $(PYTHON_BUILD)/dist/d88image-*.whl $(PYTHON_BUILD)/site
	@ls -l $(PYTHON_BUILD)/dist/d88image-*.whl

# The module's tests with pytest, on the wheel's files, against the
# programs of the same CMake build; then the stubs checked with mypy
# --strict on the package and an example.
python-test: python
	D88_BUILD=$(PYTHON_BUILD)/cmake PYTHONPATH=$(PYTHON_BUILD)/site \
	  $(PYTHON) -m pytest -q -p no:cacheprovider python/tests
	cd $(PYTHON_BUILD)/site && MYPYPATH=$(PYTHON_BUILD)/site $(PYTHON) -m mypy --strict \
	  --cache-dir $(PYTHON_BUILD)/mypy-cache d88image $(abspath python/examples/list_image.py)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(BUILD)-web $(BUILD)-windows $(BUILD)-bench $(BUILD)-package $(BUILD)-python
