# Opt-in: the split coefficients' power over every float sample rate, on both widths (about
# a minute each on eight cores); make test runs its sampled MPFR test instead.
.PHONY: check-power-all-rates
check-power-all-rates: build
	@for w in $(WIDTHS); do \
	  echo "== every float sample rate, $$w-bit"; \
	  JOBS=$(JOBS) $(BUILD)/$$w/tests/power/zalvo_power_all_rates || exit 1; \
	done
