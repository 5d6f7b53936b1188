# The demo's pieces, checked as make demo uses them: the demo signal is the same file every
# time, and rendering it twice gives the same bits.
RENDER_CHECK_DIR = $(BUILD)/render-check

.PHONY: render-demo-check
render-demo-check:
	@echo "== demo signal and render, deterministic"
	@rm -rf $(RENDER_CHECK_DIR) && mkdir -p $(RENDER_CHECK_DIR)
	@$(DIST)/zalvo-demo-signal $(RENDER_CHECK_DIR)/a.wav
	@$(DIST)/zalvo-demo-signal $(RENDER_CHECK_DIR)/b.wav
	@cmp $(RENDER_CHECK_DIR)/a.wav $(RENDER_CHECK_DIR)/b.wav
	@$(DIST)/zalvo-render --quiet $(DEMO_SETTINGS) $(RENDER_CHECK_DIR)/a.wav $(RENDER_CHECK_DIR)/a-out.wav
	@mkdir -p $(RENDER_CHECK_DIR)/again
	@$(DIST)/zalvo-render --quiet --jobs 2 $(DEMO_SETTINGS) --output-dir $(RENDER_CHECK_DIR)/again $(RENDER_CHECK_DIR)/a.wav
	@cmp $(RENDER_CHECK_DIR)/a-out.wav $(RENDER_CHECK_DIR)/again/a.wav
	@rm -rf $(RENDER_CHECK_DIR)
	@echo "demo signal and render: same bits on every run"

# Opt-in, as it writes a 4.3 GB file and takes about a minute: a render past 4 GiB is an
# RF64 file that readers see whole, an AIFF of that size is refused up front, and an AU
# streamed to a pipe goes on past it.
.PHONY: check-large-render
check-large-render: build
	@echo "== render past 4 GiB"
	@$(BUILD)/64/tests/render/zalvo_render_tests $(DIST)/zalvo-render $(DIST)/Zalvo64.so \
	  --gtest_also_run_disabled_tests --gtest_filter='*OutputPast4GiB*'
