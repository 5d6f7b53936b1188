// The block driver through the class: state that persists, both entries, block boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "NoiseSource.h"
#include "SignalFixtures.h"
#include "Zalvo.h"
#include "ZalvoTestAccess.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

VstIntPtr silentHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }

std::unique_ptr<Zalvo> makeZalvo(float rate, std::uint32_t seedL = 0x2468ace1u,
                                 std::uint32_t seedR = 0x13579bdfu)
{
    auto zalvo = std::make_unique<Zalvo>(silentHost);
    zalvo->setSampleRate(rate);
    ZalvoTestAccess::seed(*zalvo, seedL, seedR);
    return zalvo;
}

void setControls(Zalvo& zalvo, std::initializer_list<float> values)
{
    VstInt32 index = 0;
    for (float value : values)
        zalvo.setParameter(index++, value);
}

// Entry per block: 'f' for 32-bit, 'd' for 64-bit, the plan repeating.
Stereo run(Zalvo& zalvo, const Stereo& in, int blockSize, const char* plan = "d")
{
    return runBlocks(in, blockSize, plan, [&zalvo](auto** inputs, auto** outputs, VstInt32 n) {
        if constexpr (std::is_same_v<decltype(**inputs), float&>)
            zalvo.processReplacing(inputs, outputs, n);
        else
            zalvo.processDoubleReplacing(inputs, outputs, n);
    });
}

TEST(Driver, FrameCountOfZeroOrLessTouchesNothing)
{
    auto zalvo = makeZalvo(44100.0f);
    setControls(*zalvo, {0.2f, 0.9f, 0.7f, 0.1f, 0.8f});
    run(*zalvo, noiseInput(300, 1.4), 64, "fd");
    // A new rate and new controls alone change no state either.
    zalvo->setSampleRate(96000.0f);
    setControls(*zalvo, {1.0f, 0.0f, 0.3f, 0.6f, 0.5f});
    const auto before = ZalvoTestAccess::state(*zalvo);

    for (VstInt32 frames : {0, -1, -4096}) {
        float fIn[2] = {0.5f, 0.5f}, fOut[2] = {7.0f, 7.0f};
        double dIn[2] = {0.5, 0.5}, dOut[2] = {7.0, 7.0};
        float* fIns[2] = {&fIn[0], &fIn[1]};
        float* fOuts[2] = {&fOut[0], &fOut[1]};
        double* dIns[2] = {&dIn[0], &dIn[1]};
        double* dOuts[2] = {&dOut[0], &dOut[1]};
        zalvo->processReplacing(fIns, fOuts, frames);
        zalvo->processDoubleReplacing(dIns, dOuts, frames);
        EXPECT_EQ(fOut[0], 7.0f);
        EXPECT_EQ(fOut[1], 7.0f);
        EXPECT_EQ(dOut[0], 7.0);
        EXPECT_EQ(dOut[1], 7.0);
        EXPECT_EQ(ZalvoTestAccess::state(*zalvo), before) << frames << " frames";
    }
}

// With every control at its centre the six stages give back their input within rounding
// and the clipper delays it by one sample, across block boundaries and at every rate.
TEST(Driver, CentreIsTheInputDelayedByOneSample)
{
    const Stereo in = noiseInput(3000, 0.9);
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f, 768000.0f}) {
        SCOPED_TRACE(rate);
        auto zalvo = makeZalvo(rate);
        const Stereo out = run(*zalvo, in, 256);
        EXPECT_EQ(out.l[0], 0.0);
        EXPECT_EQ(out.r[0], 0.0);
        EXPECT_LE(worstDelayError(in, out), 1e-15);
    }
}

// The 32-bit path computes exactly the 64-bit values and only then adds dither; a host
// may switch entries between blocks and the history goes on as one.
TEST(Driver, FloatPathIsTheDoublePathPlusDither)
{
    const Stereo in = noiseInput(2000, 1.3, 0.0, 7);  // hot, with guarded zeros
    for (const char* plan : {"f", "fd", "ddfdf"}) {
        SCOPED_TRACE(plan);
        auto mixed = makeZalvo(48000.0f);
        auto reference = makeZalvo(48000.0f);
        for (Zalvo* zalvo : {mixed.get(), reference.get()})
            setControls(*zalvo, {0.3f, 0.8f, 0.6f, 0.1f, 0.9f});
        const int blockSize = 97;
        const Stereo out = run(*mixed, in, blockSize, plan);
        const Stereo exact = run(*reference, in, blockSize, "d");

        EXPECT_EQ(framesOffTheDitheredDoublePath(out, exact, blockSize, plan, 0x2468ace1u,
                                                 0x13579bdfu),
                  0);
        EXPECT_EQ(ZalvoTestAccess::state(*mixed), ZalvoTestAccess::state(*reference));
    }
}

TEST(Driver, FreshInstanceOutputsZeroThenTheDitherAlone)
{
    auto zalvo = makeZalvo(44100.0f, 16386u, 4294967291u);
    const Stereo first = run(*zalvo, noiseInput(1, 0.8), 1, "f");
    std::uint32_t noiseL = 16386u, noiseR = 4294967291u;
    EXPECT_EQ(first.l[0], static_cast<float>(ditherOutput(0.0, noiseL)));
    EXPECT_EQ(first.r[0], static_cast<float>(ditherOutput(0.0, noiseR)));
    EXPECT_NE(first.l[0], 0.0);
    EXPECT_EQ(run(*makeZalvo(44100.0f), noiseInput(1, 0.8), 1).l[0], 0.0);
}

// Silence is replaced by the noise state of the frame, read before the frame advances it.
TEST(Driver, GuardFeedsTheCurrentNoiseStateIntoTheStages)
{
    const int frames = 300;
    Stereo silence, replacement;
    std::uint32_t noiseL = 0x2468ace1u, noiseR = 0x13579bdfu;
    for (int n = 0; n < frames; ++n) {
        silence.l.push_back(n % 2 ? 0.0 : -0.0);
        silence.r.push_back(0.0);
        replacement.l.push_back(noiseL * 1.18e-17);
        replacement.r.push_back(noiseR * 1.18e-17);
        advanceNoise(noiseL);
        advanceNoise(noiseR);
    }
    auto guarded = makeZalvo(44100.0f);
    auto fed = makeZalvo(44100.0f);
    for (Zalvo* zalvo : {guarded.get(), fed.get()})
        setControls(*zalvo, {0.0f, 0.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_TRUE(run(*guarded, silence, 64) == run(*fed, replacement, 64));
}

TEST(Driver, DoubleOutputDoesNotDependOnTheSeedsWhileNothingIsGuarded)
{
    auto a = makeZalvo(96000.0f, 1000000u, 2000000u);
    auto b = makeZalvo(96000.0f, 3u, 4000000000u);
    for (Zalvo* zalvo : {a.get(), b.get()})
        setControls(*zalvo, {0.9f, 0.2f, 0.75f, 0.4f, 1.0f});
    const Stereo in = noiseInput(4000, 1.1);
    EXPECT_TRUE(run(*a, in, 128) == run(*b, in, 128));
    EXPECT_NE(ZalvoTestAccess::noiseL(*a), ZalvoTestAccess::noiseL(*b));
    // Once the guard replaces samples, the seeds are heard.
    const Stereo zeros{std::vector<double>(64, 0.0), std::vector<double>(64, 0.0)};
    EXPECT_FALSE(run(*a, zeros, 64) == run(*b, zeros, 64));
}

// Values are read once at the start of a call: a change lands exactly on the block
// boundary, and is heard one frame later through the clipper's delay.
TEST(Driver, ChangesTakeEffectAtTheNextBlock)
{
    struct Change {
        const char* what;
        std::function<void(Zalvo&)> apply;
    };
    const Change changes[] = {
        {"High up", [](Zalvo& z) { z.setParameter(kHigh, 1.0f); }},
        {"Bass down", [](Zalvo& z) { z.setParameter(kBass, 0.0f); }},
        {"Out down", [](Zalvo& z) { z.setParameter(kOut, 0.3f); }},
        {"rate up", [](Zalvo& z) { z.setSampleRate(96000.0f); }},
    };
    const int n = 200;
    const Stereo in = noiseInput(2 * n, 0.5);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        auto blocks = makeZalvo(44100.0f);
        auto frames = makeZalvo(44100.0f);
        auto unchanged = makeZalvo(44100.0f);

        Stereo byBlocks = run(*blocks, in.slice(0, n), n);
        change.apply(*blocks);
        byBlocks.append(run(*blocks, in.slice(n, 2 * n), n));

        Stereo byFrames = run(*frames, in.slice(0, n), 1);
        change.apply(*frames);
        byFrames.append(run(*frames, in.slice(n, 2 * n), 1));

        const Stereo reference = run(*unchanged, in, 2 * n);
        EXPECT_TRUE(byBlocks == byFrames);
        EXPECT_EQ(ZalvoTestAccess::state(*blocks), ZalvoTestAccess::state(*frames));
        for (int k = 0; k <= n; ++k)
            ASSERT_EQ(byBlocks.l[k], reference.l[k]) << "frame " << k;
        EXPECT_NE(byBlocks.l[n + 1], reference.l[n + 1]);
        EXPECT_NE(byBlocks.r[n + 1], reference.r[n + 1]);
    }
}

TEST(Driver, SharedBuffersGiveTheSameResultAsSeparateOnes)
{
    const Stereo in = noiseInput(500, 1.2, 0.0, 5);
    for (bool floatPath : {true, false}) {
        SCOPED_TRACE(floatPath ? "32-bit" : "64-bit");
        auto separate = makeZalvo(44100.0f);
        auto shared = makeZalvo(44100.0f);
        for (Zalvo* zalvo : {separate.get(), shared.get()})
            setControls(*zalvo, {0.7f, 0.3f, 0.95f, 0.05f, 1.0f});
        const Stereo expected = run(*separate, in, 500, floatPath ? "f" : "d");

        std::vector<float> fl(in.l.begin(), in.l.end()), fr(in.r.begin(), in.r.end());
        std::vector<double> dl = in.l, dr = in.r;
        float* fBuffers[2] = {fl.data(), fr.data()};
        double* dBuffers[2] = {dl.data(), dr.data()};
        if (floatPath)
            shared->processReplacing(fBuffers, fBuffers, 500);
        else
            shared->processDoubleReplacing(dBuffers, dBuffers, 500);
        const Stereo got = floatPath ? Stereo{{fl.begin(), fl.end()}, {fr.begin(), fr.end()}}
                                     : Stereo{dl, dr};
        EXPECT_TRUE(got == expected);
    }
}

// Controls that are negative or not finite read as 0; rates that are not a positive
// number run as 44100. Either way nothing turns into NaN and the guarded run equals the
// run with the value it reads as.
TEST(Driver, HostileControlsAndRatesRunAsTheirSafeValues)
{
    const Stereo in = noiseInput(600, 1.5, 0.0, 11);
    for (float bad : {-0.25f, -kInf, kInf, kNaN}) {
        SCOPED_TRACE(bad);
        auto hostile = makeZalvo(44100.0f);
        auto zero = makeZalvo(44100.0f);
        setControls(*hostile, {bad, bad, bad, bad, 0.75f});
        setControls(*zero, {0.0f, 0.0f, 0.0f, 0.0f, 0.75f});
        const Stereo out = run(*hostile, in, 100, "fd");
        EXPECT_TRUE(out == run(*zero, in, 100, "fd"));
        EXPECT_TRUE(allFinite(out));

        auto hostileOut = makeZalvo(44100.0f);
        auto silentOut = makeZalvo(44100.0f);
        setControls(*hostileOut, {0.5f, 0.5f, 0.5f, 0.5f, bad});
        setControls(*silentOut, {0.5f, 0.5f, 0.5f, 0.5f, 0.0f});
        EXPECT_TRUE(run(*hostileOut, in, 100) == run(*silentOut, in, 100));
    }
    for (float rate : {0.0f, -1.0f, -44100.0f, kNaN, kInf, -kInf}) {
        SCOPED_TRACE(rate);
        auto hostile = makeZalvo(rate);
        auto reference = makeZalvo(44100.0f);
        for (Zalvo* zalvo : {hostile.get(), reference.get()})
            setControls(*zalvo, {0.1f, 0.6f, 0.9f, 0.3f, 1.0f});
        const Stereo out = run(*hostile, in, 100, "df");
        EXPECT_TRUE(out == run(*reference, in, 100, "df"));
        EXPECT_TRUE(allFinite(out));
    }
}

}  // namespace
