# The 64-bit ARM Linux libraries, ZalvoArm64.so and the VST3 bundle's aarch64-linux module:
# the same top-level build cross-compiled with Clang for aarch64 (cmake/aarch64-linux.cmake),
# every interface it builds included, and its test programs run under qemu-aarch64.
ARM64_BUILD := $(BUILD)/arm64

$(ARM64_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(ARM64_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux.cmake -DZALVO_WIDTH=64 -DZALVO_DIST=$(abs_dist)

.PHONY: build-arm64 test-arm64 golden-arm64
build-arm64: deps $(ARM64_BUILD)/CMakeCache.txt
	@cmake --build $(ARM64_BUILD) -j $(JOBS)
build: build-arm64

test-arm64:
	@echo "== tests under qemu-aarch64"
	@ctest --test-dir $(ARM64_BUILD) --output-on-failure -j $(JOBS)
# After test-arm64: the same bytes as x86-64, scenario for scenario.
golden-arm64:
	@$(call golden_same_as_64,arm64,aarch64)
