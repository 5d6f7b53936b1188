// One thread processes on both entries while others write parameters, change the sample
// rate, read them back with their display texts and the program name, and save and restore
// the chunk. Run under
// ThreadSanitizer this shows the sharing is race-free; everywhere it checks that no read
// value is torn and the audio stays finite. Hosts serialise their user-interface requests,
// and the chunk block getChunk hands out is the instance's own, so one thread does the
// chunk work.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>

#include "LoadedPlugin.h"

namespace {

constexpr auto kRunTime = std::chrono::seconds(2);
// Every value any thread writes; the defaults (0.5 and 1) are among them.
constexpr float kWritten[] = {0.0f, 0.125f, 0.3f, 0.5f, 0.6f, 0.75f, 1.0f};

bool isWritten(float value)
{
    for (float written : kWritten)
        if (std::memcmp(&written, &value, sizeof value) == 0)
            return true;
    return false;
}

TEST(Threads, AudioControlsTextsAndChunksTogether)
{
    auto instance = startInstance(3);
    ASSERT_TRUE(instance);
    // The display text of each value, taken before the threads start.
    std::set<std::string> displays;
    for (float value : kWritten) {
        instance->setParameter(0, value);
        displays.insert(instance->text(effGetParamDisplay, 0));
    }
    instance->setParameter(0, 0.5f);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, nonFinite{0}, torn{0}, badTexts{0}, chunkRounds{0};

    std::thread audio([&] {
        StereoBlock<float> floatIn(256), floatOut(256);
        StereoBlock<double> doubleIn(256), doubleOut(256);
        for (int i = 0; i < 256; ++i) {
            floatIn.left[i] = floatIn.right[i] = static_cast<float>(std::sin(0.05 * i));
            doubleIn.left[i] = doubleIn.right[i] = 1.5 * std::sin(0.03 * i);
        }
        while (!stop.load()) {
            instance->process(floatIn.channels(), floatOut.channels(), 256);
            instance->process(doubleIn.channels(), doubleOut.channels(), 256);
            for (int i = 0; i < 256; ++i)
                nonFinite += !std::isfinite(floatOut.left[i]) + !std::isfinite(floatOut.right[i]) +
                             !std::isfinite(doubleOut.left[i]) + !std::isfinite(doubleOut.right[i]);
            blocks += 2;
        }
    });
    auto writer = [&](int offset) {
        for (unsigned n = offset; !stop.load(); ++n)
            instance->setParameter(static_cast<VstInt32>(n % 5), kWritten[n % 7]);
    };
    std::thread writerA(writer, 0), writerB(writer, 3);
    std::thread rates([&] {
        constexpr float kRates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f, 192000.0f};
        for (unsigned n = 0; !stop.load(); ++n)
            instance->dispatch(effSetSampleRate, 0, 0, nullptr, kRates[n % 5]);
    });
    std::thread reader([&] {
        while (!stop.load()) {
            for (VstInt32 index = 0; index < 5; ++index) {
                torn += !isWritten(instance->getParameter(index));
                badTexts += displays.count(instance->text(effGetParamDisplay, index)) == 0;
            }
            badTexts += instance->text(effGetProgramName) != "Default";
            badTexts += instance->text(effGetParamName, 4) != "Out";
        }
    });
    std::thread chunks([&] {
        for (unsigned n = 0; !stop.load(); ++n) {
            void* data = nullptr;
            const VstIntPtr size = instance->dispatch(effGetChunk, 0, 0, &data);
            if (size != 20 || !data) {
                ++torn;
                continue;
            }
            unsigned char saved[20];
            std::memcpy(saved, data, sizeof saved);
            for (int index = 0; index < 5; ++index) {
                float value;
                std::memcpy(&value, saved + 4 * index, sizeof value);  // little-endian here
                torn += !isWritten(value);
            }
            float restored[5];
            for (int index = 0; index < 5; ++index)
                restored[index] = kWritten[(n + index) % 7];
            instance->dispatch(effSetChunk, n % 2, sizeof restored, restored);
            ++chunkRounds;
        }
    });

    std::this_thread::sleep_for(kRunTime);
    stop = true;
    for (std::thread* thread : {&audio, &writerA, &writerB, &rates, &reader, &chunks})
        thread->join();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_GT(chunkRounds.load(), 0);
    EXPECT_EQ(nonFinite.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(badTexts.load(), 0);
    std::printf("threads: %ld blocks, %ld chunk round trips in %lld s\n", blocks.load(),
                chunkRounds.load(), static_cast<long long>(kRunTime.count()));
}

}  // namespace
