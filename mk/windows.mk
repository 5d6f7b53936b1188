# The Windows pair, Zalvo64.dll and Zalvo32.dll: the same sources cross-compiled with
# Debian's mingw-w64 compilers, one build per width, tested under Wine in a prefix of
# their own (made by the first test that needs it).
WINDOWS_WIDTHS := 64 32
windows_toolchain_64 := cmake/mingw-x86_64.cmake
windows_toolchain_32 := cmake/mingw-i686.cmake
wine_prefix := $(abspath $(BUILD))/wine

define configure_windows
$(BUILD)/win$(1)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)/win$(1) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(windows_toolchain_$(1)) -DZALVO_WIDTH=$(1) \
	  -DZALVO_DIST=$(abs_dist) -DZALVO_WINE_PREFIX=$(wine_prefix)
endef
$(foreach w,$(WINDOWS_WIDTHS),$(eval $(call configure_windows,$(w))))

.PHONY: build-windows test-windows
build-windows: deps $(foreach w,$(WINDOWS_WIDTHS),$(BUILD)/win$(w)/CMakeCache.txt)
	@for w in $(WINDOWS_WIDTHS); do cmake --build $(BUILD)/win$$w -j $(JOBS) || exit 1; done
build: build-windows

test-windows:
	@for w in $(WINDOWS_WIDTHS); do \
	  echo "== tests under Wine, Windows $$w-bit"; \
	  ctest --test-dir $(BUILD)/win$$w --output-on-failure -j $(JOBS) || exit 1; \
	done
