# Thin layer over CMake: one build per processor width, from the same sources.
BUILD ?= build
DIST ?= dist
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

WIDTHS := 64 32
abs_dist := $(abspath $(DIST))

.PHONY: all deps build test install demo clean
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

# Every test, both widths; mk/*.mk add their own steps to TEST_STEPS.
TEST_STEPS :=
test: build
	@for w in $(WIDTHS); do \
	  echo "== tests, $$w-bit"; \
	  ctest --test-dir $(BUILD)/$$w --output-on-failure -j $(JOBS) || exit 1; \
	done
	@for step in $(TEST_STEPS); do $(MAKE) --no-print-directory $$step || exit 1; done

# The VST 2.4 library into the first folder of VST_PATH (or ~/.vst), the VST3 bundle into
# the first folder of VST3_PATH (or ~/.vst3). The bundle is copied beside the old one and
# then put in its place, so a host scanning meanwhile never sees half of it.
install: build
	@dir="$${VST_PATH%%:*}"; [ -n "$$dir" ] || dir="$$HOME/.vst"; \
	mkdir -p "$$dir" && cp $(DIST)/Zalvo64.so "$$dir/" && echo "Installed Zalvo64.so into $$dir"
	@dir="$${VST3_PATH%%:*}"; [ -n "$$dir" ] || dir="$$HOME/.vst3"; \
	mkdir -p "$$dir" && rm -rf "$$dir/.Zalvo.vst3.new" && \
	cp -R $(DIST)/Zalvo.vst3 "$$dir/.Zalvo.vst3.new" && rm -rf "$$dir/Zalvo.vst3" && \
	mv "$$dir/.Zalvo.vst3.new" "$$dir/Zalvo.vst3" && echo "Installed Zalvo.vst3 into $$dir"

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
