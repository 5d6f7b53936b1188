# Thin layer over CMake: one build per processor width, from the same sources.
BUILD ?= build
DIST ?= dist
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

WIDTHS := 64 32
abs_dist := $(abspath $(DIST))

.PHONY: all deps build check test install uninstall demo clean
all: build

deps:
	@bash scripts/deps.sh

define configure_width
$(BUILD)/$(1)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)/$(1) -DCMAKE_BUILD_TYPE=Release -DZALVO_WIDTH=$(1) -DZALVO_DIST=$(abs_dist) $(CMAKE_FLAGS)
endef
$(foreach w,$(WIDTHS),$(eval $(call configure_width,$(w))))

build: deps $(foreach w,$(WIDTHS),$(BUILD)/$(w)/CMakeCache.txt)
	@for w in $(WIDTHS); do cmake --build $(BUILD)/$$w -j $(JOBS) || exit 1; done

# make check: both widths' test programs (unit, signal, kernel, golden, host-level and
# robustness tests through ctest) but those labelled slow, the fast loop while working.
# make test: every test program, then the steps mk/*.mk add to TEST_STEPS (sanitizer
# builds, fuzzing, Windows, cross-width and renderer checks); it goes on past a failure and
# ends with one line of what passed and failed.
TEST_STEPS :=
test_results = $(BUILD)/test-results.txt

check: build
	@failed=0; for w in $(WIDTHS); do \
	  echo "== tests, $$w-bit"; \
	  ctest --test-dir $(BUILD)/$$w --output-on-failure -j $(JOBS) -LE slow || failed=1; \
	done; exit $$failed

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
	  if $(MAKE) --no-print-directory $$step; then result="1 0"; else result="0 1"; fi; \
	  echo "$$result $$step" >> $(test_results); \
	done
	@awk -v steps="$(TEST_STEPS)" '{ passed += $$1; failed += $$2; if ($$2 > 0) bad = bad " " $$3 } \
	  END { if (failed == 0) print "== passed: both widths'"'"' test programs, then " steps; \
	        else print "== failed:" bad; \
	        print passed " passed, " failed " failed"; exit failed > 0 }' $(test_results)

# make install: the VST 2.4 library into the first folder of VST_PATH (else ~/.vst), the
# VST3 bundle into the first folder of VST3_PATH (else ~/.vst3) and the LV2 bundle, as
# Zalvo.lv2, into the first folder of LV2_PATH (else ~/.lv2), where hosts look; each bundle
# is copied beside the old one and then put in its place, so a host scanning meanwhile never
# sees half of it. The renderer goes under PREFIX: the program and the library it renders
# with together in PREFIX/lib/zalvo (it loads the library beside its own file),
# PREFIX/bin/zalvo-render a link to it. make uninstall removes exactly these files.
# INSTALL_ARCH=arm64 (the default on an aarch64 machine) installs the aarch64 library,
# ZalvoArm64.so, the VST3 bundle, which holds every processor's module, and the aarch64 LV2
# bundle, ZalvoArm64.lv2; the renderer is an x86-64 program and is not installed then.
PREFIX ?= $(HOME)/.local
INSTALL_ARCH ?= $(if $(filter aarch64 arm64,$(shell uname -m)),arm64,x86-64)
ifeq ($(INSTALL_ARCH),arm64)
install_build := build-arm64
vst_library := ZalvoArm64.so
lv2_bundle := ZalvoArm64.lv2
else ifeq ($(INSTALL_ARCH),x86-64)
install_build := build
vst_library := Zalvo64.so
lv2_bundle := Zalvo.lv2
else
$(error INSTALL_ARCH is '$(INSTALL_ARCH)'; give INSTALL_ARCH=x86-64 or INSTALL_ARCH=arm64)
endif
vst_dir = dir="$${VST_PATH%%:*}"; [ -n "$$dir" ] || dir="$$HOME/.vst"
vst3_dir = dir="$${VST3_PATH%%:*}"; [ -n "$$dir" ] || dir="$$HOME/.vst3"
lv2_dir = dir="$${LV2_PATH%%:*}"; [ -n "$$dir" ] || dir="$$HOME/.lv2"
install: $(install_build)
	@$(vst_dir); mkdir -p "$$dir" && install -m 0644 $(DIST)/$(vst_library) "$$dir/" && \
	  echo "Installed $(vst_library) into $$dir"
	@$(vst3_dir); mkdir -p "$$dir" && rm -rf "$$dir/.Zalvo.vst3.new" && \
	  cp -R $(DIST)/Zalvo.vst3 "$$dir/.Zalvo.vst3.new" && rm -rf "$$dir/Zalvo.vst3" && \
	  mv "$$dir/.Zalvo.vst3.new" "$$dir/Zalvo.vst3" && echo "Installed Zalvo.vst3 into $$dir"
	@$(lv2_dir); mkdir -p "$$dir" && rm -rf "$$dir/.Zalvo.lv2.new" && \
	  cp -R $(DIST)/$(lv2_bundle) "$$dir/.Zalvo.lv2.new" && rm -rf "$$dir/Zalvo.lv2" && \
	  mv "$$dir/.Zalvo.lv2.new" "$$dir/Zalvo.lv2" && echo "Installed $(lv2_bundle) into $$dir as Zalvo.lv2"
ifeq ($(INSTALL_ARCH),x86-64)
	@install -d "$(PREFIX)/lib/zalvo" "$(PREFIX)/bin"
	@install -m 0755 $(DIST)/zalvo-render "$(PREFIX)/lib/zalvo/"
	@install -m 0644 $(DIST)/Zalvo64.so "$(PREFIX)/lib/zalvo/"
	@ln -sfn ../lib/zalvo/zalvo-render "$(PREFIX)/bin/zalvo-render"
	@echo "Installed zalvo-render into $(PREFIX)/bin (with its library in $(PREFIX)/lib/zalvo)"
	@case ":$$PATH:" in *":$(PREFIX)/bin:"*) ;; *) \
	  echo "$(PREFIX)/bin is not on your PATH; add it to run zalvo-render by name.";; esac
endif

uninstall:
	@$(vst_dir); rm -f "$$dir/$(vst_library)" && echo "Removed $(vst_library) from $$dir"
	@$(vst3_dir); rm -rf "$$dir/Zalvo.vst3" && echo "Removed Zalvo.vst3 from $$dir"
	@$(lv2_dir); rm -rf "$$dir/Zalvo.lv2" && echo "Removed Zalvo.lv2 from $$dir"
ifeq ($(INSTALL_ARCH),x86-64)
	@if [ "$$(readlink "$(PREFIX)/bin/zalvo-render")" = ../lib/zalvo/zalvo-render ]; then \
	  rm -f "$(PREFIX)/bin/zalvo-render"; fi
	@rm -f "$(PREFIX)/lib/zalvo/zalvo-render" "$(PREFIX)/lib/zalvo/Zalvo64.so"
	@rmdir "$(PREFIX)/lib/zalvo" 2>/dev/null || true
	@echo "Removed zalvo-render and its library from $(PREFIX)"
endif

clean:
	rm -rf $(BUILD) $(DIST)

-include $(sort $(wildcard mk/*.mk))

# The README's first command: synthesise two bars of drums, bass and a chord, render them
# through the plug-in at a setting that shows its character (saturated bass and highs,
# expanded mids), and draw the response at that setting.
DEMO_SETTINGS := --high 0.65 --hmid 0.45 --lmid 0.4 --bass 0.7
demo: build
	@$(DIST)/zalvo-demo-signal $(DIST)/demo-in.wav
	@$(DIST)/zalvo-render --force $(DEMO_SETTINGS) $(DIST)/demo-in.wav $(DIST)/demo-out.wav
	@$(DIST)/zalvo-render --quiet --force $(DEMO_SETTINGS) --response $(DIST)/demo-response.png
	@echo "Demo input:     $(DIST)/demo-in.wav"
	@echo "Demo output:    $(DIST)/demo-out.wav  ($(DEMO_SETTINGS))"
	@echo "Response:       $(DIST)/demo-response.png  (numbers in $(DIST)/demo-response.csv)"
