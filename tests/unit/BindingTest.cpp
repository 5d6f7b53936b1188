// The host binding through the class: construction, identity, capabilities, parameters and
// their texts, the program name and the state chunk.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ChunkBytes.h"
#include "Zalvo.h"
#include "ZalvoTestAccess.h"

namespace {

VstIntPtr silentHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

using Bytes = std::vector<unsigned char>;

class Binding : public ::testing::Test {
protected:
    Bytes chunk(bool isPreset = false)
    {
        void* data = nullptr;
        const VstInt32 size = effect->getChunk(&data, isPreset);
        const auto* bytes = static_cast<const unsigned char*>(data);
        return Bytes(bytes, bytes + size);
    }

    std::array<float, kParamCount> parameters()
    {
        std::array<float, kParamCount> values{};
        for (int index = 0; index < kParamCount; ++index)
            values[index] = effect->getParameter(index);
        return values;
    }

    std::string display(float value)
    {
        effect->setParameter(kHigh, value);
        char text[kVstMaxParamStrLen + 1];
        std::memset(text, '#', sizeof text);
        effect->getParameterDisplay(kHigh, text);
        return std::string(text, strnlen(text, sizeof text));
    }

    std::unique_ptr<Zalvo> effect = std::make_unique<Zalvo>(silentHost);
};

const std::array<float, kParamCount> kDefaults = {0.5f, 0.5f, 0.5f, 0.5f, 1.0f};

TEST_F(Binding, ConstructionGivesTheDocumentedRecordAndState)
{
    const AEffect& record = *effect->getAeffect();
    EXPECT_EQ(record.magic, kEffectMagic);
    EXPECT_EQ(record.object, effect.get());
    EXPECT_EQ(record.numPrograms, 0);
    EXPECT_EQ(record.numParams, 5);
    EXPECT_EQ(record.numInputs, 2);
    EXPECT_EQ(record.numOutputs, 2);
    EXPECT_EQ(record.flags, 0x1030);
    EXPECT_EQ(record.version, 1);
    EXPECT_EQ(record.uniqueID, 0x7a6c766f);  // 'z' 'l' 'v' 'o', first in the high byte
    EXPECT_EQ(record.initialDelay, 1);
    EXPECT_EQ(effect->getSampleRate(), 44100.0f);
    EXPECT_EQ(effect->getBlockSize(), 1024);

    EXPECT_EQ(parameters(), kDefaults);
    EXPECT_EQ(ZalvoTestAccess::programName(*effect), "Default");
    EXPECT_TRUE(ZalvoTestAccess::signalStateIsZero(*effect));
    EXPECT_GE(ZalvoTestAccess::noiseL(*effect), 16386u);
    EXPECT_GE(ZalvoTestAccess::noiseR(*effect), 16386u);
}

TEST_F(Binding, RateAndBlockSizeAreKeptAsTheHostSetsThem)
{
    EXPECT_EQ(effect->dispatcher(effSetSampleRate, 0, 0, nullptr, 96000.0f), 0);
    EXPECT_EQ(effect->dispatcher(effSetBlockSize, 0, 512, nullptr, 0.0f), 0);
    effect->dispatcher(effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
    EXPECT_EQ(effect->getSampleRate(), 96000.0f);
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

TEST_F(Binding, CanDoMatchesWholeTextsByteForByte)
{
    const struct {
        const char* text;
        VstInt32 answer;
    } cases[] = {
        {"plugAsChannelInsert", 1}, {"plugAsSend", 1},   {"x2in2out", 1},
        {"PlugAsSend", -1},         {"plugAsSend ", -1}, {"plugAs", -1},
        {"", -1},                   {"receiveVstMidiEvent", -1},
        {"x2in2outx", -1},          {"plugassend", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(effect->canDo(c.text), c.answer) << '"' << c.text << '"';
}

TEST_F(Binding, ParametersStoreExactlyWhatTheHostSends)
{
    const float sent[] = {0.0f, 0.25f, 0.7f, 1.0f, 1.5f, -0.5f, 1e-30f};
    for (int index = 0; index < kParamCount; ++index)
        for (float value : sent) {
            effect->setParameter(index, value);
            EXPECT_EQ(effect->getParameter(index), value) << "index " << index;
        }

    // One parameter never touches another.
    effect = std::make_unique<Zalvo>(silentHost);
    effect->setParameter(kLMid, 0.125f);
    EXPECT_EQ(parameters(), (std::array<float, kParamCount>{0.5f, 0.5f, 0.125f, 0.5f, 1.0f}));
}

TEST_F(Binding, IndexOutsideTheFiveReadsZeroAndChangesNothing)
{
    for (VstInt32 index : {-1, 5, 6, 1000, std::numeric_limits<VstInt32>::min(),
                           std::numeric_limits<VstInt32>::max()}) {
        effect->setParameter(index, 0.75f);
        EXPECT_EQ(effect->getParameter(index), 0.0f) << index;
        char text[16];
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
        std::memset(text, '#', sizeof text);
        effect->getParameterLabel(index, text);
        EXPECT_STREQ(text, "");
    }
}

TEST_F(Binding, DisplayTextTruncatesToEightCharacters)
{
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.0f, "0.000000"},
        {0.5f, "0.500000"},
        {1.0f, "1.000000"},
        {0.25f, "0.250000"},
        {0.7f, "0.699999"},
        {0.9f, "0.899999"},
        {0.1f, "0.100000"},
        {1.5f, "1.500000"},
        {12.5f, "12.50000"},
        {-0.5f, "-0.50000"},
        // Odd values a host may still send: the largest float below 1 is cut, not rounded
        // up; 1e-6f lies just below a millionth and reads as zero.
        {std::nextafter(1.0f, 0.0f), "0.999999"},
        {1e-6f, "0.000000"},
        {9.999999f, "9.999999"},
        {-1234.5f, "-1234.50"},
        {99999.5f, "99999.50"},
        {-99999.5f, "-99999.5"},
        {-1e-7f, "-0.00000"},
        {100000.0f, "huge"},
        {-1e30f, "-huge"},
        {std::numeric_limits<float>::infinity(), "huge"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(display(c.value), c.text) << "value " << c.value;
}

TEST_F(Binding, Float2StringKeepsToAnyLimit)
{
    char text[8];
    for (VstInt32 limit = 0; limit < 7; ++limit) {
        std::memset(text, '#', sizeof text);
        AudioEffect::float2string(0.5f, text, limit);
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
TEST_F(Binding, Float2StringLongTextIsTheSameOnEveryMachine)
{
    char text[32];
    AudioEffect::float2string(0.5f, text, 25);
    EXPECT_STREQ(text, "0.50000000000000000000006");
    AudioEffect::float2string(0.9f, text, 25);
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
    EXPECT_EQ(name[25], '#');

    effect->setProgramName("");
    effect->getProgramName(name);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(parameters(), kDefaults);  // the name is not a setting
}

TEST_F(Binding, ChunkIsFiveLittleEndianFloats)
{
    const Bytes fresh = {0, 0, 0, 0x3f, 0, 0, 0, 0x3f, 0, 0, 0, 0x3f, 0, 0, 0, 0x3f, 0, 0, 0x80, 0x3f};
    EXPECT_EQ(chunk(false), fresh);
    EXPECT_EQ(chunk(true), fresh);

    // Unclamped: a value a host set out of range goes out as it is.
    effect->setParameter(kHigh, 1.5f);
    effect->setParameter(kOut, 0.7f);
    EXPECT_EQ(chunk(), chunkOf({1.5f, 0.5f, 0.5f, 0.5f, 0.7f}));
}

TEST_F(Binding, ChunkBlockIsTheInstancesOwn)
{
    void* first = nullptr;
    void* second = nullptr;
    EXPECT_EQ(effect->getChunk(&first, false), 20);
    EXPECT_EQ(effect->getChunk(&second, true), 20);
    EXPECT_EQ(first, second);  // one block per instance, not one per request
    Zalvo other(silentHost);
    void* elsewhere = nullptr;
    other.getChunk(&elsewhere, false);
    EXPECT_NE(elsewhere, first);
}

TEST_F(Binding, SetChunkClampsAndIgnoresTrailingBytes)
{
    Bytes data = chunkOf({-0.2f, 1.7f, 0.3f, 0.5f, 2.0f});
    data.insert(data.end(), {0xff, 0xff, 0xff, 0xff});  // 24 bytes, the last four ignored
    EXPECT_EQ(effect->setChunk(data.data(), static_cast<VstInt32>(data.size()), false), 0);
    EXPECT_EQ(parameters(), (std::array<float, kParamCount>{0.0f, 1.0f, 0.3f, 0.5f, 1.0f}));

    // 1.5 set directly is kept, goes out in the chunk as 1.5, and comes back clamped.
    effect->setParameter(kHigh, 1.5f);
    Bytes saved = chunk();
    EXPECT_EQ(effect->setChunk(saved.data(), kChunkSize, true), 0);
    EXPECT_EQ(effect->getParameter(kHigh), 1.0f);

    const float infinity = std::numeric_limits<float>::infinity();
    data = chunkOf({-infinity, infinity, -0.0f, 1e-45f, 0.999f});
    effect->setChunk(data.data(), kChunkSize, false);
    EXPECT_EQ(parameters(), (std::array<float, kParamCount>{0.0f, 1.0f, 0.0f, 1e-45f, 0.999f}));
}

TEST_F(Binding, SetChunkRefusesShortOrMissingDataAndKeepsNotANumber)
{
    const Bytes data = chunkOf({0.1f, 0.2f, 0.3f, 0.4f, 0.6f});
    for (VstInt32 size : {0, 1, 19, -1, -20})
        EXPECT_EQ(effect->setChunk(const_cast<unsigned char*>(data.data()), size, false), 0);
    EXPECT_EQ(effect->setChunk(nullptr, kChunkSize, false), 0);
    EXPECT_EQ(parameters(), kDefaults);

    // A value that is not a number keeps that setting; its neighbours are restored.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Bytes damaged = chunkOf({0.1f, nan, 0.3f, -nan, 0.6f});
    damaged[4 * kOut + 0] = 0x01;  // and a signalling NaN pattern in the last slot
    damaged[4 * kOut + 1] = 0x00;
    damaged[4 * kOut + 2] = 0x80;
    damaged[4 * kOut + 3] = 0x7f;
    EXPECT_EQ(effect->setChunk(damaged.data(), kChunkSize, false), 0);
    EXPECT_EQ(parameters(), (std::array<float, kParamCount>{0.1f, 0.5f, 0.3f, 0.5f, 1.0f}));
}

}  // namespace
