// The host side of the CLAP boundary, for the tests: open the module as a host does (its
// clap_entry, init with the file's path, the plug-in factory), make instances through the
// factory and drive them only through the plug-in struct and its extensions, handing over
// host objects (the host struct, event lists, streams) of our own. The structs are the
// layer's own, from sdk/clap/ClapAbi.h, so their layout is pinned once for both sides.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ClapAbi.h"

class ClapModule {
public:
    // Loads the file, finds clap_entry, calls init with the path and takes the plug-in
    // factory; null with one sentence in error otherwise.
    static std::unique_ptr<ClapModule> open(const std::string& path, std::string& error);
    ~ClapModule();  // deinit, then unload
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    void* symbol(const char* name) const;
    const clap::PluginEntry* entry = nullptr;
    const clap::PluginFactory* factory = nullptr;
    std::string path;

private:
    explicit ClapModule(void* handle) : handle(handle) {}
    void* handle;
};

// The parameter events of one call: value events by default, any header a test likes.
class HostEvents {
public:
    HostEvents();
    HostEvents(const HostEvents&) = delete;
    HostEvents& operator=(const HostEvents&) = delete;

    void add(clap::Id id, std::uint32_t time, double value,
             std::uint16_t type = clap::kEventParamValue,
             std::uint16_t space = clap::kCoreEventSpace,
             std::uint32_t size = sizeof(clap::EventParamValue));
    void clear() { events.clear(); }
    bool empty() const { return events.empty(); }
    const clap::InputEvents* list() const { return &face; }

    std::vector<clap::EventParamValue> events;
    bool nullEntries = false;  // get answers null for every event

private:
    clap::InputEvents face;
};

// Where the plug-in may push events; it should push none.
struct HostOutputEvents {
    HostOutputEvents();
    const clap::OutputEvents* list() const { return &face; }
    int pushed = 0;
    clap::OutputEvents face;
};

// Streams over bytes in memory, as hosts hand them to save and load. A test may make them
// move at most `chunk` bytes per call, fail (-1) once `failAfter` bytes have moved, or (for
// reading) answer 0 instead of -1.
class ReadStream {
public:
    explicit ReadStream(std::vector<unsigned char> bytes);
    const clap::InputStream* stream() const { return &face; }
    std::vector<unsigned char> bytes;
    std::size_t position = 0;
    std::uint64_t chunk = ~std::uint64_t{0};
    std::size_t failAfter = ~std::size_t{0};
    std::int64_t failure = -1;
    int calls = 0;

private:
    clap::InputStream face;
};

class WriteStream {
public:
    WriteStream();
    const clap::OutputStream* stream() const { return &face; }
    std::vector<unsigned char> bytes;
    std::uint64_t chunk = ~std::uint64_t{0};
    std::size_t failAfter = ~std::size_t{0};
    std::int64_t failure = -1;

private:
    clap::OutputStream face;
};

// The host struct a plug-in gets: it offers the host side of the parameters only (to count
// rescans) and records every extension asked for.
class HostSide {
public:
    HostSide();
    HostSide(const HostSide&) = delete;
    HostSide& operator=(const HostSide&) = delete;
    const clap::Host* host() const { return &face; }

    clap::Host face;
    std::vector<std::string> asked;
    int rescans = 0;
    std::uint32_t lastRescanFlags = 0;
    int otherRequests = 0;
};

// One instance as a host holds it: made, initialised, its extensions taken.
class ClapPlugin {
public:
    static std::unique_ptr<ClapPlugin> create(const ClapModule& module, std::string& error);
    ~ClapPlugin();  // stops, deactivates and destroys
    ClapPlugin(const ClapPlugin&) = delete;
    ClapPlugin& operator=(const ClapPlugin&) = delete;

    // activate and start_processing, as a host starts a track; false when refused.
    bool start(double sampleRate, std::uint32_t minFrames = 1, std::uint32_t maxFrames = 4096);
    void stop();  // stop_processing and deactivate, when started
    bool restart(double sampleRate, std::uint32_t maxFrames = 4096);

    // One process call with the events queued so far (cleared after); frames may be 0.
    template <typename Sample>
    std::int32_t process(Sample** inputs, Sample** outputs, std::uint32_t frames);
    // The raw call with a process struct of the test's own, the queued events in it.
    std::int32_t process(clap::Process& data);
    void queueChange(clap::Id id, std::uint32_t time, double value) { pending.add(id, time, value); }
    HostEvents& queued() { return pending; }
    void flush();  // the queued events through params.flush

    double value(clap::Id id) const;  // params.get_value; NaN when refused
    std::string text(clap::Id id, double value, std::uint32_t capacity = 256) const;
    bool parse(clap::Id id, const std::string& text, double& value) const;

    std::vector<unsigned char> state() const;  // empty when save fails
    bool setState(const std::vector<unsigned char>& bytes) const;

    const clap::Plugin* plugin = nullptr;
    const clap::PluginAudioPorts* ports = nullptr;
    const clap::PluginParams* params = nullptr;
    const clap::PluginState* stateExtension = nullptr;
    const clap::PluginLatency* latency = nullptr;
    const clap::PluginTail* tail = nullptr;
    HostSide side;
    HostOutputEvents output;
    bool active = false;
    bool processing = false;

private:
    ClapPlugin() = default;
    HostEvents pending;
    std::int64_t steadyTime = 0;
};
