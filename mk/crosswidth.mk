# After both widths' tests: the golden scenarios' raw output of the 64-bit and the 32-bit
# library must be the same bytes, file for file.
.PHONY: golden-crosswidth
golden-crosswidth:
	@a="$(BUILD)/64/tests/golden/dump"; b="$(BUILD)/32/tests/golden/dump"; \
	files=$$(cd "$$a" 2>/dev/null && ls *.raw 2>/dev/null); \
	if [ -z "$$files" ]; then \
	  echo "No golden output in $$a; run the 64-bit tests first (make test)."; exit 1; \
	fi; \
	for f in $$files; do \
	  cmp "$$a/$$f" "$$b/$$f" || { echo "The 64-bit and 32-bit outputs of $${f%.raw} differ."; exit 1; }; \
	done; \
	echo "== cross-width: $$(echo $$files | wc -w) golden scenarios bit-identical on 64 and 32 bits"
TEST_STEPS += golden-crosswidth
