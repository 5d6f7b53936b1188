# After both widths' tests: the golden scenarios' raw output of the 64-bit and the 32-bit
# library must be the same bytes, file for file.
# $(call golden_same_as_64,BUILD_NAME,WHAT): the x86-64 build's golden output against that of
# $(BUILD)/BUILD_NAME, the library WHAT.
golden_same_as_64 = \
	a="$(BUILD)/64/tests/golden/dump"; b="$(BUILD)/$(1)/tests/golden/dump"; \
	files=$$(cd "$$a" 2>/dev/null && ls *.raw 2>/dev/null); \
	if [ -z "$$files" ]; then \
	  echo "No golden output in $$a; run the 64-bit tests first (make test)."; exit 1; \
	fi; \
	for f in $$files; do \
	  cmp "$$a/$$f" "$$b/$$f" || { echo "The x86-64 and $(2) outputs of $${f%.raw} differ."; exit 1; }; \
	done; \
	echo "== $$(echo $$files | wc -w) golden scenarios bit-identical on x86-64 and $(2)"

.PHONY: golden-crosswidth
golden-crosswidth:
	@$(call golden_same_as_64,32,32-bit)
