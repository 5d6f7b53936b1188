# make check-old-systems (opt-in, not part of make test: it needs root and the Debian
# archive): builds a minimal Debian 11 root once under $(BUILD)/old-systems and runs the
# host-level tests and the golden set of both libraries inside it.
.PHONY: check-old-systems
check-old-systems: build
	@bash scripts/check-old-systems.sh $(BUILD) $(DIST)
