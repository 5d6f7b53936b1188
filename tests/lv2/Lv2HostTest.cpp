// The LV2 library as a host sees it: opened with dlopen and driven only through
// lv2_descriptor and the descriptor's functions. Where the answer is a sound, it is compared
// bit for bit with the VST 2.4 library of the same build given the same values and blocks.
// Usage: zalvo_lv2_tests <Zalvo.lv2 library> <VST 2.4 library> [GoogleTest options]
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "HostFloatState.h"
#include "HostileValues.h"
#include "Lv2Host.h"
#include "NoiseSource.h"
#include "PluginHost.h"

// The plug-in draws its noise seeds from rand; this program's rand (exported, so the loaded
// libraries call it) gives the C library's sequence unless a test has scripted its results.
namespace {
// Results waiting to be returned by rand below, front first. Anything left over would become the
// seed of a later instance, so a test that fills this must see it emptied.
std::deque<int> scriptedRand;
}

// Scripted results come first; once the queue is empty, calls fall through to the C library. srand
// is not replaced, so it still sets the sequence that the fallback returns.
extern "C" int rand()
{
    using RandProc = int (*)();
    // RTLD_NEXT looks past this program for the next definition of the name; calling rand by name
    // here would recurse without end. The static keeps the address after the first lookup.
    static const auto libraryRand = reinterpret_cast<RandProc>(dlsym(RTLD_NEXT, "rand"));
    if (scriptedRand.empty())
        return libraryRand();
    const int result = scriptedRand.front();
    scriptedRand.pop_front();
    return result;
}

namespace {

// Both are opened by main before the tests run and closed after them, so the tests use them
// without checking for null.
std::unique_ptr<Lv2Library> lv2;
std::unique_ptr<PluginLibrary> vst2;

// In control order: the four bands at their middle, the output level at full.
constexpr float kCentre[kParamCount] = {0.5f, 0.5f, 0.5f, 0.5f, 1.0f};

// Two channels of one length, which the constructor sets; the comparison and frames() rely on it
// and look at the size of left alone.
struct Stereo {
    explicit Stereo(std::size_t frames, float fill = 0.0f) : left(frames, fill), right(frames, fill)
    {
    }
    // Compares bits, not values: 0.0 and -0.0 differ, while two NaNs of the same pattern are
    // equal. Results for odd sample rates can therefore be compared even where they are not
    // numbers.
    bool operator==(const Stereo& other) const
    {
        return left.size() == other.left.size() &&
               std::memcmp(left.data(), other.left.data(), left.size() * sizeof(float)) == 0 &&
               std::memcmp(right.data(), other.right.data(), right.size() * sizeof(float)) == 0;
    }
    std::size_t frames() const { return left.size(); }
    std::vector<float> left;
    std::vector<float> right;
};

// Music-like input: two tones and a little noise, loud enough to reach the clipper.
Stereo testSignal(std::size_t frames, unsigned seed = 7, double level = 1.0)
{
    Stereo signal(frames);
    // A linear congruential generator modulo 2^32, so the same seed gives the same signal on each
    // call.
    std::uint32_t noise = seed;
    for (std::size_t i = 0; i < frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        // Reads the 32 bits as signed and scales them to -1 up to just below 1. Seed 7 first steps
        // to 1025555898, so n is about 0.4776; both sines are 0 at frame 0, which leaves about
        // 0.0478 on the left and -0.0478 on the right.
        const double n = static_cast<double>(static_cast<std::int32_t>(noise)) / 2147483648.0;
        signal.left[i] = static_cast<float>(level * (0.8 * std::sin(0.031 * double(i)) + 0.1 * n));
        signal.right[i] = static_cast<float>(level * (0.9 * std::sin(0.0071 * double(i)) - 0.1 * n));
    }
    return signal;
}

// Returns an instance with freshly drawn seeds, or null after recording a failure, so callers
// assert on the pointer before using it. Passing activate as false leaves the activate call to the
// test.
std::unique_ptr<Lv2Instance> makeLv2(unsigned seed, double rate = 44100.0, bool activate = true)
{
    std::srand(seed);  // the noise seeds: the same for the VST 2.4 instance made with it
    std::string error;
    auto instance = Lv2Instance::create(lv2->descriptor, rate, error);
    // EXPECT rather than ASSERT, as GoogleTest's ASSERT macros return without a value and so
    // cannot stand in a function that returns one.
    EXPECT_TRUE(instance) << error;
    if (instance && activate)
        instance->activate();
    return instance;
}

// The counterpart of makeLv2: given the same seed it restarts rand at the same point, so both
// instances draw the same noise seeds whatever was drawn in between.
std::unique_ptr<PluginInstance> makeVst2(unsigned seed, float rate = 44100.0f)
{
    std::srand(seed);
    std::string error;
    auto instance = PluginInstance::create(vst2->entry("VSTPluginMain"), error);
    EXPECT_TRUE(instance) << error;
    if (instance)
        instance->start(rate, 4097);
    return instance;
}

// The controls of one block: the same values for both interfaces.
using Controls = std::vector<float>;
using ControlPlan = std::function<Controls(int block)>;

// The array is copied into the plan, so the plan stays valid after the caller's array is gone, and
// the block number is ignored.
ControlPlan fixed(const float (&values)[kParamCount])
{
    Controls controls(values, values + kParamCount);
    return [controls](int) { return controls; };
}

// Runs `input` in blocks of the sizes given, over and over, each block handed with its
// controls to `block(controls, inLeft, inRight, outLeft, outRight, frames)`.
template <typename Block>
Stereo runInBlocks(const Stereo& input, const std::vector<int>& blocks, const ControlPlan& plan,
                   Block block)
{
    // Sizes must be positive, as a block of 0 frames would never advance `done`. The last block is
    // cut to what remains: 12000 frames in {1, 7, 512, 4097, 3, 64} take two full rounds (9368
    // frames), then 1, 7 and 512, and a final 2112 in place of 4097.
    Stereo output(input.frames());
    std::size_t done = 0;
    for (int index = 0; done < input.frames(); ++index) {
        const std::size_t frames = std::min<std::size_t>(blocks[index % blocks.size()],
                                                         input.frames() - done);
        // The plan is asked by the running number of the call, not by the position in `blocks`, so
        // controls can go on changing when the sizes start over.
        block(plan(index), &input.left[done], &input.right[done], &output.left[done],
              &output.right[done], frames);
        done += frames;
    }
    return output;
}

// Through LV2: the controls written to their ports before each run, and the latency must be
// 1 after it.
Stereo runLv2(Lv2Instance& instance, const Stereo& input, const std::vector<int>& blocks,
              const ControlPlan& plan)
{
    return runInBlocks(input, blocks, plan,
                       [&](const Controls& controls, const float* inLeft, const float* inRight,
                           float* outLeft, float* outRight, std::size_t frames) {
                           for (int index = 0; index < kParamCount; ++index)
                               instance.controls[index] = controls[index];
                           // Overwritten before each run, so that a 1 left by the previous block
                           // cannot pass for a fresh report.
                           instance.latency = -1.0f;
                           instance.run(inLeft, inRight, outLeft, outRight,
                                        static_cast<std::uint32_t>(frames));
                           EXPECT_EQ(instance.latency, 1.0f);
                       });
}

// Through VST 2.4: setParameter before each processReplacing.
Stereo runVst2(PluginInstance& instance, const Stereo& input, const std::vector<int>& blocks,
               const ControlPlan& plan)
{
    return runInBlocks(input, blocks, plan,
                       [&](const Controls& controls, const float* inLeft, const float* inRight,
                           float* outLeft, float* outRight, std::size_t frames) {
                           for (int index = 0; index < kParamCount; ++index)
                               instance.setParameter(index, controls[index]);
                           // The VST 2.4 call takes arrays of non-const pointers, hence the casts
                           // on the input.
                           float* inputs[2] = {const_cast<float*>(inLeft),
                                               const_cast<float*>(inRight)};
                           float* outputs[2] = {outLeft, outRight};
                           instance.process(inputs, outputs, static_cast<VstInt32>(frames));
                       });
}

// ---------------------------------------------------------------------------------------

TEST(Descriptor, OnePlugInUnderItsFixedUri)
{
    // Saved sessions name the plug-in by this URI: it must never change.
    ASSERT_NE(lv2->entry(0), nullptr);
    EXPECT_STREQ(lv2->entry(0)->URI, "https://kordavelle.com/plugins/zalvo");
    // Asking twice must give the same descriptor, not a new one each time.
    EXPECT_EQ(lv2->entry(0), lv2->entry(0));
    // A host counts up until it gets null, so index 1 has to end the list. The two large values
    // would turn negative if the index were handled as a signed number.
    for (std::uint32_t index : {1u, 2u, 0x80000000u, 0xffffffffu})
        EXPECT_EQ(lv2->entry(index), nullptr) << index;
    // No extension: the controls are the whole state, and hosts keep them by symbol.
    for (const char* uri : {"http://lv2plug.in/ns/ext/state#interface",
                            "http://lv2plug.in/ns/ext/options#interface", "", "nonsense"})
        EXPECT_EQ(lv2->descriptor->extension_data(uri), nullptr) << uri;
}

struct Partition {
    const char* name;
    std::vector<int> blocks;
};

TEST(Processing, EveryPartitionIsTheVst24LibraryInTheSamePieces)
{
    // The mixed sizes put very short and very long blocks next to each other, so state carried
    // from one block to the next is exercised at uneven boundaries.
    const Partition partitions[] = {{"1", {1}},          {"7", {7}},
                                    {"512", {512}},      {"4097", {4097}},
                                    {"mixed", {1, 7, 512, 4097, 3, 64}}};
    const float settings[][kParamCount] = {
        {0.5f, 0.5f, 0.5f, 0.5f, 1.0f},
        {0.9f, 0.2f, 0.75f, 1.0f, 0.8f},
        {0.0f, 1.0f, 0.3f, 0.05f, 0.6f},
    };
    const float rates[] = {44100.0f, 48000.0f, 96000.0f};
    const Stereo input = testSignal(12000, 3, 1.4);
    unsigned seed = 10;
    for (const Partition& partition : partitions)
        for (const auto& setting : settings)
            for (float rate : rates) {
                // The first control differs between the three settings, so it is enough to tell
                // them apart in a failure message.
                SCOPED_TRACE(testing::Message() << "blocks " << partition.name << ", rate " << rate
                                                << ", high " << setting[0]);
                // The seed goes up once per case and is then reused for the reference. Both
                // instances are new in each case, so no filter or noise state carries over between
                // cases.
                auto plugin = makeLv2(++seed, rate);
                auto reference = makeVst2(seed, rate);
                ASSERT_TRUE(plugin && reference);
                EXPECT_TRUE(runLv2(*plugin, input, partition.blocks, fixed(setting)) ==
                            runVst2(*reference, input, partition.blocks, fixed(setting)));
            }
}

TEST(Processing, ControlsTakeEffectAtTheNextRun)
{
    // Gives values from 0 to 1 in tenths: block 0 gets 0, 0.3, 0.6, 0.9, 0.1 and block 1 gets 0.7,
    // 1, 0.2, 0.5, 0.8. As 7 is not a multiple of 11, each control changes at each block, and a
    // value applied one block late would show in the sound.
    const ControlPlan moving = [](int block) {
        Controls controls(kParamCount);
        for (int index = 0; index < kParamCount; ++index)
            controls[index] = static_cast<float>(((block * 7 + index * 3) % 11) / 10.0);
        return controls;
    };
    const Stereo input = testSignal(6000);
    auto plugin = makeLv2(4);
    auto reference = makeVst2(4);
    ASSERT_TRUE(plugin && reference);
    EXPECT_TRUE(runLv2(*plugin, input, {1, 100, 7, 333}, moving) ==
                runVst2(*reference, input, {1, 100, 7, 333}, moving));
}

TEST(Processing, HostileControlValuesAsThroughVst24SetParameter)
{
    const Stereo input = testSignal(768, 5, 2.0);
    unsigned seed = 40;
    for (float value : kHostileValues)
        for (int index = 0; index < kParamCount; ++index) {
            SCOPED_TRACE(testing::Message() << "value " << value << " on control " << index);
            // One control at a time gets the hostile value while the others keep ordinary ones, so
            // a failure points at a single control.
            float setting[kParamCount] = {0.6f, 0.4f, 0.7f, 0.3f, 0.9f};
            setting[index] = value;
            auto plugin = makeLv2(++seed);
            auto reference = makeVst2(seed);
            ASSERT_TRUE(plugin && reference);
            // runLv2 also requires the reported latency: finite, and 1, whatever the values.
            const Stereo out = runLv2(*plugin, input, {256}, fixed(setting));
            EXPECT_TRUE(out == runVst2(*reference, input, {256}, fixed(setting)));
            // Checked apart from the comparison above, which would also pass if both libraries
            // produced the same NaN or infinity.
            for (std::size_t i = 0; i < out.frames(); ++i)
                ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
        }
}

// Any rate a VST 2.4 host can set is taken: the double as the float such a host would pass.
TEST(Instantiate, EveryRateAsTheVst24LibraryTakesIt)
{
    // A rate as the LV2 host passes it, and the float expected to give the same sound through VST
    // 2.4.
    struct Rate {
        double lv2;
        float vst2;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The ends of the range matter most: 1e-300 is too small for a float and becomes 0, 1e300 is
    // too large and becomes infinity, and negative rates and NaN go through as they are.
    const Rate rates[] = {
        {44100.0, 44100.0f},
        {8000.0, 8000.0f},
        {768000.0, 768000.0f},
        {44100.3, 44100.3f},  // rounded to the nearest float
        {1.0, 1.0f},
        {0.0, 0.0f},
        {-48000.0, -48000.0f},
        {1e-300, 0.0f},
        {1e300, inf},
        {-1e300, -inf},
        {std::numeric_limits<double>::infinity(), inf},
        {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()},
    };
    const Stereo input = testSignal(1500);
    unsigned seed = 60;
    for (const Rate& rate : rates) {
        SCOPED_TRACE(testing::Message() << "rate " << rate.lv2);
        auto plugin = makeLv2(++seed, rate.lv2);
        auto reference = makeVst2(seed, rate.vst2);
        ASSERT_TRUE(plugin && reference);
        EXPECT_TRUE(runLv2(*plugin, input, {500}, fixed(kCentre)) ==
                    runVst2(*reference, input, {500}, fixed(kCentre)));
    }
}

// Hosts may hand one buffer to an input and an output, or to both inputs.
TEST(Processing, InPlaceAndAliasedBuffers)
{
    constexpr std::uint32_t kFrames = 2048;
    const float setting[kParamCount] = {0.8f, 0.3f, 0.6f, 0.9f, 0.9f};
    const Stereo input = testSignal(kFrames, 9, 1.2);
    // Each call makes a new reference with the seed that `prepared` uses, so the noise starts at
    // the same place for each buffer arrangement.
    auto expectedOf = [&](const Stereo& in) {
        auto reference = makeVst2(70);
        return runVst2(*reference, in, {kFrames}, fixed(setting));
    };
    // These tests call run directly rather than through runLv2, so the controls have to be set
    // here.
    auto prepared = [&]() {
        auto plugin = makeLv2(70);
        for (int index = 0; index < kParamCount; ++index)
            plugin->controls[index] = setting[index];
        return plugin;
    };
    const Stereo expected = expectedOf(input);
    {
        SCOPED_TRACE("each output on its own input");
        // A copy, as the run overwrites its input and `input` is needed again below.
        Stereo buffers = input;
        prepared()->run(buffers.left.data(), buffers.right.data(), buffers.left.data(),
                        buffers.right.data(), kFrames);
        EXPECT_TRUE(buffers == expected);
    }
    {
        SCOPED_TRACE("each output on the other input");
        Stereo buffers = input;
        // The left output lands in the right input's buffer and the other way round. Both inputs
        // of a frame must be read before either output is written, or the second channel would
        // process the first one's result.
        prepared()->run(buffers.left.data(), buffers.right.data(), buffers.right.data(),
                        buffers.left.data(), kFrames);
        // The channels came out in each other's buffers; swapping them back lines them up with the
        // reference.
        std::swap(buffers.left, buffers.right);
        EXPECT_TRUE(buffers == expected);
    }
    {
        SCOPED_TRACE("one buffer for both inputs");
        Stereo mono = input;
        // The reference gets two separate buffers with equal content, while the plug-in gets one
        // pointer twice; the sound must not depend on that.
        mono.right = mono.left;
        Stereo out(kFrames);
        prepared()->run(mono.left.data(), mono.left.data(), out.left.data(), out.right.data(),
                        kFrames);
        EXPECT_TRUE(out == expectedOf(mono));
    }
}

// Seeds whose noise runs into a state a fresh instance can be given: rand results r give
// the seed 2^32 - r, so the state after `frames` frames must lie above 2^31.
int randResultReaching(std::uint32_t frames, int from, std::uint32_t& reached)
{
    for (int result = from;; ++result) {
        // Unsigned arithmetic wraps: a result of 1000 gives the seed 4294966296.
        std::uint32_t state = 0u - static_cast<std::uint32_t>(result);
        for (std::uint32_t i = 0; i < frames; ++i)
            advanceNoise(state);
        if (state > 0x80000000u) {
            reached = state;
            return result;
        }
    }
}

TEST(Activation, ReadiesAFreshRunWhileTheNoiseRunsOn)
{
    constexpr std::uint32_t kBefore = 3001;
    const float setting[kParamCount] = {0.9f, 0.1f, 0.8f, 1.0f, 1.0f};
    std::uint32_t left = 0, right = 0;
    const int leftResult = randResultReaching(kBefore, 1000, left);
    // The search starts past the left result, so the two channels get different seeds.
    const int rightResult = randResultReaching(kBefore, leftResult + 1, right);
    const Stereo first = testSignal(kBefore, 11, 3.0);
    const Stereo second = testSignal(4000, 12, 1.5);

    // A fresh instance whose noise starts where the used one's has arrived.
    scriptedRand = {static_cast<int>(0u - left), static_cast<int>(0u - right)};
    auto fresh = makeLv2(0);
    // Both results must have been drawn while the instance was made; a leftover would shift the
    // seeds of the next one.
    ASSERT_TRUE(scriptedRand.empty());
    const Stereo expected = runLv2(*fresh, second, {512}, fixed(setting));

    // The second pass is the control: without reactivation the output must differ from the fresh
    // instance's, which shows that the loud first signal leaves a trace that activation has to
    // clear.
    for (bool reactivated : {true, false}) {
        SCOPED_TRACE(reactivated ? "deactivated and activated" : "left running");
        scriptedRand = {leftResult, rightResult};
        auto used = makeLv2(0);
        // The frames run here must number kBefore, 3001 (three blocks of 1000 and one of 1), as
        // the seeds were chosen for that many noise steps.
        runLv2(*used, first, {1000}, fixed(setting));
        if (reactivated) {
            used->deactivate();
            used->activate();
        }
        const Stereo after = runLv2(*used, second, {512}, fixed(setting));
        EXPECT_EQ(after == expected, reactivated);
    }
}

// What a careless host may do; none of it may crash, and the instance goes on working.
struct Mistake {
    const char* name;
    std::function<void(Lv2Instance&, Stereo& in, Stereo& out)> make;
    bool outputUntouched;  // nothing processed: the outputs keep what they held
};

TEST(BadInput, HostMistakes)
{
    constexpr std::uint32_t kFrames = 256;
    auto runWith = [&](Lv2Instance& plugin, Stereo& in, Stereo& out, std::uint32_t nullPort) {
        // Indexed by port number, so this order must match the numbering of the audio ports, from
        // left input to right output.
        float* buffers[] = {in.left.data(), in.right.data(), out.left.data(), out.right.data()};
        for (std::uint32_t port = kPortInLeft; port <= kPortOutRight; ++port)
            plugin.connect(port, port == nullPort ? nullptr : buffers[port]);
        plugin.runConnected(kFrames);
    };
    std::vector<Mistake> mistakes = {
        {"a run of no frames", [](Lv2Instance& p, Stereo& in, Stereo& out) {
             p.run(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 0);
         }, true},
        {"a run before any audio port is connected",
         [](Lv2Instance& p, Stereo&, Stereo&) { p.runConnected(kFrames); }, true},
        {"a run without activation", [](Lv2Instance& p, Stereo& in, Stereo& out) {
             p.deactivate();
             p.run(in.left.data(), in.right.data(), out.left.data(), out.right.data(), kFrames);
         }, false},
        {"activation twice and deactivation twice", [](Lv2Instance& p, Stereo& in, Stereo& out) {
             p.activate();
             p.deactivate();
             p.deactivate();
             p.activate();
             p.run(in.left.data(), in.right.data(), out.left.data(), out.right.data(), kFrames);
         }, false},
        {"ports past the last connected", [](Lv2Instance& p, Stereo& in, Stereo& out) {
             for (std::uint32_t port : {std::uint32_t{kPortCount}, 1000u, 0xffffffffu})
                 p.connect(port, out.left.data());
             p.run(in.left.data(), in.right.data(), out.left.data(), out.right.data(), kFrames);
         }, false},
        {"the latency port unconnected", [](Lv2Instance& p, Stereo& in, Stereo& out) {
             p.connect(kPortLatency, nullptr);
             p.run(in.left.data(), in.right.data(), out.left.data(), out.right.data(), kFrames);
         }, false},
    };
    // Adds one case per audio port, with that port null and the other three connected; a single
    // missing buffer must leave both outputs alone. The port is captured by value, as the loop
    // variable is gone when the case runs.
    for (std::uint32_t port = kPortInLeft; port <= kPortOutRight; ++port)
        mistakes.push_back({kLv2AudioPorts[port].symbol,
                            [=](Lv2Instance& p, Stereo& in, Stereo& out) {
                                runWith(p, in, out, port);
                            },
                            true});
    const Stereo input = testSignal(kFrames);
    for (const Mistake& mistake : mistakes) {
        SCOPED_TRACE(mistake.name);
        auto plugin = makeLv2(80);
        ASSERT_TRUE(plugin);
        Stereo in = input;
        // A fill value far outside the signal's range, so an output that was written to can be
        // told from one left alone.
        Stereo out(kFrames, 12345.0f);
        mistake.make(*plugin, in, out);
        EXPECT_TRUE(in == input);
        // Works both ways: mistakes marked untouched must leave each sample as it was, and the
        // others must have changed something.
        EXPECT_EQ(out == Stereo(kFrames, 12345.0f), mistake.outputUntouched);
        // A run that did nothing may leave the latency at -1, but a value that was written must be
        // 1.
        if (plugin->latency != -1.0f) {
            EXPECT_EQ(plugin->latency, 1.0f);
        }
        // Afterwards the instance works as before.
        plugin->connect(kPortLatency, &plugin->latency);
        plugin->activate();
        plugin->run(in.left.data(), in.right.data(), out.left.data(), out.right.data(), kFrames);
        EXPECT_EQ(plugin->latency, 1.0f);
        for (std::uint32_t i = 0; i < kFrames; ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]));
    }
}

// A control port the host disconnects keeps the value it last held.
TEST(BadInput, AnUnconnectedControlKeepsItsLastValue)
{
    constexpr std::size_t kBlock = 300;
    const float setting[kParamCount] = {0.9f, 0.2f, 0.7f, 0.95f, 0.8f};
    const Stereo input = testSignal(4 * kBlock);
    auto plugin = makeLv2(90);
    auto reference = makeVst2(90);
    ASSERT_TRUE(plugin && reference);
    const Stereo expected = runVst2(*reference, input, {kBlock}, fixed(setting));
    Stereo output(input.frames());
    // The first block hands over the settings, the second begins by disconnecting the control
    // ports, and the last two run with them still disconnected. The reference gets the settings
    // throughout, so the outputs match only if the plug-in holds on to them.
    for (std::size_t done = 0; done < input.frames(); done += kBlock) {
        if (done == kBlock)
            for (int index = 0; index < kParamCount; ++index) {
                plugin->connect(controlPort(index), nullptr);
                // Zeroed so that a plug-in still reading through the old pointer would sound
                // different from the reference.
                plugin->controls[index] = 0.0f;  // no longer read
            }
        else if (done == 0)
            for (int index = 0; index < kParamCount; ++index)
                plugin->controls[index] = setting[index];
        plugin->run(&input.left[done], &input.right[done], &output.left[done],
                    &output.right[done], kBlock);
    }
    EXPECT_TRUE(output == expected);
}

TEST(Instantiate, NoBundlePathOrFeaturesIsNoObstacle)
{
    const LV2_Descriptor* descriptor = lv2->descriptor;
    // Both pointers are null; the instance must still be made, and must be destroyable straight
    // away.
    LV2_Handle handle = descriptor->instantiate(descriptor, 48000.0, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    descriptor->cleanup(handle);  // never activated or run
}

// Every call made in a hostile host's floating-point state: the same bits as in the default
// state, and the host's state exactly as it was after each call.
class HostFloatStates : public ::testing::TestWithParam<HostFloatState> {};

TEST_P(HostFloatStates, TheSameBitsAndTheStateComesBack)
{
    constexpr std::uint32_t kFrames = 512;
    const float setting[kParamCount] = {0.0f, 0.9f, 0.2f, 1.0f, 1.0f};
    // Leaves the host's state before the expectation is evaluated, so GoogleTest's own work does
    // not run in it.
    auto check = [](const char* what, AsHost& host) {
        const std::string change = host.leave();
        EXPECT_TRUE(change.empty()) << what << " left " << change;
    };
    auto reference = makeLv2(95, 48000.0, false);
    ASSERT_TRUE(reference);
    reference->activate();
    // Rewinds rand to where it stood when the reference was made, so the instance made through the
    // raw descriptor below draws the same noise seeds.
    std::srand(95);
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    {
        AsHost host(GetParam());
        descriptor = lv2->entry(0);
        check("lv2_descriptor", host);
    }
    {
        AsHost host(GetParam());
        handle = descriptor->instantiate(descriptor, 48000.0, "/nowhere/", nullptr);
        check("instantiate", host);
    }
    ASSERT_NE(handle, nullptr);
    float controls[kParamCount];
    float latency = 0.0f;
    for (int index = 0; index < kParamCount; ++index) {
        // The value goes into the connected variable and into the reference alike. `controls` must
        // outlive the handle's runs, as the port is given its address, not a copy.
        controls[index] = reference->controls[index] = setting[index];
        AsHost host(GetParam());
        descriptor->connect_port(handle, controlPort(index), &controls[index]);
        check("connect_port", host);
    }
    descriptor->connect_port(handle, kPortLatency, &latency);
    {
        AsHost host(GetParam());
        descriptor->activate(handle);
        check("activate", host);
    }
    // The same two instances go through all eight blocks, so a difference in stored state shows up
    // in later blocks even if the block that caused it sounds right.
    for (int block = 0; block < 8; ++block) {
        // Quiet input at band settings of 0 reaches the subnormal range; loud input the curves.
        const Stereo in = testSignal(kFrames, 13 + block, block % 2 ? 1e-3 : 3.0);
        Stereo out(kFrames), expected(kFrames);
        reference->run(in.left.data(), in.right.data(), expected.left.data(),
                       expected.right.data(), kFrames);
        descriptor->connect_port(handle, kPortInLeft, const_cast<float*>(in.left.data()));
        descriptor->connect_port(handle, kPortInRight, const_cast<float*>(in.right.data()));
        descriptor->connect_port(handle, kPortOutLeft, out.left.data());
        descriptor->connect_port(handle, kPortOutRight, out.right.data());
        {
            AsHost host(GetParam());
            descriptor->run(handle, kFrames);
            check("run", host);
        }
        // The reference ran in the default state, so equal bits mean that the host's rounding and
        // subnormal settings did not reach the sound.
        EXPECT_TRUE(out == expected) << "block " << block;
        EXPECT_EQ(latency, 1.0f);
    }
    {
        AsHost host(GetParam());
        descriptor->deactivate(handle);
        descriptor->cleanup(handle);
        check("deactivate and cleanup", host);
    }
}

// One run of the test per entry of the table, named after the state, so a failure says which one
// broke it.
INSTANTIATE_TEST_SUITE_P(States, HostFloatStates, ::testing::ValuesIn(kHostFloatStates),
                         [](const auto& info) { return testNameOf(info.param); });

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed its own options from argv, so what remains is the program
    // name and the two library paths.
    if (argc != 3) {
        std::fprintf(stderr, "Give the LV2 library and the VST 2.4 library to compare with: "
                             "zalvo_lv2_tests LV2_LIBRARY VST2_LIBRARY.\n");
        return 2;
    }
    std::string error;
    // The second library is tried only once the first has opened, so `error` describes the first
    // failure.
    lv2 = Lv2Library::open(argv[1], error);
    if (lv2)
        vst2 = PluginLibrary::open(argv[2], error);
    if (!lv2 || !vst2) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const int result = RUN_ALL_TESTS();
    // Closed here rather than by the destructors of the globals at exit. The instances belong to
    // the test bodies and are gone by now, so no library is unloaded under a live one.
    vst2.reset();
    lv2.reset();
    return result;
}
