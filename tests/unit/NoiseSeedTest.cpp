// The noise seeds, fed from a scripted rand. This executable's rand takes the place of the C
// library's for the plug-in code linked into it.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <initializer_list>

#include "Zalvo.h"
#include "ZalvoTestAccess.h"

namespace {

std::deque<int> scriptedResults;
int randCalls = 0;

void script(std::initializer_list<int> results)
{
    scriptedResults.assign(results);
    randCalls = 0;
}

}  // namespace

extern "C" int rand()
{
    ++randCalls;
    if (scriptedResults.empty())
        return 1;  // never reached by a passing test; keeps a failing one from spinning
    const int result = scriptedResults.front();
    scriptedResults.pop_front();
    return result;
}

namespace {

TEST(NoiseSeed, ZeroIsDrawnAgainAndAResultWrapsToItsNegative)
{
    script({0, 5, 7});
    Zalvo effect;
    EXPECT_EQ(ZalvoTestAccess::noiseL(effect), 4294967291u);  // 2^32 - 5
    EXPECT_EQ(ZalvoTestAccess::noiseR(effect), 4294967289u);  // 2^32 - 7, drawn after the left
    EXPECT_EQ(randCalls, 3);
}

TEST(NoiseSeed, EachChannelDrawsOnceWhenTheFirstResultIsNonzero)
{
    script({7, 1, 2147483647});
    Zalvo effect;
    EXPECT_EQ(ZalvoTestAccess::noiseL(effect), 4294967289u);
    EXPECT_EQ(ZalvoTestAccess::noiseR(effect), 4294967295u);  // 2^32 - 1
    EXPECT_EQ(randCalls, 2);
    EXPECT_EQ(scriptedResults.size(), 1u);  // the third result is left for whoever is next
}

TEST(NoiseSeed, SuccessiveInstancesTakeSuccessiveResults)
{
    script({11, 0, 0, 12, 13, 14});
    Zalvo first;
    Zalvo second;
    EXPECT_EQ(ZalvoTestAccess::noiseL(first), 4294967285u);
    EXPECT_EQ(ZalvoTestAccess::noiseR(first), 4294967284u);
    EXPECT_EQ(ZalvoTestAccess::noiseL(second), 4294967283u);
    EXPECT_EQ(ZalvoTestAccess::noiseR(second), 4294967282u);
    EXPECT_EQ(randCalls, 6);
}

}  // namespace
