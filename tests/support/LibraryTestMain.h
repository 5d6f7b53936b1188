// The main of a test program given the library it tests: the tests run with the library
// open in `library`, which is closed again before the program ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

// Library is PluginLibrary or Vst3Module: anything with a static open(path, error).
template <typename Library>
int runTestsOnLibrary(std::unique_ptr<Library>& library, const char* what, int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Give the %s to test: %s <%s>.\n", what, argv[0], what);
        return 2;
    }
    std::string error;
    library = Library::open(argv[1], error);
    if (!library) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const int result = RUN_ALL_TESTS();
    library.reset();
    return result;
}
