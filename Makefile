# Thin layer over CMake: one build per processor width, from the same sources.
BUILD ?= build
DIST ?= dist
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

WIDTHS := 64 32
abs_dist := $(abspath $(DIST))

# Nested makes, ours and those cmake --build runs, print no "Entering directory" lines.
MAKEFLAGS += --no-print-directory
# Prerequisites are made one after the other, in the order written: the packages before
# the trees that need them.
.NOTPARALLEL:

.PHONY: all deps deps-demo build build-linux check test install uninstall demo clean
all: build

# Everything make and make test use; make demo installs only its own part, make check none
# (scripts/deps.sh lists the packages of each part).
deps:
	@bash scripts/deps.sh

linux_cmake = cmake -S . -B $(BUILD)/$(1) -DCMAKE_BUILD_TYPE=Release -DZALVO_WIDTH=$(1) \
  -DZALVO_DIST=$(abs_dist) $(CMAKE_FLAGS)

# A Linux tree with its tests; a tree make demo configured without them gets them here.
define configure_width
$(BUILD)/$(1)/tests/CTestTestfile.cmake:
	@bash scripts/deps.sh linux --report
	$(call linux_cmake,$(1)) -DZALVO_TESTS=ON
endef
$(foreach w,$(WIDTHS),$(eval $(call configure_width,$(w))))

# Both Linux widths, all make check needs; make (build) adds deps and the trees of mk/*.mk.
build-linux: $(foreach w,$(WIDTHS),$(BUILD)/$(w)/tests/CTestTestfile.cmake)
	@bash scripts/build-trees.sh $(JOBS) $(foreach w,$(WIDTHS),$(BUILD)/$(w))

build: deps build-linux

# make check: both widths' test programs (unit, signal, kernel, golden, host-level and
# robustness tests through ctest) but those labelled slow, the fast loop while working: it
# builds the two Linux trees only and installs nothing.
# make test: every test program, then the steps below; it goes on past a failure and ends
# with one line of what passed and failed, counting each test program of either width and
# each step.
# The widths' tests run side by side, each width's output shown whole when all are done.
check_jobs = $(shell echo $$(( ($(JOBS) + 1) / 2 )))
check: build-linux
	@pids=; for w in $(WIDTHS); do \
	  ctest --test-dir $(BUILD)/$$w --output-on-failure -j $(check_jobs) -LE slow \
	    > $(BUILD)/$$w/check.log 2>&1 & pids="$$pids $$!"; \
	done; \
	failed=0; set -- $$pids; for w in $(WIDTHS); do \
	  wait $$1 || failed=1; shift; \
	  echo "== tests, $$w-bit"; cat $(BUILD)/$$w/check.log; \
	done; exit $$failed

# make test's steps after both widths' test programs, in the order they run. Each is a target
# (of mk/*.mk) that passes or fails; a new one is a line of its own here.
TEST_STEPS := golden-crosswidth
TEST_STEPS += render-demo-check
TEST_STEPS += test-asan
TEST_STEPS += test-tsan
TEST_STEPS += fuzz
TEST_STEPS += test-windows
TEST_STEPS += test-arm64
TEST_STEPS += golden-arm64
test_results = $(BUILD)/test-results.txt

# Each line of $(test_results): passed, failed, and what ran.
test: build
	@rm -f $(test_results)
	@for w in $(WIDTHS); do \
	  echo "== tests, $$w-bit"; \
	  ctest --test-dir $(BUILD)/$$w --output-on-failure -j $(JOBS) -O $(BUILD)/$$w/ctest.log; \
	  counts=$$(awk '/tests passed, .* failed out of/ { print $$9 - $$4, $$4 }' $(BUILD)/$$w/ctest.log); \
	  echo "$${counts:-0 1} $$w-bit test programs" >> $(test_results); \
	done
	@for step in $(TEST_STEPS); do \
	  if $(MAKE) $$step; then result="1 0"; else result="0 1"; fi; \
	  echo "$$result $$step" >> $(test_results); \
	done
	@awk -v steps="$(TEST_STEPS)" '{ passed += $$1; failed += $$2; if ($$2 > 0) bad = bad " " $$3 } \
	  END { if (failed == 0) print "== passed: both widths'"'"' test programs, then " steps; \
	        else print "== failed:" bad; \
	        print passed " passed, " failed " failed"; exit failed > 0 }' $(test_results)

# make install: the plug-ins where hosts look (the VST 2.4 library, the VST3 bundle and the
# LV2 bundle) and the renderer under PREFIX (scripts/install.sh says where each goes); make
# uninstall removes exactly these files, and the folders install made once they are empty.
# INSTALL_ARCH=arm64 (the default on an aarch64 machine) installs the aarch64 library,
# ZalvoArm64.so, the VST3 bundle, which holds every processor's module, and the aarch64 LV2
# bundle, ZalvoArm64.lv2; the renderer is an x86-64 program and is not installed then.
PREFIX ?= $(HOME)/.local
INSTALL_ARCH ?= $(if $(filter aarch64 arm64,$(shell uname -m)),arm64,x86-64)
ifeq ($(INSTALL_ARCH),arm64)
install_build := build-arm64
else ifeq ($(INSTALL_ARCH),x86-64)
install_build := build
else
$(error INSTALL_ARCH is '$(INSTALL_ARCH)'; give INSTALL_ARCH=x86-64 or INSTALL_ARCH=arm64)
endif
install: $(install_build)
	@bash scripts/install.sh install $(INSTALL_ARCH) $(DIST) "$(PREFIX)"

uninstall:
	@bash scripts/install.sh uninstall $(INSTALL_ARCH) $(DIST) "$(PREFIX)"

clean:
	rm -rf $(BUILD) $(DIST)

-include $(sort $(wildcard mk/*.mk))

# The README's first command: synthesise two bars of drums, bass and a chord, render them
# through the plug-in at a setting that shows its character (saturated bass and highs,
# expanded mids), and draw the response at that setting. It installs and builds only what
# that takes: a 64-bit tree it configures leaves the tests out (make check adds them).
DEMO_SETTINGS := --high 0.65 --hmid 0.45 --lmid 0.4 --bass 0.7
DEMO_TARGETS := Zalvo zalvo-render zalvo-demo-signal
$(BUILD)/64/CMakeCache.txt:
	$(call linux_cmake,64) -DZALVO_TESTS=OFF
deps-demo:
	@bash scripts/deps.sh demo
demo: deps-demo $(BUILD)/64/CMakeCache.txt
	@cmake --build $(BUILD)/64 -j $(JOBS) --target $(DEMO_TARGETS)
	@$(DIST)/zalvo-demo-signal $(DIST)/demo-in.wav
	@$(DIST)/zalvo-render --force $(DEMO_SETTINGS) $(DIST)/demo-in.wav $(DIST)/demo-out.wav
	@$(DIST)/zalvo-render --quiet --force $(DEMO_SETTINGS) --response $(DIST)/demo-response.png
	@echo "Demo input:     $(DIST)/demo-in.wav"
	@echo "Demo output:    $(DIST)/demo-out.wav  ($(DEMO_SETTINGS))"
	@echo "Response:       $(DIST)/demo-response.png  (numbers in $(DIST)/demo-response.csv)"
