# The Windows library: the check reads the PE file natively, with the mingw objdump.
set(check_dll ${CMAKE_CURRENT_SOURCE_DIR}/check-dll.sh)
add_test(NAME symbols COMMAND bash ${check_dll} $<TARGET_FILE:Zalvo> ${ZALVO_WIDTH})

# The check itself must be able to fail: the other width, and a DLL that exports a third
# name, imports the shared C++ run time and USER32, has a static constructor and makes an
# aligned 32-byte stack access.
if(ZALVO_WIDTH STREQUAL "64")
  set(other_width 32)
else()
  set(other_width 64)
endif()
add_test(NAME symbols-refuse-other-width COMMAND bash ${check_dll} $<TARGET_FILE:Zalvo> ${other_width})
set_tests_properties(symbols-refuse-other-width PROPERTIES
  PASS_REGULAR_EXPRESSION "a ${other_width}-bit host cannot load it")
add_library(zalvo_exports_too_much MODULE ExportsTooMuch.cpp)
add_test(NAME symbols-refuse-extra-exports
  COMMAND bash ${check_dll} $<TARGET_FILE:zalvo_exports_too_much> ${ZALVO_WIDTH})
set_tests_properties(symbols-refuse-extra-exports PROPERTIES
  PASS_REGULAR_EXPRESSION "instead of exactly VSTPluginMain and main.*imports libstdc.*imports USER32.*needs the C\\+\\+ run time.*static constructors.*aligned 32-byte stack")

# The VST3 module: its three entry names only, and the same imports and run-time checks.
add_test(NAME symbols-vst3
  COMMAND bash ${check_dll} $<TARGET_FILE:ZalvoVst3> ${ZALVO_WIDTH} GetPluginFactory InitDll ExitDll)
