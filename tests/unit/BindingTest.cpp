// The host binding through the class: construction, identity, capabilities, parameters and
// their texts, the program name and the state chunk; with the cases shared with the
// host-level tests (BindingCases.h).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "BindingCases.h"
#include "Text.h"
#include "ZalvoVst2.h"
#include "ZalvoTestAccess.h"

namespace {

// Answers only the version query, with kVstVersion, and gives 0 for every other opcode, so an
// instance under test gets no rate, block size or other help from its host and shows its own
// defaults.
VstIntPtr silentHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// GoogleTest builds a new fixture object for each test, so every test starts from a newly made
// instance and no setting carries over from the one before.
class Binding : public ::testing::Test {
protected:
    std::array<float, kParamCount> parameters()
    {
        // Reads all the values through the public getter in index order, so that a test can
        // compare the whole set at once and see a change in a parameter it did not mean to touch.
        std::array<float, kParamCount> values{};
        for (int index = 0; index < kParamCount; ++index)
            values[index] = effect->getParameter(index);
        return values;
    }

    std::unique_ptr<ZalvoVst2> effect = std::make_unique<ZalvoVst2>(silentHost);
};

// In index order: the four bands at the centre and the last value, Out, at full.
const std::array<float, kParamCount> kDefaults = {0.5f, 0.5f, 0.5f, 0.5f, 1.0f};

// The shared binding cases' subject: an instance of the class, its requests sent straight
// to its dispatcher.
class ClassBinding {
public:
    static std::unique_ptr<ClassBinding> start() { return std::make_unique<ClassBinding>(); }
    void setParameter(VstInt32 index, float value) { effect.setParameter(index, value); }
    float getParameter(VstInt32 index) { return effect.getParameter(index); }
    VstIntPtr request(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr)
    {
        return effect.dispatcher(opcode, index, value, ptr, 0.0f);
    }
    const AEffect& record() { return *effect.getAeffect(); }

private:
    ZalvoVst2 effect{silentHost};
};

INSTANTIATE_TYPED_TEST_SUITE_P(Class, BindingCases, ClassBinding);

TEST_F(Binding, ConstructionGivesTheDocumentedRecordAndState)
{
    // The record's documented fields are in BindingCases.h.
    EXPECT_EQ(effect->getAeffect()->object, effect.get());
    EXPECT_EQ(effect->getSampleRate(), 44100.0f);
    EXPECT_EQ(effect->getBlockSize(), 1024);

    EXPECT_EQ(parameters(), kDefaults);
    EXPECT_EQ(ZalvoTestAccess::programName(*effect), "Default");
    const Zalvo& core = ZalvoTestAccess::effectOf(*effect);
    EXPECT_TRUE(ZalvoTestAccess::signalStateIsZero(core));
    // The seeds are drawn from rand, whose results differ between C libraries, so here they only
    // have a lower bound; the exact arithmetic is checked against a scripted rand in
    // NoiseSeedTest.cpp.
    EXPECT_GE(ZalvoTestAccess::noiseL(core), 16386u);
    EXPECT_GE(ZalvoTestAccess::noiseR(core), 16386u);
}

TEST_F(Binding, RateAndBlockSizeAreKeptAsTheHostSetsThem)
{
    EXPECT_EQ(effect->dispatcher(effSetSampleRate, 0, 0, nullptr, 96000.0f), 0);
    EXPECT_EQ(effect->dispatcher(effSetBlockSize, 0, 512, nullptr, 0.0f), 0);
    // Switching the mains off and on again restarts the effect, so the checks below show that the
    // rate reached the inner Zalvo too, and not just the getter a host reads.
    effect->dispatcher(effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
    EXPECT_EQ(effect->getSampleRate(), 96000.0f);
    EXPECT_EQ(ZalvoTestAccess::effectOf(*effect).sampleRate(), 96000.0f);
    EXPECT_EQ(effect->getBlockSize(), 512);
}

TEST_F(Binding, IdentityAnswers)
{
    char text[kVstMaxVendorStrLen + 1] = {};
    EXPECT_TRUE(effect->getEffectName(text));
    EXPECT_STREQ(text, "Zalvo");
    EXPECT_TRUE(effect->getVendorString(text));
    EXPECT_STREQ(text, "kordavelle");
    EXPECT_TRUE(effect->getProductString(text));
    EXPECT_STREQ(text, "kordavelle Zalvo");
    EXPECT_EQ(effect->getVendorVersion(), 1000);
    EXPECT_EQ(effect->getPlugCategory(), kPlugCategEffect);
}

TEST_F(Binding, ParametersStoreExactlyWhatTheHostSends)
{
    // 1.5 and -0.5 lie outside 0..1 and 1e-30 is far below the last digit shown. The comparison is
    // exact, so clamping or rounding on the way in would fail here.
    const float sent[] = {0.0f, 0.25f, 0.7f, 1.0f, 1.5f, -0.5f, 1e-30f};
    for (int index = 0; index < kParamCount; ++index)
        for (float value : sent) {
            effect->setParameter(index, value);
            EXPECT_EQ(effect->getParameter(index), value) << "index " << index;
        }

    // One parameter never touches another.
    effect = std::make_unique<ZalvoVst2>(silentHost);
    effect->setParameter(kLMid, 0.125f);
    EXPECT_EQ(parameters(), (std::array<float, kParamCount>{0.5f, 0.5f, 0.125f, 0.5f, 1.0f}));
}

TEST_F(Binding, IndexOutsideTheFiveReadsZeroAndChangesNothing)
{
    // The nearest wrong index on each side, some further off, and both ends of the type.
    for (VstInt32 index : {-1, 5, 6, 1000, std::numeric_limits<VstInt32>::min(),
                           std::numeric_limits<VstInt32>::max()}) {
        effect->setParameter(index, 0.75f);
        EXPECT_EQ(effect->getParameter(index), 0.0f) << index;
        char text[16];
        // The fill makes any write visible, even a lone terminator: the three text calls have to
        // leave all 16 bytes alone.
        std::memset(text, '#', sizeof text);
        effect->getParameterName(index, text);
        effect->getParameterLabel(index, text);
        effect->getParameterDisplay(index, text);
        EXPECT_EQ(std::string(text, sizeof text), std::string(sizeof text, '#')) << index;
    }
    EXPECT_EQ(parameters(), kDefaults);
}

TEST_F(Binding, NamesAndEmptyLabels)
{
    const char* names[kParamCount] = {"High", "HMid", "LMid", "Bass", "Out"};
    for (int index = 0; index < kParamCount; ++index) {
        char text[kVstMaxParamStrLen + 1];
        std::memset(text, '#', sizeof text);
        effect->getParameterName(index, text);
        EXPECT_STREQ(text, names[index]);
        // Filled again, so that the empty label has to be a terminator written by this call and
        // not one left by the name.
        std::memset(text, '#', sizeof text);
        effect->getParameterLabel(index, text);
        EXPECT_STREQ(text, "");
    }
}

TEST_F(Binding, TruncatedDecimalKeepsToAnyLimit)
{
    char text[8];
    // The limit counts characters and the terminator comes on top, so at most limit + 1 bytes may
    // change. With limit 3 the text takes bytes 0 to 3 at most, and bytes 4 to 7 must still be
    // '#'. The largest limit, 6, leaves byte 7 as the one guard.
    for (VstInt32 limit = 0; limit < 7; ++limit) {
        std::memset(text, '#', sizeof text);
        writeTruncatedDecimal(0.5f, text, limit);
        // strnlen stops at the end of the array, so a text without a terminator gives 8 characters
        // and fails the length check instead of being read past its end.
        const std::string written(text, strnlen(text, sizeof text));
        EXPECT_LE(written.size(), static_cast<std::size_t>(limit));
        EXPECT_EQ(std::string("0.500000").compare(0, written.size(), written), 0) << written;
        EXPECT_EQ(std::string(text + limit + 1, sizeof text - limit - 1),
                  std::string(sizeof text - limit - 1, '#'))
            << "limit " << limit;
    }
}

// Long texts scale the fraction by a large power of ten; 10^23 is a tie between two doubles,
// which the C libraries of the two widths rounded apart. The text is the same on both.
TEST_F(Binding, TruncatedDecimalLongTextIsTheSameOnEveryMachine)
{
    char text[32];
    // A limit of 25 characters is "0." and 23 decimals, which is where the factor 10^23 comes
    // from.
    writeTruncatedDecimal(0.5f, text, 25);
    EXPECT_STREQ(text, "0.50000000000000000000006");
    writeTruncatedDecimal(0.9f, text, 25);
    EXPECT_STREQ(text, "0.89999997615814192208844");
}

TEST_F(Binding, ProgramNameKeepsTwentyFourCharacters)
{
    char name[kVstMaxProgNameLen + 8];
    effect->getProgramName(name);
    EXPECT_STREQ(name, "Default");

    const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    effect->setProgramName(thirty.c_str());
    std::memset(name, '#', sizeof name);
    effect->getProgramName(name);
    EXPECT_EQ(std::string(name), thirty.substr(0, 24));
    // The 24 characters fill indices 0 to 23 and the terminator index 24, so 25 is the first byte
    // that has to be left alone.
    EXPECT_EQ(name[25], '#');

    effect->setProgramName("");
    effect->getProgramName(name);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(parameters(), kDefaults);  // the name is not a setting
}

TEST_F(Binding, ChunkBlockIsTheInstancesOwn)
{
    void* first = nullptr;
    void* second = nullptr;
    // Twenty bytes are the five values as 4-byte floats. The second request differs in its last
    // argument and must still give the same size.
    EXPECT_EQ(effect->getChunk(&first, false), 20);
    EXPECT_EQ(effect->getChunk(&second, true), 20);
    EXPECT_EQ(first, second);  // one block per instance, not one per request
    // Both instances are alive at once here, so differing addresses mean separate blocks and not
    // memory handed out a second time.
    ZalvoVst2 other(silentHost);
    void* elsewhere = nullptr;
    other.getChunk(&elsewhere, false);
    EXPECT_NE(elsewhere, first);
}

}  // namespace
