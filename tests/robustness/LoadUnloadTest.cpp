// Hosts scan and reload plug-ins all session long. A thousand rounds of loading the library,
// creating an instance, processing, closing it and unloading the library must not make the
// process grow (the VST 2.4 library, the VST3 module as Ardour's scanner and a session use
// it, the LV2 library as lilv's hosts do, and the CLAP module as a scanner and a host do):
// once the dynamic loader's own bookkeeping has settled (it keeps a few kilobytes of its own
// over the first rounds, reported here), the heap in use and the mappings are the same after
// every round.
#include <dlfcn.h>
#include <malloc.h>

#include <cstdio>

#include "LoadedPlugin.h"
#ifdef ZALVO_VST3_PATH
#include "Vst3Host.h"
#endif
#ifdef ZALVO_LV2_PATH
#include "Lv2Host.h"
#endif
#ifdef ZALVO_CLAP_PATH
#include "ClapAbi.h"
#endif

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

#ifdef ZALVO_VST3_PATH
// The same for the VST3 module: entry, factory, an instance set up and processing, then
// released the way Ardour's scanner does (the component before its processor), the factory
// and the exit last.
bool loadUseAndUnloadVst3()
{
    using namespace vst3;
    void* handle = dlopen(ZALVO_VST3_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
    auto exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<Factory* (*)()>(dlsym(handle, "GetPluginFactory"));
    bool used = false;
    if (entry && exit && getFactory && entry(handle)) {
        Factory* factory = getFactory();
        ClassInfo info{};
        void* object = nullptr;
        if (factory && call(factory, &FactoryMethods::getClassInfo, 0, &info) == kOk &&
            call(factory, &FactoryMethods::createInstance, info.cid, kComponentId.bytes,
                 &object) == kOk) {
            auto* component = static_cast<Component*>(object);
            void* face = nullptr;
            call(component, &ComponentMethods::initialize, nullptr);
            if (query(component, kAudioProcessorId, &face) == kOk) {
                auto* processor = static_cast<AudioProcessor*>(face);
                ProcessSetup setup{0, kSample32, kFrames, 48000.0};
                call(processor, &AudioProcessorMethods::setupProcessing, &setup);
                call(component, &ComponentMethods::setActive, Bool8{1});
                call(processor, &AudioProcessorMethods::setProcessing, Bool8{1});
                static float inL[kFrames], inR[kFrames], outL[kFrames], outR[kFrames];
                for (int i = 0; i < kFrames; ++i)
                    inL[i] = inR[i] = (i % 64 - 32) / 40.0f;
                float* inputs[2] = {inL, inR};
                float* outputs[2] = {outL, outR};
                StereoProcess<float> block(inputs, outputs, kFrames);
                used = call(processor, &AudioProcessorMethods::process, &block.data) == kOk;
                call(processor, &AudioProcessorMethods::setProcessing, Bool8{0});
                call(component, &ComponentMethods::setActive, Bool8{0});
                call(component, &ComponentMethods::terminate);
                release(component);
                release(processor);
            } else {
                release(component);
            }
        }
        if (factory)
            release(factory);
        exit();
    }
    return dlclose(handle) == 0 && used;
}
#endif

#ifdef ZALVO_LV2_PATH
// The same for the LV2 library: the descriptor, an instance connected, activated and run,
// deactivated and cleaned up.
bool loadUseAndUnloadLv2()
{
    void* handle = dlopen(ZALVO_LV2_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    auto entry = reinterpret_cast<const LV2_Descriptor* (*)(std::uint32_t)>(
        dlsym(handle, "lv2_descriptor"));
    const LV2_Descriptor* descriptor = entry ? entry(0) : nullptr;
    static const LV2_Feature* const kNoFeatures[] = {nullptr};
    LV2_Handle instance =
        descriptor ? descriptor->instantiate(descriptor, 48000.0, "/nowhere/", kNoFeatures) : nullptr;
    if (instance) {
        static float inL[kFrames], inR[kFrames], outL[kFrames], outR[kFrames];
        static float controls[kParamCount] = {0.5f, 0.5f, 0.5f, 0.5f, 1.0f};
        static float latency = 0.0f;
        for (int i = 0; i < kFrames; ++i)
            inL[i] = inR[i] = (i % 64 - 32) / 40.0f;
        float* audio[] = {inL, inR, outL, outR};
        for (std::uint32_t port = kPortInLeft; port <= kPortOutRight; ++port)
            descriptor->connect_port(instance, port, audio[port]);
        for (int index = 0; index < kParamCount; ++index)
            descriptor->connect_port(instance, controlPort(index), &controls[index]);
        descriptor->connect_port(instance, kPortLatency, &latency);
        descriptor->activate(instance);
        descriptor->run(instance, kFrames);
        descriptor->deactivate(instance);
        descriptor->cleanup(instance);
    }
    return dlclose(handle) == 0 && instance;
}
#endif

#ifdef ZALVO_CLAP_PATH
// The same for the CLAP module: its entry's init, the factory, an instance activated and
// processing one block with a value event inside it, then destroyed, deinit last.
bool loadUseAndUnloadClap()
{
    using namespace clap;
    void* handle = dlopen(ZALVO_CLAP_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    const auto* entry = static_cast<const PluginEntry*>(dlsym(handle, "clap_entry"));
    bool used = false;
    if (entry && entry->init(ZALVO_CLAP_PATH)) {
        const auto* factory = static_cast<const PluginFactory*>(entry->getFactory(kPluginFactoryId));
        static Host host = {kVersion, nullptr, "load test", "", "", "1",
                            [](const Host*, const char*) -> const void* { return nullptr; },
                            [](const Host*) {}, [](const Host*) {}, [](const Host*) {}};
        const Plugin* plugin =
            factory ? factory->createPlugin(factory, &host, "com.kordavelle.zalvo") : nullptr;
        if (plugin && plugin->init(plugin) && plugin->activate(plugin, 48000.0, 1, kFrames) &&
            plugin->startProcessing(plugin)) {
            static float inL[kFrames], inR[kFrames], outL[kFrames], outR[kFrames];
            for (int i = 0; i < kFrames; ++i)
                inL[i] = inR[i] = (i % 64 - 32) / 40.0f;
            float* inputs[2] = {inL, inR};
            float* outputs[2] = {outL, outR};
            AudioBuffer buffers[2] = {};
            buffers[0].channelCount = buffers[1].channelCount = 2;
            buffers[0].data32 = inputs;
            buffers[1].data32 = outputs;
            static EventParamValue change = {{sizeof change, 100, kCoreEventSpace, kEventParamValue, 0},
                                             2, nullptr, -1, -1, -1, -1, 0.8};
            static const InputEvents events = {
                nullptr, [](const InputEvents*) -> std::uint32_t { return 1; },
                [](const InputEvents*, std::uint32_t) -> const EventHeader* { return &change.header; }};
            static const OutputEvents none = {
                nullptr, [](const OutputEvents*, const EventHeader*) { return false; }};
            Process data{};
            data.framesCount = kFrames;
            data.audioInputs = &buffers[0];
            data.audioOutputs = &buffers[1];
            data.audioInputsCount = data.audioOutputsCount = 1;
            data.inEvents = &events;
            data.outEvents = &none;
            used = plugin->process(plugin, &data) == kProcessContinue;
            plugin->stopProcessing(plugin);
            plugin->deactivate(plugin);
        }
        if (plugin)
            plugin->destroy(plugin);
        entry->deinit();
    }
    return dlclose(handle) == 0 && used;
}
#endif

// Rounds until the loader has settled, then every round must leave the process as it was.
void expectNothingLeftBehind(const char* what, bool (*round)())
{
    SCOPED_TRACE(what);
    footprint();  // first-use allocations of the reading itself come before the measure
    const ProcessFootprint before = footprint();
    ProcessFootprint settled{};
    ProcessFootprint afterFirst{};
    int changedRounds = 0;
    for (int roundNumber = 1; roundNumber <= kRounds; ++roundNumber) {
        ASSERT_TRUE(round()) << "round " << roundNumber << ": " << dlerror();
        const ProcessFootprint now = footprint();
        if (roundNumber == 1)
            afterFirst = now;
        if (roundNumber > kSettlingRounds &&
            (now.heapInUse != settled.heapInUse || now.mappings != settled.mappings ||
             now.mappedBytes != settled.mappedBytes)) {
            ++changedRounds;
            ADD_FAILURE() << "round " << roundNumber << " left heap in use " << now.heapInUse
                          << " and " << now.mappings << " mappings (" << now.mappedBytes
                          << " bytes); after round " << kSettlingRounds << " they were "
                          << settled.heapInUse << ", " << settled.mappings << " ("
                          << settled.mappedBytes << " bytes)";
            if (changedRounds == 5)
                return;
        }
        if (roundNumber == kSettlingRounds)
            settled = now;
    }
    std::printf("load and unload (%s), %d rounds: heap in use %lld before, the loader keeping %+lld "
                "after the first round and %+lld after round %d, then the same after every "
                "round; mappings %lld (%lld bytes) before, %lld (%lld bytes) after every round\n",
                what, kRounds, before.heapInUse, afterFirst.heapInUse - before.heapInUse,
                settled.heapInUse - before.heapInUse, kSettlingRounds, before.mappings,
                before.mappedBytes, settled.mappings, settled.mappedBytes);
}

TEST(LoadAndUnload, AThousandRoundsLeaveNothingBehind)
{
#ifdef ZALVO_SANITIZED
    GTEST_SKIP() << "the sanitizer run time owns the heap and maps memory of its own; the "
                    "plain builds of both widths run this test, and LeakSanitizer checks "
                    "every program here";
#endif
    expectNothingLeftBehind("VST 2.4", loadUseAndUnload);
#ifdef ZALVO_VST3_PATH
    expectNothingLeftBehind("VST3", loadUseAndUnloadVst3);
#endif
#ifdef ZALVO_LV2_PATH
    expectNothingLeftBehind("LV2", loadUseAndUnloadLv2);
#endif
#ifdef ZALVO_CLAP_PATH
    expectNothingLeftBehind("CLAP", loadUseAndUnloadClap);
#endif
}

}  // namespace
