// Hosts scan and reload plug-ins all session long. A thousand rounds of loading the library,
// creating an instance, processing, closing it and unloading the library must not make the
// process grow: once the dynamic loader's own bookkeeping has settled (it keeps a few
// kilobytes of its own over the first rounds, reported here), the heap in use and the
// mappings are the same after every round.
#include <dlfcn.h>
#include <malloc.h>

#include <cstdio>

#include "LoadedPlugin.h"

namespace {

constexpr int kRounds = 1000;
// The loader's bookkeeping of loaded objects grows over the first few rounds and is then
// reused; glibc 2.36 settles after seven.
constexpr int kSettlingRounds = 20;
constexpr int kFrames = 512;

struct ProcessFootprint {
    long long heapInUse;    // bytes handed out by malloc, small and mapped blocks
    long long mappings;     // lines in /proc/self/maps
    long long mappedBytes;  // their total size
};

ProcessFootprint footprint()
{
    ProcessFootprint result{};
#if __GLIBC_PREREQ(2, 33)
    const struct mallinfo2 info = mallinfo2();
#else
    const struct mallinfo info = mallinfo();
#endif
    result.heapInUse = static_cast<long long>(info.uordblks) + static_cast<long long>(info.hblkhd);
    // A fixed line buffer: the reading itself allocates only the stream, which it frees.
    static char text[4096];
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return result;
    while (std::fgets(text, sizeof text, maps)) {
        unsigned long long start = 0, end = 0;
        if (std::sscanf(text, "%llx-%llx", &start, &end) == 2) {
            ++result.mappings;
            result.mappedBytes += static_cast<long long>(end - start);
        }
    }
    std::fclose(maps);
    return result;
}

VstIntPtr versionOnlyHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// One round as a scanning host does it; false when any step fails.
bool loadUseAndUnload()
{
    void* handle = dlopen(ZALVO_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    auto entry =
        reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(handle, "VSTPluginMain"));
    AEffect* effect = entry ? entry(versionOnlyHost) : nullptr;
    if (effect) {
        static float inL[kFrames], inR[kFrames], outL[kFrames], outR[kFrames];
        for (int i = 0; i < kFrames; ++i)
            inL[i] = inR[i] = (i % 64 - 32) / 40.0f;
        float* inputs[2] = {inL, inR};
        float* outputs[2] = {outL, outR};
        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        effect->dispatcher(effect, effSetBlockSize, 0, kFrames, nullptr, 0.0f);
        effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
        effect->processReplacing(effect, inputs, outputs, kFrames);
        effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    return dlclose(handle) == 0 && effect;
}

TEST(LoadAndUnload, AThousandRoundsLeaveNothingBehind)
{
#ifdef ZALVO_SANITIZED
    GTEST_SKIP() << "the sanitizer run time owns the heap and maps memory of its own; the "
                    "plain builds of both widths run this test, and LeakSanitizer checks "
                    "every program here";
#endif
    footprint();  // first-use allocations of the reading itself come before the measure
    const ProcessFootprint before = footprint();
    ProcessFootprint settled{};
    ProcessFootprint afterFirst{};
    int changedRounds = 0;
    for (int round = 1; round <= kRounds; ++round) {
        ASSERT_TRUE(loadUseAndUnload()) << "round " << round << ": " << dlerror();
        const ProcessFootprint now = footprint();
        if (round == 1)
            afterFirst = now;
        if (round > kSettlingRounds &&
            (now.heapInUse != settled.heapInUse || now.mappings != settled.mappings ||
             now.mappedBytes != settled.mappedBytes)) {
            ++changedRounds;
            ADD_FAILURE() << "round " << round << " left heap in use " << now.heapInUse
                          << " and " << now.mappings << " mappings (" << now.mappedBytes
                          << " bytes); after round " << kSettlingRounds << " they were "
                          << settled.heapInUse << ", " << settled.mappings << " ("
                          << settled.mappedBytes << " bytes)";
            if (changedRounds == 5)
                return;
        }
        if (round == kSettlingRounds)
            settled = now;
    }
    std::printf("load and unload, %d rounds: heap in use %lld before, the loader keeping %+lld "
                "after the first round and %+lld after round %d, then the same after every "
                "round; mappings %lld (%lld bytes) before, %lld (%lld bytes) after every round\n",
                kRounds, before.heapInUse, afterFirst.heapInUse - before.heapInUse,
                settled.heapInUse - before.heapInUse, kSettlingRounds, before.mappings,
                before.mappedBytes, settled.mappings, settled.mappedBytes);
}

}  // namespace
