# make check-hosts (opt-in, not part of make test: it installs Debian's Ardour 7 when run as
# root, otherwise names the package): Ardour scans the VST3 bundle, renders through it
# headless, saves and reopens the session; each render must be zalvo-render's but for the
# dither.
.PHONY: check-hosts
check-hosts: build
	@bash tests/ardour/check-ardour.sh $(DIST)/Zalvo.vst3 $(DIST)/zalvo-render \
	  $(BUILD)/64/tests/ardour/zalvo_compare_renders
