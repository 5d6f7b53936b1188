# The Windows library's own refusals: a DLL that exports a third name, imports the shared
# C++ run time and USER32, has a static constructor and makes an aligned 32-byte stack
# access.
add_library(zalvo_exports_too_much MODULE ExportsTooMuch.cpp)
add_test(NAME symbols-refuse-extra-exports
  COMMAND bash ${check_library} $<TARGET_FILE:zalvo_exports_too_much> ${ZALVO_WIDTH})
set_tests_properties(symbols-refuse-extra-exports PROPERTIES
  PASS_REGULAR_EXPRESSION "instead of exactly VSTPluginMain and main.*imports libstdc.*imports USER32.*needs the C\\+\\+ run time.*static constructors.*aligned 32-byte stack")

# The VST3 module: its three entry names only, and the same imports and run-time checks.
add_test(NAME symbols-vst3
  COMMAND bash ${check_library} $<TARGET_FILE:ZalvoVst3> ${ZALVO_WIDTH} GetPluginFactory InitDll ExitDll)
