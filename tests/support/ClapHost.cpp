/*
 * Plays the host's side of CLAP for the tests: it loads a module, asks its factory for an instance
 * and drives that instance through activation, audio, parameters and saved state. The interface
 * structs handed across carry a pointer back to the C++ object that owns them, and captureless
 * lambdas use it to reach that object's data. Events gathered in the pending list go out with the
 * next process or flush call and are then dropped. A module has to outlive its instances, since
 * its destructor shuts the entry down and closes the library.
 */
#include "ClapHost.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "SharedLibrary.h"

using namespace clap;

std::unique_ptr<ClapModule> ClapModule::open(const std::string& path, std::string& error)
{
    std::string reason;
    void* handle = openLibrary(path, reason);
    if (!handle) {
        error = "The module " + path + " cannot be loaded (" + reason + "); build it first.";
        return nullptr;
    }
    // From here the module owns the handle, so every early return below closes the library through
    // the destructor.
    std::unique_ptr<ClapModule> module(new ClapModule(handle));
    module->path = path;
    module->entry = static_cast<const PluginEntry*>(module->symbol("clap_entry"));
    if (!module->entry) {
        error = "The module " + path + " has no clap_entry.";
        return nullptr;
    }
    // The version is checked first, so init is not called on an entry whose layout may differ.
    if (!compatible(module->entry->clapVersion) || !module->entry->init(path.c_str())) {
        error = "The module " + path + " is of another CLAP version or refused its init.";
        // Cleared so that the destructor does not call deinit for an init that was refused or
        // never made.
        module->entry = nullptr;
        return nullptr;
    }
    module->factory =
        static_cast<const PluginFactory*>(module->entry->getFactory(kPluginFactoryId));
    if (!module->factory) {
        error = "The module " + path + " gives no plug-in factory.";
        return nullptr;
    }
    return module;
}

ClapModule::~ClapModule()
{
    // Has to come before the library is closed, because deinit is code inside it.
    if (entry)
        entry->deinit();
    closeLibrary(handle);
}

void* ClapModule::symbol(const char* name) const { return librarySymbol(handle, name); }

// ---------------------------------------------------------------------------------------

HostEvents::HostEvents()
{
    face.ctx = this;
    face.size = [](const InputEvents* list) -> std::uint32_t {
        return static_cast<std::uint32_t>(static_cast<HostEvents*>(list->ctx)->events.size());
    };
    face.get = [](const InputEvents* list, std::uint32_t index) -> const EventHeader* {
        auto* self = static_cast<HostEvents*>(list->ctx);
        // With nullEntries set, size still reports the events but each lookup gives null.
        // Otherwise the pointer leads into the vector and holds only until the list is next
        // changed.
        if (self->nullEntries || index >= self->events.size())
            return nullptr;
        return &self->events[index].header;
    };
}

void HostEvents::add(Id id, std::uint32_t time, double value, std::uint16_t type,
                     std::uint16_t space, std::uint32_t size)
{
    // Size, space and type are stored as given, so a header can disagree with the event behind it;
    // the stored element is a whole EventParamValue either way.
    EventParamValue event{};
    event.header.size = size;
    event.header.time = time;
    event.header.spaceId = space;
    event.header.type = type;
    event.paramId = id;
    event.noteId = -1;
    // In CLAP, -1 in the note, port, channel and key fields is a wildcard: the value applies to
    // the parameter as a whole.
    event.portIndex = event.channel = event.key = -1;
    event.value = value;
    events.push_back(event);
}

HostOutputEvents::HostOutputEvents()
{
    face.ctx = this;
    // Each event is accepted and counted, but its content is not kept.
    face.tryPush = [](const OutputEvents* list, const EventHeader*) {
        ++static_cast<HostOutputEvents*>(list->ctx)->pushed;
        return true;
    };
}

ReadStream::ReadStream(std::vector<unsigned char> given) : bytes(std::move(given))
{
    face.ctx = this;
    face.read = [](const InputStream* stream, void* buffer, std::uint64_t size) -> std::int64_t {
        auto* self = static_cast<ReadStream*>(stream->ctx);
        ++self->calls;
        // Reads are cut to the chunk size, the bytes left and the failure point. With 26 bytes,
        // chunk 10 and failAfter 15, large requests yield 10, then 5, then the failure code. When
        // the data runs out first, the count is 0, which marks the end of the stream.
        if (self->position >= self->failAfter)
            return self->failure;
        std::uint64_t count = size < self->chunk ? size : self->chunk;
        const std::size_t left = self->bytes.size() - self->position;
        if (count > left)
            count = left;
        if (self->position + count > self->failAfter)
            count = self->failAfter - self->position;
        // An empty vector may give a null data pointer, which memcpy must not receive even for
        // zero bytes.
        if (count > 0)
            std::memcpy(buffer, self->bytes.data() + self->position, count);
        self->position += count;
        return static_cast<std::int64_t>(count);
    };
}

WriteStream::WriteStream()
{
    face.ctx = this;
    face.write = [](const OutputStream* stream, const void* buffer,
                    std::uint64_t size) -> std::int64_t {
        auto* self = static_cast<WriteStream*>(stream->ctx);
        // Accepts short writes in the same way: with chunk 8 and failAfter 20, a writer sending 26
        // bytes gets 8, 8 and 4 accepted, and its next call fails.
        if (self->bytes.size() >= self->failAfter)
            return self->failure;
        std::uint64_t count = size < self->chunk ? size : self->chunk;
        if (self->bytes.size() + count > self->failAfter)
            count = self->failAfter - self->bytes.size();
        const auto* from = static_cast<const unsigned char*>(buffer);
        self->bytes.insert(self->bytes.end(), from, from + count);
        return static_cast<std::int64_t>(count);
    };
}

HostSide::HostSide()
{
    // Static because getExtension gives out its address. All hosts share the table, and each
    // callback finds its own through hostData.
    static const HostParams kParams = {
        [](const Host* host, std::uint32_t flags) {
            auto* self = static_cast<HostSide*>(host->hostData);
            ++self->rescans;
            self->lastRescanFlags = flags;
        },
        [](const Host* host, Id, std::uint32_t) {
            ++static_cast<HostSide*>(host->hostData)->otherRequests;
        },
        [](const Host* host) { ++static_cast<HostSide*>(host->hostData)->otherRequests; },
    };
    face = Host{};
    face.clapVersion = kVersion;
    face.hostData = this;
    face.name = "zalvo test host";
    face.vendor = "kordavelle";
    face.url = "";
    face.version = "1.0.0";
    face.getExtension = [](const Host* host, const char* id) -> const void* {
        auto* self = static_cast<HostSide*>(host->hostData);
        // Every request is recorded, even unsupported ones; a null id gets a placeholder because a
        // string cannot be built from null.
        self->asked.push_back(id ? id : "<null>");
        return id && std::strcmp(id, kParamsId) == 0 ? &kParams : nullptr;
    };
    face.requestRestart = face.requestProcess = face.requestCallback = [](const Host* host) {
        ++static_cast<HostSide*>(host->hostData)->otherRequests;
    };
}

// ---------------------------------------------------------------------------------------

std::unique_ptr<ClapPlugin> ClapPlugin::create(const ClapModule& module, std::string& error)
{
    std::unique_ptr<ClapPlugin> instance(new ClapPlugin);
    const PluginDescriptor* descriptor = module.factory->getPluginDescriptor(module.factory, 0);
    if (!descriptor || !descriptor->id) {
        error = "The module " + module.path + " describes no plug-in.";
        return nullptr;
    }
    // The plug-in receives a pointer into this heap object, so it stays valid when the unique_ptr
    // is moved, and the destructor destroys the plug-in before the host side goes.
    instance->plugin =
        module.factory->createPlugin(module.factory, instance->side.host(), descriptor->id);
    if (!instance->plugin) {
        error = "The module " + module.path + " made no instance of " + descriptor->id + ".";
        return nullptr;
    }
    if (!instance->plugin->init(instance->plugin)) {
        error = "The instance of " + module.path + " refused its init.";
        return nullptr;
    }
    // CLAP allows extension queries only after init has succeeded.
    const Plugin* p = instance->plugin;
    instance->ports = static_cast<const PluginAudioPorts*>(p->getExtension(p, kAudioPortsId));
    instance->params = static_cast<const PluginParams*>(p->getExtension(p, kParamsId));
    instance->stateExtension = static_cast<const PluginState*>(p->getExtension(p, kStateId));
    instance->latency = static_cast<const PluginLatency*>(p->getExtension(p, kLatencyId));
    instance->tail = static_cast<const PluginTail*>(p->getExtension(p, kTailId));
    // The tail extension is left out of this check, so it may be null in a finished instance.
    if (!instance->ports || !instance->params || !instance->stateExtension ||
        !instance->latency) {
        error = "The instance of " + module.path + " lacks one of its extensions.";
        return nullptr;
    }
    return instance;
}

ClapPlugin::~ClapPlugin()
{
    if (!plugin)
        return;
    stop();
    plugin->destroy(plugin);
}

bool ClapPlugin::start(double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames)
{
    // If startProcessing refuses, active stays set and a later stop still deactivates the plug-in.
    active = plugin->activate(plugin, sampleRate, minFrames, maxFrames);
    if (active)
        processing = plugin->startProcessing(plugin);
    return active && processing;
}

void ClapPlugin::stop()
{
    // Undoes start in reverse order. The flags skip steps that were not reached and make a second
    // call do nothing.
    if (processing)
        plugin->stopProcessing(plugin);
    if (active)
        plugin->deactivate(plugin);
    processing = active = false;
}

bool ClapPlugin::restart(double sampleRate, std::uint32_t maxFrames)
{
    stop();
    return start(sampleRate, 1, maxFrames);
}

template <typename Sample>
std::int32_t ClapPlugin::process(Sample** inputs, Sample** outputs, std::uint32_t frames)
{
    AudioBuffer in{};
    AudioBuffer out{};
    in.channelCount = out.channelCount = 2;
    // Only the pointer matching the sample type is set; the other stays null from the zero
    // initialisation.
    if constexpr (sizeof(Sample) == sizeof(float)) {
        in.data32 = inputs;
        out.data32 = outputs;
    } else {
        in.data64 = inputs;
        out.data64 = outputs;
    }
    out.constantMask = ~std::uint64_t{0};  // the plug-in must clear what it does not mean
    Process data{};
    data.steadyTime = steadyTime;
    data.framesCount = frames;
    data.audioInputs = &in;
    data.audioOutputs = &out;
    data.audioInputsCount = data.audioOutputsCount = 1;
    // The block keeps the old count as its start, and the next one begins that many frames later.
    // A restart does not set the count back.
    steadyTime += frames;
    return process(data);
}

// The template body is only in this file, so other files link against these two instantiations.
template std::int32_t ClapPlugin::process<float>(float**, float**, std::uint32_t);
template std::int32_t ClapPlugin::process<double>(double**, double**, std::uint32_t);

std::int32_t ClapPlugin::process(Process& data)
{
    data.inEvents = pending.list();
    data.outEvents = output.list();
    const std::int32_t status = plugin->process(plugin, &data);
    // Cleared so that each event is delivered once and not again with the next block.
    pending.clear();
    return status;
}

void ClapPlugin::flush()
{
    params->flush(plugin, pending.list(), output.list());
    pending.clear();
}

double ClapPlugin::value(Id id) const
{
    double value = 0.0;
    // A refused query becomes NaN, which compares unequal to everything, so an equality check on
    // it fails.
    return params->getValue(plugin, id, &value) ? value
                                                : std::numeric_limits<double>::quiet_NaN();
}

std::string ClapPlugin::text(Id id, double value, std::uint32_t capacity) const
{
    // The 16 extra characters are a guard zone. For capacity 8 the terminator must lie in the
    // first 8 bytes, and bytes 8 to 23 must still be '#'. A capacity of 0 that is not refused
    // reads as not terminated.
    std::vector<char> text(capacity + 16, '#');
    if (!params->valueToText(plugin, id, value, text.data(), capacity))
        return "<refused>";
    if (std::memchr(text.data(), 0, capacity) == nullptr)
        return "<not terminated>";
    for (std::size_t i = capacity; i < text.size(); ++i)
        if (text[i] != '#')
            return "<written past the capacity>";
    return text.data();
}

bool ClapPlugin::parse(Id id, const std::string& text, double& value) const
{
    return params->textToValue(plugin, id, text.c_str(), &value);
}

std::vector<unsigned char> ClapPlugin::state() const
{
    WriteStream stream;
    // A refused save gives an empty vector, dropping whatever was written before the refusal.
    if (!stateExtension->save(plugin, stream.stream()))
        return {};
    return stream.bytes;
}

bool ClapPlugin::setState(const std::vector<unsigned char>& bytes) const
{
    // The stream works on its own copy of the bytes and lives only for this call.
    ReadStream stream(bytes);
    return stateExtension->load(plugin, stream.stream());
}
