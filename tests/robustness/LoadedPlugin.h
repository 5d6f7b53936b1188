// The plug-in library of this build, loaded once per test program, and a stereo block of
// either sample type with the channel pointer arrays a host passes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PluginHost.h"

// Set in the sanitizer builds, whose run time owns the heap and the allocation functions
// and maps memory of its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZALVO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZALVO_SANITIZED 1
#endif
#endif

// The library is named by the build (ZALVO_PLUGIN_PATH, set in CMakeLists.txt).
inline PluginLibrary& loadedPlugin()
{
    static std::unique_ptr<PluginLibrary> library = [] {
        std::string error;
        std::unique_ptr<PluginLibrary> opened = PluginLibrary::open(ZALVO_PLUGIN_PATH, error);
        if (!opened) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        return opened;
    }();
    return *library;
}

// The noise seeds come from the C library's rand, which the plug-in shares with us: the
// same seed gives instances with the same noise, so their outputs compare bit for bit.
inline std::unique_ptr<PluginInstance> startInstance(unsigned seed, float sampleRate = 44100.0f,
                                                     VstInt32 blockSize = 4096)
{
    std::srand(seed);
    std::string error;
    std::unique_ptr<PluginInstance> instance =
        PluginInstance::create(loadedPlugin().entry("VSTPluginMain"), error);
    if (!instance) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    instance->start(sampleRate, blockSize);
    return instance;
}

template <typename Sample>
struct StereoBlock {
    explicit StereoBlock(std::size_t frames) : left(frames), right(frames) {}
    Sample** channels()
    {
        pointers[0] = left.data();
        pointers[1] = right.data();
        return pointers;
    }
    VstInt32 frames() const { return static_cast<VstInt32>(left.size()); }

    std::vector<Sample> left;
    std::vector<Sample> right;
    Sample* pointers[2] = {};
};
