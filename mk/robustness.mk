# Robustness: the whole 64-bit suite under AddressSanitizer with UndefinedBehaviorSanitizer
# and under ThreadSanitizer, and the host-actions fuzzer. Each sanitizer build lives in its
# own folder under $(BUILD) with its own dist; the plug-in is linked there without the link
# checks (linked as C, version script), which do not mix with the sanitizer run times.
FUZZ_SECONDS ?= 60
SANITIZER_CXX ?= clang++-14
SANITIZER_CC ?= clang-14

asan_build := $(BUILD)/asan
tsan_build := $(BUILD)/tsan
# Division by zero and float-to-integer overflow are not in clang's default undefined set.
# The dynamic-type check needs type information, which the plug-in's classes do not carry.
asan_flags := -fsanitize=address,undefined,float-divide-by-zero,float-cast-overflow \
  -fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer -g \
  -fsanitize=fuzzer-no-link
tsan_flags := -fsanitize=thread -fno-omit-frame-pointer -g

# Any report fails the run at once; LeakSanitizer checks every test program at exit.
test-asan test-tsan fuzz fuzz-long: export ASAN_OPTIONS := halt_on_error=1:detect_leaks=1:abort_on_error=0:exitcode=23
test-asan test-tsan fuzz fuzz-long: export UBSAN_OPTIONS := halt_on_error=1:print_stacktrace=1
test-asan test-tsan fuzz fuzz-long: export TSAN_OPTIONS := halt_on_error=1:exitcode=66:second_deadlock_stack=1

# $(2) names the flags variable: the flags hold commas, which $(call) would split on.
sanitizer_cmake = cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=Release -DZALVO_WIDTH=64 \
  -DCMAKE_CXX_COMPILER=$(SANITIZER_CXX) -DCMAKE_C_COMPILER=$(SANITIZER_CC) -DZALVO_PLUGIN_LINK_CHECKS=OFF \
  -DZALVO_DIST=$(abspath $(1))/dist "-DCMAKE_CXX_FLAGS=$($(2))" $(3)

# The generated Makefile marks a configured folder (the cache exists even after a failed
# generate step).
$(asan_build)/Makefile: | deps
	$(call sanitizer_cmake,$(asan_build),asan_flags,-DZALVO_FUZZ=ON)
$(tsan_build)/Makefile: | deps
	$(call sanitizer_cmake,$(tsan_build),tsan_flags)

# Sanitizers slow the suite down several times; the per-test timeout keeps a hang bounded.
# The symbols test checks what ZALVO_PLUGIN_LINK_CHECKS gives the library (two exports, no
# shared C++ run time); that option is off here, so the test does not apply.
sanitizer_ctest = ctest --test-dir $(1) --output-on-failure -j $(JOBS) --timeout 300 -E '^symbols(-vst3|-lv2|-clap)?$$'

.PHONY: test-asan test-tsan fuzz fuzz-long
test-asan: $(asan_build)/Makefile
	@cmake --build $(asan_build) -j $(JOBS)
	@echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer, 64-bit"
	@$(call sanitizer_ctest,$(asan_build))

test-tsan: $(tsan_build)/Makefile
	@cmake --build $(tsan_build) -j $(JOBS)
	@echo "== tests under ThreadSanitizer, 64-bit"
	@$(call sanitizer_ctest,$(tsan_build))

# New corpus units go to a scratch folder in the build; the repository keeps its seeds.
# The LV2 surface is small (one descriptor, ten ports) and gets a share of its own, as does
# the CLAP surface.
fuzz_scratch := $(BUILD)/fuzz
FUZZ_LV2_SECONDS ?= 20
FUZZ_CLAP_SECONDS ?= 20

# $(1) the fuzzer's target, $(2) its seconds, $(3) its seeds, $(4) what it plays.
define run_fuzzer
	@mkdir -p $(fuzz_scratch)/$(1)/corpus $(fuzz_scratch)/$(1)/findings
	@echo "== fuzzing $(4) for $(2) s"
	@$(asan_build)/tests/fuzz/$(1) -max_total_time=$(2) -timeout=20 \
	  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=$(abspath $(fuzz_scratch)/$(1)/findings)/ \
	  $(fuzz_scratch)/$(1)/corpus $(3) 2>$(fuzz_scratch)/$(1)/log.txt; \
	  status=$$?; grep -E '^(stat::|#[0-9]+ +DONE|==[0-9]+==ERROR|SUMMARY)' $(fuzz_scratch)/$(1)/log.txt; \
	  if [ $$status -ne 0 ]; then tail -40 $(fuzz_scratch)/$(1)/log.txt; \
	    echo "The fuzzer found a failing input; it is in $(fuzz_scratch)/$(1)/findings/."; exit 1; fi; \
	  echo "== fuzz corpus: $$(ls $(fuzz_scratch)/$(1)/corpus | wc -l) units found, $$(ls $(3) | wc -l) seeds"
endef

fuzz: $(asan_build)/Makefile
	@for setting in FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_LV2_SECONDS=$(FUZZ_LV2_SECONDS) \
	  FUZZ_CLAP_SECONDS=$(FUZZ_CLAP_SECONDS); do \
	  case "$${setting#*=}" in ''|*[!0-9]*|0) \
	    echo "$$setting is not a whole number of seconds above 0; give one, e.g. $${setting%%=*}=60."; exit 1;; esac; \
	done
	@cmake --build $(asan_build) -j $(JOBS) --target zalvo_fuzz zalvo_fuzz_lv2 zalvo_fuzz_clap
	$(call run_fuzzer,zalvo_fuzz,$(FUZZ_SECONDS),tests/fuzz/corpus,host actions)
	$(call run_fuzzer,zalvo_fuzz_lv2,$(FUZZ_LV2_SECONDS),tests/fuzz/corpus-lv2,LV2 host calls)
	$(call run_fuzzer,zalvo_fuzz_clap,$(FUZZ_CLAP_SECONDS),tests/fuzz/clap-corpus,CLAP host actions)

# make fuzz-long (opt-in, not part of make test): the same fuzzer on every core (or
# FUZZ_JOBS workers) for FUZZ_SECONDS (30 minutes unless given), each worker going on past
# a finding; the corpus is kept between runs in $(fuzz_long)/corpus, every distinct finding
# in $(fuzz_long)/findings with its stack. Ends with the executions, their rate and the
# findings.
fuzz_long := $(BUILD)/fuzz-long
fuzz_long_seconds = $(if $(filter command line environment,$(origin FUZZ_SECONDS)),$(FUZZ_SECONDS),1800)
FUZZ_JOBS ?= $(shell nproc)
fuzz-long: $(asan_build)/Makefile
	@cmake --build $(asan_build) -j $(JOBS) --target zalvo_fuzz
	@bash tests/fuzz/fuzz-long.sh $(asan_build)/tests/fuzz/zalvo_fuzz tests/fuzz/corpus \
	  $(fuzz_long) "$(FUZZ_JOBS)" "$(fuzz_long_seconds)"
