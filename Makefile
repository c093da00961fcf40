# make run     : install what building and running need, build the program, start it
# make agent   : the same for korvanel-agent alone, which it builds and does not start
# make test    : install what the tests need as well, build everything, run every test
# make bench   : build and run the benchmarks
# make package : the Debian packages korvanel-server and korvanel-agent, checked by lintian
# make package-test : builds, installs, checks and purges both packages on this machine
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
PACKAGE_DIR ?= build-package
# The build's own make runs below this one: without this it would name every folder it
# enters and leaves.
MAKEFLAGS += --no-print-directory

.PHONY: deps configure build test run run-notice agent bench clean package package-test

# Which package lists (scripts/packages-LIST.txt) a target needs, and whether the build
# folder builds the tests: the program and the agent need neither test-time packages nor
# tests, and a machine that has the tests' packages keeps the tests it built before (so
# that `make run` after `make test` configures nothing again).
LISTS = run
TESTS = $(shell dpkg-query -W -f='$${Status}' libgtest-dev 2>/dev/null | grep -q 'ok installed' && echo ON || echo OFF)
build test bench: LISTS = run test
build test bench: TESTS = ON
package package-test: LISTS = run package

# What is done already is remembered in the build folder, so that a second `make run` starts
# at once: the package check until the list, the check or the system's installed packages
# change; cmake's configure until CMAKE_FLAGS or the installed packages change (the build
# reruns cmake by itself when a CMakeLists.txt or a folder of sources changes).
DEPS_STAMP = $(BUILD)/.packages-checked$(foreach list,$(LISTS),-$(list))
FLAGS_STAMP = $(BUILD)/.configured-with
DPKG_STATUS = /var/lib/dpkg/status
ALL_FLAGS = $(CMAKE_FLAGS) -DKVL_BUILD_TESTS=$(TESTS)

deps:
	@fresh=yes; for file in scripts/setup-deps.sh $(DPKG_STATUS) $(foreach list,$(LISTS),scripts/packages-$(list).txt); do \
	  [ -f "$(DEPS_STAMP)" ] && [ "$(DEPS_STAMP)" -nt "$$file" ] || fresh=no; done; \
	if [ $$fresh = yes ]; then exit 0; fi; \
	echo "Checking the Debian packages the build needs ($(foreach list,$(LISTS),scripts/packages-$(list).txt)) ..."; \
	bash scripts/setup-deps.sh $(LISTS) && mkdir -p "$(BUILD)" && touch "$(DEPS_STAMP)"

# cmake's own output shows only when it fails.
configure: deps
	@if [ -f "$(BUILD)/CMakeCache.txt" ] && [ "$(FLAGS_STAMP)" -nt $(DPKG_STATUS) ] && \
	  [ "$$(cat "$(FLAGS_STAMP)" 2>/dev/null)" = "$(ALL_FLAGS)" ]; then exit 0; fi; \
	echo "Configuring the build in $(BUILD)/ ..."; \
	rm -f "$(FLAGS_STAMP)"; \
	log=$$(mktemp) && trap 'rm -f "$$log"' EXIT && \
	  { cmake -S . -B $(BUILD) $(ALL_FLAGS) >"$$log" 2>&1 || { cat "$$log"; exit 1; }; } && \
	  printf '%s\n' "$(ALL_FLAGS)" >"$(FLAGS_STAMP)"

build: configure
	@echo "Building everything ($(JOBS) parallel jobs) ..."
	@bash scripts/quiet-build.sh $(BUILD) -j $(JOBS)

# One line per test program, its result, and ctest's closing summary; the output of a test
# only when it fails.
test: build
	@echo "Running the tests ..."
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen bash $(CURDIR)/scripts/quiet-test.sh --output-on-failure -j $(JOBS) --timeout 600

# The window when a display is present, else the service in the foreground (Ctrl+C stops it).
# The data folder is DATA (data/ of the checkout, which git ignores) unless ARGS names one:
# never the build folder, which `make clean` deletes. Only the program is built, and only when
# a file of the checkout changed since its last build; the build shows a line whenever its
# percentage moves, and its whole output only when it fails.
DATA ?= $(CURDIR)/data
run: run-notice configure
	@if bash scripts/program-current.sh "$(BUILD)" "$(DATA)"; then \
	  echo "The program is built and nothing changed since: starting it ..."; \
	else \
	  echo "Building the program ($(JOBS) parallel jobs) ..." && \
	  bash scripts/quiet-build.sh $(BUILD) -j $(JOBS) --target korvanel-server; \
	fi
	@set -- $(ARGS); case " $(ARGS) " in *" --data "*|*" --data="*) ;; *) set -- --data "$(DATA)" "$$@";; esac; \
	if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then exec ./$(BUILD)/korvanel-server "$$@"; \
	else exec ./$(BUILD)/korvanel-server --service "$$@"; fi

# The agent alone, for a host that runs only the agent (the packages are the better road:
# README, "Installing").
agent: configure
	@echo "Building korvanel-agent ($(JOBS) parallel jobs) ..."
	@bash scripts/quiet-build.sh $(BUILD) -j $(JOBS) --target korvanel-agent
	@echo "Built $(BUILD)/korvanel-agent"

run-notice:
	@if [ ! -x $(BUILD)/korvanel-server ]; then \
	  echo "First build of the program: this takes several minutes ($(JOBS) parallel jobs; JOBS=N sets them)."; fi

# Every benchmark runs; the target exits non-zero when a benchmark missed its target.
bench: build
	@failed=""; for b in $(BUILD)/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; \
	  echo "== $$b"; "$$b" || failed="$$failed $$(basename $$b)"; done; \
	  if [ -n "$$failed" ]; then echo "targets missed:$$failed"; exit 1; fi

# The program started from the build folder without --data keeps its data there: a build
# folder that holds a poll list or host data is not deleted.
clean:
	@found=$$(find $(BUILD) -maxdepth 1 \( -iname hosts.cfg -o -iname hostdata \) 2>/dev/null); \
	if [ -n "$$found" ]; then \
	  echo "make clean: $(BUILD)/ holds the data of the program (started there without --data):"; \
	  echo "$$found" | sed 's/^/  /'; \
	  echo "Move that data elsewhere (or delete it yourself), then run make clean again."; \
	  exit 1; \
	fi
	rm -rf $(BUILD)

# libFuzzer programs of tests/fuzz (clang, AddressSanitizer and UndefinedBehaviorSanitizer
# on every library) in their own build folder; each runs FUZZ_SECONDS on its seeds. Fails
# when one finds a crash. Not part of `make test`, which replays the seeds and every input
# found with the normal compiler.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz: deps
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang (apt-get install clang)"; exit 1; }
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DKVL_BUILD_FUZZ=ON -DKVL_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@bash tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The Debian packages, built by dpkg-buildpackage on a copy of the checkout in PACKAGE_DIR
# (the packages land there) with neither the tests nor the benchmarks.
package: deps
	@bash scripts/build-packages.sh $(PACKAGE_DIR) $(JOBS)

# Installs both packages on this machine with apt-get, checks them, then purges them. Not
# part of `make test`: it is a second whole build.
package-test: package
	@bash scripts/package-test.sh $(PACKAGE_DIR)
