// Zalvo through the CLAP interface: one instance is the plug-in struct a host holds and the
// owner of one Zalvo. Every value a host sends arrives as an event (inside process, or
// through flush) and reaches the effect exactly as a VST 2.4 host's setParameter delivers
// it, so the same values give the same bits through every interface; get_value reports
// the value the audio plays, kept within the declared range.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ClapAbi.h"
#include "Zalvo.h"

class ZalvoClap {
public:
    // The descriptor every instance points at; the factory hands out the same.
    static const clap::PluginDescriptor kDescriptor;

    // A new instance for `host`, not yet initialised; null when memory runs out.
    static const clap::Plugin* create(const clap::Host* host);

    // The plug-in struct's functions.
    bool init();
    void destroy();
    bool activate(double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    std::int32_t process(const clap::Process* data);
    const void* extension(const char* id);
    void onMainThread();

    // The extensions' functions.
    std::uint32_t portCount(bool isInput);
    bool portInfo(std::uint32_t index, bool isInput, clap::AudioPortInfo* info);
    std::uint32_t paramCount();
    bool paramInfo(std::uint32_t index, clap::ParamInfo* info);
    bool paramValue(clap::Id id, double* value);
    bool valueToText(clap::Id id, double value, char* text, std::uint32_t capacity);
    bool textToValue(clap::Id id, const char* text, double* value);
    void flush(const clap::InputEvents* in, const clap::OutputEvents* out);
    bool save(const clap::OutputStream* stream);
    bool load(const clap::InputStream* stream);
    std::uint32_t latencyFrames();
    std::uint32_t tailFrames();

    // On the C heap, as the other interfaces' instances: no C++ run time, null when memory
    // runs out.
    static void* operator new(std::size_t size) noexcept { return std::malloc(size); }
    static void operator delete(void* memory) noexcept { std::free(memory); }

private:
    explicit ZalvoClap(const clap::Host* host);
    ~ZalvoClap() = default;
    ZalvoClap(const ZalvoClap&) = delete;
    ZalvoClap& operator=(const ZalvoClap&) = delete;

    void apply(std::uint32_t id, double value);

    clap::Plugin face;
    const clap::Host* host;
    const clap::HostParams* hostParams = nullptr;  // taken in init, when the host offers it
    bool active = false;

    Zalvo effect;
    // The bypass as the host last set it, for get_value on the main thread: the effect's own
    // switch belongs to the audio thread.
    std::atomic<bool> bypassSetting{false};
};
