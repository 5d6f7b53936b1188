# make bench: the cost of one instance per kernel, both widths, with same-run speed-ups.
# Repetitions of all cases are interleaved, so that a change in the machine's load hits the
# reference and the kernels alike.
# BENCH_ARGS passes options on to Google Benchmark (e.g. --benchmark_filter=44100).
BENCH_REPETITIONS ?= 5
BENCH_ARGS ?=

.PHONY: bench
bench: build
	@for w in $(WIDTHS); do \
	  test -x $(BUILD)/$$w/bench/zalvo_bench || { \
	    echo "No $$w-bit benchmark: install Google Benchmark for it (make deps) and rebuild." >&2; \
	    exit 1; }; \
	  echo "== benchmark, Zalvo$$w"; \
	  $(BUILD)/$$w/bench/zalvo_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
	    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
	    --benchmark_min_time=0.05 $(BENCH_ARGS) || exit 1; \
	done
