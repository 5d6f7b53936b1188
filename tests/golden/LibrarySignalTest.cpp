// The signal path through the built library, driven as a host drives it: dlopen, the
// exported entry and the AEffect record only. Runs on both widths.
// Usage: zalvo_library_signal_tests <plug-in library> [GoogleTest options]
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <string>

#include "PluginHost.h"
#include "SignalFixtures.h"

namespace {

std::unique_ptr<PluginLibrary> library;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The plug-in draws its seeds from the C library's rand at construction: a nonzero result
// r gives 2^32 - r, a zero result is drawn again; left before right.
std::uint32_t nextSeed()
{
    std::uint32_t seed = 0;
    while (seed < 16386u)
        seed = static_cast<std::uint32_t>(std::rand()) * 4294967295u;
    return seed;
}

struct Seeds {
    std::uint32_t left, right;
};

Seeds seedsAfter(unsigned srandSeed)
{
    std::srand(srandSeed);
    const std::uint32_t left = nextSeed();
    return {left, nextSeed()};
}

std::unique_ptr<PluginInstance> startInstance(unsigned srandSeed, float rate,
                                              std::initializer_list<float> controls = {})
{
    std::srand(srandSeed);
    std::string error;
    auto instance = PluginInstance::create(library->entry("VSTPluginMain"), error);
    EXPECT_TRUE(instance) << error;
    if (!instance)
        return nullptr;
    instance->start(rate, 4097);
    VstInt32 index = 0;
    for (float value : controls)
        instance->setParameter(index++, value);
    return instance;
}

Stereo run(const PluginInstance& instance, const Stereo& in, int blockSize,
           const char* plan = "d")
{
    return runBlocks(in, blockSize, plan, [&instance](auto** inputs, auto** outputs, VstInt32 n) {
        instance.process(inputs, outputs, n);
    });
}

TEST(LibrarySignal, FreshInstanceOutputsZeroThenTheDitherAlone)
{
    Seeds seeds = seedsAfter(11);
    auto floatPath = startInstance(11, 44100.0f);
    auto doublePath = startInstance(11, 44100.0f);
    const Stereo in = noiseInput(1, 0.8);
    const Stereo dithered = run(*floatPath, in, 1, "f");
    EXPECT_EQ(dithered.l[0], static_cast<float>(ditherOutput(0.0, seeds.left)));
    EXPECT_EQ(dithered.r[0], static_cast<float>(ditherOutput(0.0, seeds.right)));
    const Stereo exact = run(*doublePath, in, 1);
    EXPECT_EQ(exact.l[0], 0.0);
    EXPECT_EQ(exact.r[0], 0.0);
}

TEST(LibrarySignal, CentreIsTheInputDelayedByOneSample)
{
    const Stereo in = noiseInput(9000, 0.9);
    for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 768000.0f}) {
        SCOPED_TRACE(rate);
        auto instance = startInstance(1, rate);
        const Stereo out = run(*instance, in, 4097);
        EXPECT_LE(worstDelayError(in, out), 1e-15);
    }
}

// Same seeds, same input: the 32-bit entry gives the 64-bit values plus dither, block by
// block, however the host alternates the entries.
TEST(LibrarySignal, FloatEntryIsTheDoubleEntryPlusDither)
{
    const Stereo in = noiseInput(3000, 1.3, 0.0, 9);
    const Seeds seeds = seedsAfter(21);
    for (const char* plan : {"f", "fd", "dfff"}) {
        SCOPED_TRACE(plan);
        auto mixed = startInstance(21, 96000.0f, {0.3f, 0.8f, 0.6f, 0.1f, 0.9f});
        auto reference = startInstance(21, 96000.0f, {0.3f, 0.8f, 0.6f, 0.1f, 0.9f});
        const Stereo out = run(*mixed, in, 64, plan);
        const Stereo exact = run(*reference, in, 64);
        EXPECT_EQ(framesOffTheDitheredDoublePath(out, exact, 64, plan, seeds.left, seeds.right),
                  0);
        // Both histories go on as one: the next 64-bit block is the same on both.
        const Stereo more = noiseInput(200, 0.7);
        EXPECT_TRUE(run(*mixed, more, 200) == run(*reference, more, 200));
    }
}

TEST(LibrarySignal, ZeroFramesAndSharedBuffersChangeNothing)
{
    const Stereo in = noiseInput(1000, 1.1, 0.0, 13);
    auto plain = startInstance(3, 48000.0f, {0.9f, 0.1f, 0.7f, 0.2f, 1.0f});
    auto odd = startInstance(3, 48000.0f, {0.9f, 0.1f, 0.7f, 0.2f, 1.0f});
    const Stereo expected = run(*plain, in, 100, "fd");

    Stereo got;
    for (std::size_t start = 0, block = 0; start < in.l.size(); start += 100, ++block) {
        float untouched[2] = {7.0f, 7.0f};
        float* nothing[2] = {&untouched[0], &untouched[1]};
        odd->process(nothing, nothing, 0);
        odd->process(nothing, nothing, -64);
        EXPECT_EQ(untouched[0], 7.0f);
        // In place: the input buffers are the output buffers.
        const Stereo part = in.slice(start, start + 100);
        if (block % 2 == 0) {
            std::vector<float> l(part.l.begin(), part.l.end()), r(part.r.begin(), part.r.end());
            float* buffers[2] = {l.data(), r.data()};
            odd->process(buffers, buffers, 100);
            got.append({{l.begin(), l.end()}, {r.begin(), r.end()}});
        } else {
            Stereo shared = part;
            double* buffers[2] = {shared.l.data(), shared.r.data()};
            odd->process(buffers, buffers, 100);
            got.append(shared);
        }
    }
    EXPECT_TRUE(got == expected);
}

// Values the standard excludes run as their safe readings: a rate that is not a positive
// number as 44100, a negative or non-finite control as 0.
TEST(LibrarySignal, HostileRatesAndControlsRunAsTheirSafeValues)
{
    const Stereo in = noiseInput(800, 1.5, 0.0, 17);
    for (float rate : {0.0f, -96000.0f, kNaN, kInf}) {
        SCOPED_TRACE(rate);
        auto hostile = startInstance(5, rate, {0.1f, 0.6f, 0.9f, 0.3f, 1.0f});
        auto reference = startInstance(5, 44100.0f, {0.1f, 0.6f, 0.9f, 0.3f, 1.0f});
        const Stereo out = run(*hostile, in, 64, "fd");
        EXPECT_TRUE(allFinite(out));
        EXPECT_TRUE(out == run(*reference, in, 64, "fd"));
    }
    for (float value : {-0.5f, -kInf, kInf, kNaN}) {
        SCOPED_TRACE(value);
        auto hostile = startInstance(5, 44100.0f, {value, value, value, value, value});
        auto reference = startInstance(5, 44100.0f, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
        auto hostileBands = startInstance(5, 44100.0f, {value, value, value, value, 1.0f});
        auto referenceBands = startInstance(5, 44100.0f, {0.0f, 0.0f, 0.0f, 0.0f, 1.0f});
        EXPECT_TRUE(run(*hostile, in, 64, "fd") == run(*reference, in, 64, "fd"));
        const Stereo bands = run(*hostileBands, in, 64, "fd");
        EXPECT_TRUE(allFinite(bands));
        EXPECT_TRUE(bands == run(*referenceBands, in, 64, "fd"));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::cerr << "Usage: zalvo_library_signal_tests <plug-in library>; give the path of "
                     "Zalvo64.so or Zalvo32.so.\n";
        return 2;
    }
    std::string error;
    library = PluginLibrary::open(argv[1], error);
    if (!library) {
        std::cerr << error << '\n';
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    library.reset();
    return result;
}
