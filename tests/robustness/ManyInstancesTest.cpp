// A thousand instances created, used and closed in mixed order: each keeps its own state,
// so its output is what a single fresh instance gives for the same calls. Leaks show in the
// AddressSanitizer run, whose LeakSanitizer checks this program at exit.
#include <cmath>
#include <random>

#include "LoadedPlugin.h"

namespace {

// Drives a shuffled mix of creations, blocks and closes over a pool of live plug-in instances and
// records each one's output. An instance's number fixes its seed, sample rate, controls, sample
// types and input, so the calls can be repeated exactly later. When an instance has run its blocks
// it is closed, a fresh one replays the same calls alone, and the two recordings are compared.
constexpr int kInstanceCount = 1000;
constexpr int kMostAlive = 48;
constexpr int kBlocksEach = 3;
constexpr int kBlockFrames = 64;

// Everything an instance is given follows from its number: seed, rate, controls, input.
struct Calls {
    int number;

    float sampleRate() const
    {
        constexpr float kRates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f, 192000.0f};
        return kRates[number % 5];
    }
    // Steps of 0.1 from 0.0 to 1.0: number 3, index 2 gives 27 % 11 = 5, so 0.5.
    float control(VstInt32 index) const { return float((number * 7 + index * 3) % 11) / 10.0f; }
    bool onFloats(int block) const { return (number + block) % 2 == 0; }
    double sample(int block, int frame, int channel) const
    {
        // The frame count runs on across blocks, so the sine has no jump where one block ends and
        // the next begins.
        const double phase = 0.01 * (number + 1) * (block * kBlockFrames + frame) + channel;
        return (channel ? -0.4 : 0.4) + 0.55 * std::sin(phase);
    }
};

std::unique_ptr<PluginInstance> begin(const Calls& calls)
{
    // The C library's random state is shared by the whole process; reseeding right before each
    // creation makes the seed independent of how many instances came before. glibc treats seed 0
    // as 1, so the + 1 keeps the first two numbers apart.
    auto instance = startInstance(static_cast<unsigned>(calls.number + 1), calls.sampleRate());
    if (instance)
        for (VstInt32 index = 0; index < 5; ++index)
            instance->setParameter(index, calls.control(index));
    return instance;
}

template <typename Sample>
void runBlock(PluginInstance& instance, const Calls& calls, int block, std::vector<double>& output)
{
    StereoBlock<Sample> in(kBlockFrames), out(kBlockFrames);
    for (int frame = 0; frame < kBlockFrames; ++frame) {
        in.left[frame] = static_cast<Sample>(calls.sample(block, frame, 0));
        in.right[frame] = static_cast<Sample>(calls.sample(block, frame, 1));
    }
    instance.process(in.channels(), out.channels(), kBlockFrames);
    for (int frame = 0; frame < kBlockFrames; ++frame) {
        // Widening float to double is exact, so one vector type serves both sample types without
        // hiding a difference.
        output.push_back(out.left[frame]);
        output.push_back(out.right[frame]);
    }
}

void runBlock(PluginInstance& instance, const Calls& calls, int block, std::vector<double>& output)
{
    if (calls.onFloats(block))
        runBlock<float>(instance, calls, block, output);
    else
        runBlock<double>(instance, calls, block, output);
}

struct Alive {
    Calls calls;
    std::unique_ptr<PluginInstance> instance;
    int blocksDone = 0;
    std::vector<double> output;
};

TEST(ManyInstances, EachKeepsItsOwnStateInMixedOrder)
{
    std::mt19937 random(5);
    std::vector<Alive> alive;
    int created = 0;
    int closed = 0;
    int mismatched = 0;
    while (closed < kInstanceCount) {
        const int choice = std::uniform_int_distribution<int>(0, 2)(random);
        // With the pool full or all instances created, a 0 falls through and works on a live
        // instance instead.
        if ((choice == 0 || alive.empty()) && created < kInstanceCount &&
            static_cast<int>(alive.size()) < kMostAlive) {
            Alive next{Calls{created++}, nullptr, 0, {}};
            next.instance = begin(next.calls);
            ASSERT_TRUE(next.instance);
            alive.push_back(std::move(next));
            continue;
        }
        if (alive.empty())
            continue;
        const std::size_t pick =
            std::uniform_int_distribution<std::size_t>(0, alive.size() - 1)(random);
        Alive& chosen = alive[pick];
        // An instance is picked three times for its blocks; the fourth pick closes it.
        if (chosen.blocksDone < kBlocksEach) {
            runBlock(*chosen.instance, chosen.calls, chosen.blocksDone++, chosen.output);
            continue;
        }
        // Closed after its calls: a fresh instance given the same calls must agree bit for bit.
        chosen.instance->close();
        auto single = begin(chosen.calls);
        ASSERT_TRUE(single);
        std::vector<double> expected;
        for (int block = 0; block < kBlocksEach; ++block)
            runBlock(*single, chosen.calls, block, expected);
        // Must come before the erase, which ends the element that chosen refers to. A NaN in
        // either recording counts as a mismatch, since NaN never equals itself.
        mismatched += expected != chosen.output;
        alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(pick));
        ++closed;
    }
    EXPECT_EQ(created, kInstanceCount);
    EXPECT_EQ(mismatched, 0);
}

}  // namespace
