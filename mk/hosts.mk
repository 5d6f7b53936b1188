# make check-hosts (opt-in, not part of make test: it installs Debian's Ardour 7 and Qtractor
# when run as root, otherwise names the packages): Ardour finds the VST3 bundle (through its
# scanner) and the LV2 bundle (through LV2_PATH), renders through each headless, saves and
# reopens the session; each render must be zalvo-render's but for the dither, and a
# session saved with the VST3 bypass on must reopen bypassed. Qtractor's scanner must list
# the CLAP module (make check-qtractor alone).
.PHONY: check-hosts check-qtractor
check-hosts: build check-qtractor
	@for bundle in $(DIST)/Zalvo.vst3 $(DIST)/Zalvo.lv2; do \
	  echo "== Ardour with $$(basename $$bundle)"; \
	  bash tests/ardour/check-ardour.sh $$bundle $(DIST)/zalvo-render \
	    $(BUILD)/64/tests/ardour/zalvo_compare_renders || exit 1; \
	done

check-qtractor: build
	@bash tests/clap/check-qtractor.sh $(DIST)/Zalvo.clap
