// The host-binding cases that hold at the class level and through the built library alike:
// display texts, capability answers and the state chunk. BindingTest.cpp and HostTest.cpp
// instantiate them with their own subject, a small adapter that gives:
//
//   static std::unique_ptr<Subject> start()     a fresh instance
//   void setParameter(VstInt32 index, float value) and float getParameter(VstInt32 index)
//   VstIntPtr request(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr)
//       the dispatcher request as a host sends it (class level: the dispatcher itself)
//   const AEffect& record()                     the record the host holds
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "AEffect.h"
#include "ChunkBytes.h"

using ChunkData = std::vector<unsigned char>;
using Settings = std::array<float, kChunkValues>;

inline const Settings kDefaultSettings = {0.5f, 0.5f, 0.5f, 0.5f, 1.0f};

template <typename Subject>
Settings settingsOf(Subject& subject)
{
    Settings values{};
    for (int index = 0; index < kChunkValues; ++index)
        values[index] = subject.getParameter(index);
    return values;
}

template <typename Subject>
ChunkData chunkOfSubject(Subject& subject, bool isPreset)
{
    void* data = nullptr;
    const VstIntPtr size = subject.request(effGetChunk, isPreset ? 1 : 0, 0, &data);
    EXPECT_EQ(size, kChunkByteCount);
    if (!data || size != kChunkByteCount)
        return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    return ChunkData(bytes, bytes + size);
}

// The request's answer; the data is the host's own copy, as a host passes it.
template <typename Subject>
VstIntPtr restore(Subject& subject, ChunkData data, VstIntPtr size, bool isPreset = false)
{
    return subject.request(effSetChunk, isPreset ? 1 : 0, size, data.data());
}

template <typename Subject>
class BindingCases : public testing::Test {};
TYPED_TEST_SUITE_P(BindingCases);

TYPED_TEST_P(BindingCases, RecordIsFilledAsDocumented)
{
    auto subject = TypeParam::start();
    const AEffect& record = subject->record();
    EXPECT_EQ(record.magic, 0x56737450);  // 'V' 's' 't' 'P'
    EXPECT_EQ(record.numPrograms, 0);
    EXPECT_EQ(record.numParams, 5);
    EXPECT_EQ(record.numInputs, 2);
    EXPECT_EQ(record.numOutputs, 2);
    EXPECT_EQ(record.flags, 0x1030);
    EXPECT_EQ(record.version, 1);
    EXPECT_EQ(record.uniqueID, 0x7a6c766f);  // 'z' 'l' 'v' 'o', first in the high byte
    EXPECT_EQ(record.initialDelay, 1);
}

// Eight characters, truncated rather than rounded, for every parameter; nothing is written
// after the terminator.
TYPED_TEST_P(BindingCases, DisplayTextTruncatesToEightCharacters)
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
    auto subject = TypeParam::start();
    for (VstInt32 index = 0; index < kChunkValues; ++index) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "index " << index << ", value " << c.value);
            subject->setParameter(index, c.value);
            const float stored = subject->getParameter(index);
            EXPECT_EQ(std::memcmp(&stored, &c.value, sizeof stored), 0);  // NaN included
            char text[64];
            std::memset(text, '#', sizeof text);
            subject->request(effGetParamDisplay, index, 0, text);
            EXPECT_EQ(std::string(text, strnlen(text, sizeof text)), c.text);
            const std::size_t end = std::strlen(c.text) + 1;
            EXPECT_EQ(std::string(text + end, sizeof text - end),
                      std::string(sizeof text - end, '#'));
        }
    }
}

TYPED_TEST_P(BindingCases, CanDoMatchesWholeTextsByteForByte)
{
    const struct {
        const char* text;
        VstIntPtr answer;
    } cases[] = {
        {"plugAsChannelInsert", 1}, {"plugAsSend", 1},   {"x2in2out", 1},
        {"PlugAsSend", -1},         {"plugAsSend ", -1}, {"plugAs", -1},
        {"", -1},                   {"receiveVstMidiEvent", -1},
        {"x2in2outx", -1},          {"plugassend", -1},  {"bypass", -1},
    };
    auto subject = TypeParam::start();
    for (const auto& c : cases)
        EXPECT_EQ(subject->request(effCanDo, 0, 0, const_cast<char*>(c.text)), c.answer)
            << '"' << c.text << '"';
}

TYPED_TEST_P(BindingCases, ChunkOfAFreshInstanceForBankAndProgram)
{
    auto subject = TypeParam::start();
    const ChunkData fresh = {0, 0, 0, 0x3f, 0, 0, 0, 0x3f, 0, 0,
                             0, 0x3f, 0, 0, 0, 0x3f, 0, 0, 0x80, 0x3f};
    EXPECT_EQ(chunkOfSubject(*subject, false), fresh);
    EXPECT_EQ(chunkOfSubject(*subject, true), fresh);
}

// Each value clamped to 0 to 1; bytes after the first 20 are ignored, whatever they hold.
TYPED_TEST_P(BindingCases, RestoreClampsAndIgnoresTrailingBytes)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const struct {
        Settings sent;
        ChunkData trailing;
        Settings stored;
    } cases[] = {
        {{-0.2f, 1.7f, 0.3f, 0.5f, 2.0f}, {0xff, 0xff, 0xff, 0xff}, {0.0f, 1.0f, 0.3f, 0.5f, 1.0f}},
        {{-0.2f, 1.7f, 0.3f, 0.5f, 2.0f}, {0x00, 0x00, 0xc0, 0x7f}, {0.0f, 1.0f, 0.3f, 0.5f, 1.0f}},
        {{-infinity, infinity, -0.0f, 1e-45f, 0.999f}, {}, {0.0f, 1.0f, 0.0f, 1e-45f, 0.999f}},
    };
    for (const auto& c : cases) {
        auto subject = TypeParam::start();
        ChunkData data = chunkOf(c.sent);
        data.insert(data.end(), c.trailing.begin(), c.trailing.end());
        const auto size = static_cast<VstIntPtr>(data.size());
        EXPECT_EQ(restore(*subject, data, size), 0);
        EXPECT_EQ(settingsOf(*subject), c.stored) << size << " bytes";
    }
}

// A value set out of range is kept and saved as it is, and comes back clamped; the program
// name is not part of the chunk.
TYPED_TEST_P(BindingCases, OutOfRangeIsSavedAsSetAndClampedOnRestore)
{
    auto subject = TypeParam::start();
    subject->setParameter(0, 1.5f);
    subject->setParameter(4, 0.7f);
    subject->request(effSetProgramName, 0, 0, const_cast<char*>("Saved"));
    const ChunkData saved = chunkOfSubject(*subject, true);
    EXPECT_EQ(saved, chunkOf({1.5f, 0.5f, 0.5f, 0.5f, 0.7f}));

    auto restored = TypeParam::start();
    EXPECT_EQ(restore(*restored, saved, kChunkByteCount, true), 0);
    EXPECT_EQ(settingsOf(*restored), (Settings{1.0f, 0.5f, 0.5f, 0.5f, 0.7f}));
    char name[kVstMaxProgNameLen + 1] = {};
    restored->request(effGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "Default");
}

// Fewer than 20 bytes, or none, are not a chunk of ours: nothing changes. A value that is
// not a number keeps that setting; its neighbours are restored.
TYPED_TEST_P(BindingCases, ShortChunksChangeNothingAndNotANumberKeepsItsSetting)
{
    auto subject = TypeParam::start();
    const ChunkData data = chunkOf({0.1f, 0.2f, 0.3f, 0.4f, 0.6f});
    for (VstIntPtr size : {0, 1, 19, -1, -20})
        EXPECT_EQ(restore(*subject, data, size), 0) << size << " bytes";
    EXPECT_EQ(subject->request(effSetChunk, 0, kChunkByteCount, nullptr), 0);
    EXPECT_EQ(settingsOf(*subject), kDefaultSettings);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    ChunkData damaged = chunkOf({0.1f, nan, 0.3f, -nan, 0.6f});
    const ChunkData signalling = {0x01, 0x00, 0x80, 0x7f};  // a signalling NaN in the last slot
    std::copy(signalling.begin(), signalling.end(), damaged.begin() + 4 * (kChunkValues - 1));
    EXPECT_EQ(restore(*subject, damaged, kChunkByteCount), 0);
    EXPECT_EQ(settingsOf(*subject), (Settings{0.1f, 0.5f, 0.3f, 0.5f, 1.0f}));
}

REGISTER_TYPED_TEST_SUITE_P(BindingCases, RecordIsFilledAsDocumented,
                            DisplayTextTruncatesToEightCharacters,
                            CanDoMatchesWholeTextsByteForByte,
                            ChunkOfAFreshInstanceForBankAndProgram,
                            RestoreClampsAndIgnoresTrailingBytes,
                            OutOfRangeIsSavedAsSetAndClampedOnRestore,
                            ShortChunksChangeNothingAndNotANumberKeepsItsSetting);
