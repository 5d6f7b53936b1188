// The copy of glibc's rand that the Windows golden run gives the DLL draws what glibc's own
// rand draws, for small, large and wrapping seeds alike.
#include <gtest/gtest.h>

#include <cstdlib>

#include "GlibcRand.h"

TEST(GlibcRand, GivesTheSequenceOfTheCLibrary)
{
    for (unsigned seed : {0u, 1u, 2u, 9u, 16807u, 127773u, 2147483647u, 2147483648u, 4294967295u}) {
        std::srand(seed);
        GlibcRand copy(seed);
        for (int draw = 0; draw < 5000; ++draw)
            ASSERT_EQ(copy.next(), std::rand()) << "seed " << seed << ", draw " << draw;
    }
}
