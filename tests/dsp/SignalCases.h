// The signal cases that hold at the class level and through the built library alike. Each
// test program instantiates them with its own subject (see INSTANTIATE_TYPED_TEST_SUITE_P in
// DriverTest.cpp and LibrarySignalTest.cpp), a small adapter that gives:
//
//   static bool runsHere()  false where this processor cannot run what the subject tests
//   static std::unique_ptr<Subject> start(float rate, std::initializer_list<float> controls)
//       a fresh instance at that rate and with those controls (High, HMid, LMid, Bass, Out,
//       from the first), whose noise starts at kSeedL and kSeedR
//   void process(float** inputs, float** outputs, int frames)   the 32-bit entry
//   void process(double** inputs, double** outputs, int frames) the 64-bit entry
//   std::vector<std::uint64_t> state() const  the signal state's bits; empty where the
//       subject cannot see it
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "SignalFixtures.h"

// The seeds every subject's instances start from: what glibc's rand gives after srand(1)
// (1804289383, then 846930886), each taken from 2^32.
constexpr std::uint32_t kSeedL = 2490677913u;
constexpr std::uint32_t kSeedR = 3448036410u;

// Entry per block: 'f' for 32-bit, 'd' for 64-bit, the plan repeating.
template <typename Subject>
Stereo runSubject(Subject& subject, const Stereo& in, int blockSize, const char* plan = "d")
{
    return runBlocks(in, blockSize, plan, [&subject](auto** inputs, auto** outputs, int n) {
        subject.process(inputs, outputs, n);
    });
}

template <typename Subject>
class SignalCases : public testing::Test {
protected:
    void SetUp() override
    {
        if (!Subject::runsHere())
            GTEST_SKIP() << "this processor does not run the kernel";
    }
};
TYPED_TEST_SUITE_P(SignalCases);

// The clipper outputs 0 in the first frame; on the 32-bit path the dither of the advanced
// seed is added to it (worked out from the seeds above by the written steps).
TYPED_TEST_P(SignalCases, FreshInstanceOutputsZeroThenTheDitherAlone)
{
    const Stereo in = noiseInput(1, 0.8);
    auto floatPath = TypeParam::start(44100.0f, {});
    const Stereo dithered = runSubject(*floatPath, in, 1, "f");
    EXPECT_EQ(dithered.l[0], -0x1.615f98p-27);
    EXPECT_EQ(dithered.r[0], 0x1.485fa4p-27);
    auto doublePath = TypeParam::start(44100.0f, {});
    const Stereo exact = runSubject(*doublePath, in, 1);
    EXPECT_EQ(exact.l[0], 0.0);
    EXPECT_EQ(exact.r[0], 0.0);
}

// With every control at its centre the six stages give back their input within rounding
// and the clipper delays it by one sample, across block boundaries and at every rate.
TYPED_TEST_P(SignalCases, CentreIsTheInputDelayedByOneSample)
{
    const Stereo in = noiseInput(9000, 0.9);
    for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 768000.0f}) {
        for (int blockSize : {256, 4097}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << blockSize);
            auto subject = TypeParam::start(rate, {});
            const Stereo out = runSubject(*subject, in, blockSize);
            EXPECT_EQ(out.l[0], 0.0);
            EXPECT_EQ(out.r[0], 0.0);
            EXPECT_LE(worstDelayError(in, out), 1e-15);
        }
    }
}

// The 32-bit entry computes exactly the 64-bit values and only then adds dither; a host
// may switch entries between blocks and the history goes on as one.
TYPED_TEST_P(SignalCases, FloatEntryIsTheDoubleEntryPlusDither)
{
    struct Row {
        float rate;
        int frames;
        int zeroEvery;  // hot input with guarded zeros
        int blockSize;
        const char* plans[3];
    };
    const Row rows[] = {
        {48000.0f, 2000, 7, 97, {"f", "fd", "ddfdf"}},
        {96000.0f, 3000, 9, 64, {"f", "fd", "dfff"}},
    };
    for (const Row& row : rows) {
        const Stereo in = noiseInput(row.frames, 1.3, 0.0, row.zeroEvery);
        for (const char* plan : row.plans) {
            SCOPED_TRACE(testing::Message() << row.rate << " Hz, plan " << plan);
            auto mixed = TypeParam::start(row.rate, {0.3f, 0.8f, 0.6f, 0.1f, 0.9f});
            auto reference = TypeParam::start(row.rate, {0.3f, 0.8f, 0.6f, 0.1f, 0.9f});
            const Stereo out = runSubject(*mixed, in, row.blockSize, plan);
            const Stereo exact = runSubject(*reference, in, row.blockSize);
            EXPECT_EQ(framesOffTheDitheredDoublePath(out, exact, row.blockSize, plan, kSeedL,
                                                     kSeedR),
                      0);
            EXPECT_EQ(mixed->state(), reference->state());
            // Both histories go on as one: the next 64-bit block is the same on both.
            const Stereo more = noiseInput(200, 0.7);
            EXPECT_TRUE(runSubject(*mixed, more, 200) == runSubject(*reference, more, 200));
        }
    }
}

// Calls of no frames touch nothing, and a host may pass the input buffers as the output
// buffers: the result is the run with separate buffers.
TYPED_TEST_P(SignalCases, ZeroFramesAndSharedBuffersChangeNothing)
{
    struct Row {
        float rate;
        int frames;
        double level;
        int zeroEvery;
        int blockSize;
        const char* plan;  // entry per block, as in runBlocks
        std::initializer_list<float> controls;
    };
    const Row rows[] = {
        {48000.0f, 1000, 1.1, 13, 100, "fd", {0.9f, 0.1f, 0.7f, 0.2f, 1.0f}},
        {44100.0f, 500, 1.2, 5, 500, "f", {0.7f, 0.3f, 0.95f, 0.05f, 1.0f}},
        {44100.0f, 500, 1.2, 5, 500, "d", {0.7f, 0.3f, 0.95f, 0.05f, 1.0f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.rate << " Hz, plan " << row.plan);
        const Stereo in = noiseInput(row.frames, row.level, 0.0, row.zeroEvery);
        auto plain = TypeParam::start(row.rate, row.controls);
        auto odd = TypeParam::start(row.rate, row.controls);
        const Stereo expected = runSubject(*plain, in, row.blockSize, row.plan);

        Stereo got;
        const auto blockSize = static_cast<std::size_t>(row.blockSize);
        for (std::size_t start = 0, block = 0; start < in.l.size(); start += blockSize, ++block) {
            float untouched[2] = {7.0f, 7.0f};
            float* nothing[2] = {&untouched[0], &untouched[1]};
            odd->process(nothing, nothing, 0);
            odd->process(nothing, nothing, -64);
            EXPECT_EQ(untouched[0], 7.0f);
            const Stereo part = in.slice(start, start + blockSize);
            if (row.plan[block % std::strlen(row.plan)] == 'f') {
                std::vector<float> l(part.l.begin(), part.l.end());
                std::vector<float> r(part.r.begin(), part.r.end());
                float* buffers[2] = {l.data(), r.data()};
                odd->process(buffers, buffers, row.blockSize);
                got.append({{l.begin(), l.end()}, {r.begin(), r.end()}});
            } else {
                Stereo shared = part;
                double* buffers[2] = {shared.l.data(), shared.r.data()};
                odd->process(buffers, buffers, row.blockSize);
                got.append(shared);
            }
        }
        EXPECT_TRUE(got == expected);
    }
}

// Values the standard excludes run as their safe readings: a rate that is not a positive
// finite number as 44100, a negative or non-finite control as 0. Nothing turns into NaN.
TYPED_TEST_P(SignalCases, HostileRatesAndControlsRunAsTheirSafeValues)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const Stereo in = noiseInput(800, 1.5, 0.0, 11);
    for (float rate : {0.0f, -1.0f, -44100.0f, -96000.0f, kNaN, kInf, -kInf}) {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        auto hostile = TypeParam::start(rate, {0.1f, 0.6f, 0.9f, 0.3f, 1.0f});
        auto reference = TypeParam::start(44100.0f, {0.1f, 0.6f, 0.9f, 0.3f, 1.0f});
        const Stereo out = runSubject(*hostile, in, 64, "fd");
        EXPECT_TRUE(allFinite(out));
        EXPECT_TRUE(out == runSubject(*reference, in, 64, "fd"));
    }
    // Which controls get the hostile value; the others are set as given. The reference run
    // gives 0 where the hostile one gets the hostile value.
    struct Row {
        const char* what;
        bool hostileBands;
        bool hostileOut;
        float bands;  // High to Bass, when not hostile
        float out;    // when not hostile
    };
    const Row rows[] = {
        {"every control", true, true, 0.0f, 0.0f},
        {"the bands", true, false, 0.0f, 1.0f},
        {"the bands, Out at 0.75", true, false, 0.0f, 0.75f},
        {"Out", false, true, 0.5f, 0.0f},
    };
    for (float value : {-0.25f, -0.5f, -kInf, kInf, kNaN}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.what << " at " << value);
            const float band = row.hostileBands ? value : row.bands;
            const float out = row.hostileOut ? value : row.out;
            const float safeBand = row.hostileBands ? 0.0f : row.bands;
            const float safeOut = row.hostileOut ? 0.0f : row.out;
            auto hostile = TypeParam::start(44100.0f, {band, band, band, band, out});
            auto reference =
                TypeParam::start(44100.0f, {safeBand, safeBand, safeBand, safeBand, safeOut});
            const Stereo got = runSubject(*hostile, in, 64, "fd");
            EXPECT_TRUE(allFinite(got));
            EXPECT_TRUE(got == runSubject(*reference, in, 64, "fd"));
        }
    }
}

// A left channel that overflows the curves poisons the state, which the block's end then
// clears: the clipper's flags with it. The right channel, clipped at 2.0, had set its flag;
// had the flag survived, the first right sample after the reset would be reshaped from the
// cleared held value instead of being that value, 0.
TYPED_TEST_P(SignalCases, AResetClearsTheClipperFlagsToo)
{
    auto subject = TypeParam::start(44100.0f, {0.25f, 0.5f, 0.5f, 0.5f, 1.0f});
    const Stereo poison{std::vector<double>(4, 1e300), std::vector<double>(4, 2.0)};
    runSubject(*subject, poison, 4);
    const Stereo after = runSubject(*subject, noiseInput(8, 0.5), 8);
    EXPECT_EQ(after.l[0], 0.0);
    EXPECT_EQ(after.r[0], 0.0);
}

// Output that narrows to a subnormal float takes the dither at the exponent frexp gives that
// float, -139 here. Input x and Out g, both floats, make x g = 1000.5 x 2^-149 + 0.48 D,
// where D is the largest dither at that exponent: just above the midpoint between 1000 and
// 1001 times 2^-149 (the smallest float spacing), so that about a quarter of the frames,
// those with the most negative dither, round down. A dither taken at any other exponent
// (one above, or -126 as for the smallest normal float) rounds other frames down.
TYPED_TEST_P(SignalCases, SubnormalOutputTakesTheDitherOfItsOwnExponent)
{
    const float x = 0x1.f43f7cp-70f;
    const float g = 0x1.000044p-70f;
    const double v = static_cast<double>(x) * g;  // exact: 48 bits of product
    constexpr int kFrames = 256;
    auto subject = TypeParam::start(44100.0f, {0.5f, 0.5f, 0.5f, 0.5f, g});
    const Stereo in{std::vector<double>(kFrames, x), std::vector<double>(kFrames, -x)};
    const Stereo out = runSubject(*subject, in, kFrames, "f");
    std::uint32_t noiseL = kSeedL, noiseR = kSeedR;
    int roundedDown = 0;
    for (int n = 0; n < kFrames; ++n) {
        const double clipped = n == 0 ? 0.0 : v;  // the clipper is one frame behind
        ASSERT_EQ(out.l[n], static_cast<float>(writtenDither(clipped, noiseL))) << "frame " << n;
        ASSERT_EQ(out.r[n], static_cast<float>(writtenDither(-clipped, noiseR))) << "frame " << n;
        roundedDown += n > 0 && out.l[n] == 1000 * 0x1p-149f;
    }
    EXPECT_GT(roundedDown, kFrames / 8);
    EXPECT_LT(roundedDown, kFrames / 2);
}

REGISTER_TYPED_TEST_SUITE_P(SignalCases, FreshInstanceOutputsZeroThenTheDitherAlone,
                            AResetClearsTheClipperFlagsToo,
                            SubnormalOutputTakesTheDitherOfItsOwnExponent,
                            CentreIsTheInputDelayedByOneSample,
                            FloatEntryIsTheDoubleEntryPlusDither,
                            ZeroFramesAndSharedBuffersChangeNothing,
                            HostileRatesAndControlsRunAsTheirSafeValues);
