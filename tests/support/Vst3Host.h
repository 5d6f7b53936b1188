// The host side of the VST3 boundary, for the tests: open the module as a host does, make
// instances through its factory, and drive them only through their interfaces, handing over
// host objects (streams, parameter changes) of our own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Vst3Interfaces.h"

// Calls through an interface pointer: call(p, &Methods::slot, args...).
template <typename Methods, typename Slot, typename... Args>
auto call(vst3::Interface<Methods>* object, Slot Methods::*slot, Args... args)
{
    return (object->methods->*slot)(object, args...);
}

template <typename Methods>
std::uint32_t addRef(vst3::Interface<Methods>* object)
{
    return reinterpret_cast<const vst3::UnknownMethods*>(object->methods)->addRef(object);
}

template <typename Methods>
std::uint32_t release(vst3::Interface<Methods>* object)
{
    return reinterpret_cast<const vst3::UnknownMethods*>(object->methods)->release(object);
}

template <typename Methods>
vst3::Result query(vst3::Interface<Methods>* object, const vst3::Uid& iid, void** result)
{
    return reinterpret_cast<const vst3::UnknownMethods*>(object->methods)
        ->queryInterface(object, iid.bytes, result);
}

class Vst3Module {
public:
    // Linux: ModuleEntry(handle) and ModuleExit(), both required; Windows: InitDll() and
    // ExitDll(), both optional.
    using LinuxEntryProc = bool(ZALVO_VST3_CALL*)(void*);
    using EntryProc = bool(ZALVO_VST3_CALL*)();
    using FactoryProc = vst3::Factory*(ZALVO_VST3_CALL*)();

    // Opens the library and enters it; null with one sentence in error otherwise.
    static std::unique_ptr<Vst3Module> open(const std::string& path, std::string& error);
    ~Vst3Module();  // leaves, then unloads
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    // The platform's entry and exit calls, as a host makes them; true when answered so.
    bool enter() const;
    bool leave() const;
    void* symbol(const char* name) const;
    FactoryProc getPluginFactory = nullptr;

private:
    explicit Vst3Module(void* handle) :
        handle(handle)
    {
    }
    void* handle;
    LinuxEntryProc linuxEntry = nullptr;
    EntryProc entry = nullptr;
    EntryProc exit = nullptr;
};

// A stream over bytes in memory, as hosts hand them to getState and setState. A test may
// make it hand out at most `chunk` bytes per read or write, or refuse writes.
class MemoryStream {
public:
    explicit MemoryStream(std::vector<unsigned char> bytes = {}) :
        bytes(std::move(bytes))
    {
    }
    vst3::Stream* stream() { return reinterpret_cast<vst3::Stream*>(&face); }

    std::vector<unsigned char> bytes;
    std::size_t position = 0;
    std::int32_t chunk = 0x7fffffff;
    bool refuseWrites = false;
    int references = 1;

private:
    struct Face {
        const vst3::StreamMethods* methods;
        MemoryStream* owner;
    } face{&kMethods, this};
    static const vst3::StreamMethods kMethods;
    static MemoryStream& of(void* self) { return *static_cast<Face*>(self)->owner; }
};

// The parameter changes of one process call: one queue per parameter, points in order.
class HostParameterChanges {
public:
    HostParameterChanges() = default;
    HostParameterChanges(const HostParameterChanges&) = delete;
    HostParameterChanges& operator=(const HostParameterChanges&) = delete;

    void add(vst3::ParamId id, std::int32_t offset, double value);
    bool empty() const { return queues.empty(); }
    void clear() { queues.clear(); }
    vst3::ParameterChanges* changes() { return reinterpret_cast<vst3::ParameterChanges*>(&face); }

    struct Queue {
        Queue(vst3::ParamId id) :
            id(id)
        {
        }
        vst3::ValueQueue* queue() { return reinterpret_cast<vst3::ValueQueue*>(&face); }
        vst3::ParamId id;
        std::vector<std::pair<std::int32_t, double>> points;
        struct Face {
            const vst3::ValueQueueMethods* methods;
            Queue* owner;
        } face{&kQueueMethods, this};
        Queue(const Queue&) = delete;
        Queue& operator=(const Queue&) = delete;
    };
    std::vector<std::unique_ptr<Queue>> queues;

private:
    struct Face {
        const vst3::ParameterChangesMethods* methods;
        HostParameterChanges* owner;
    } face{&kMethods, this};
    static const vst3::ParameterChangesMethods kMethods;
    static const vst3::ValueQueueMethods kQueueMethods;
};

// One process call's data as a host builds it: one stereo bus in and one out, the sample size
// of Sample, the frames and the parameter changes given. A test may change any field after.
// Not copyable: the data points at the buses it holds.
template <typename Sample>
struct StereoProcess {
    StereoProcess(Sample** inputs, Sample** outputs, std::int32_t frames,
                  vst3::ParameterChanges* changes = nullptr)
    {
        in.numChannels = 2;
        out.numChannels = 2;
        if constexpr (sizeof(Sample) == sizeof(float)) {
            in.channels32 = inputs;
            out.channels32 = outputs;
            data.symbolicSampleSize = vst3::kSample32;
        } else {
            in.channels64 = inputs;
            out.channels64 = outputs;
            data.symbolicSampleSize = vst3::kSample64;
        }
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = changes;
    }
    StereoProcess(const StereoProcess&) = delete;
    StereoProcess& operator=(const StereoProcess&) = delete;

    vst3::AudioBusBuffers in{};
    vst3::AudioBusBuffers out{};
    vst3::ProcessData data{};
};

// One instance as a host holds it: the component as created, the processor and the
// controller queried from it.
class Vst3Plugin {
public:
    static std::unique_ptr<Vst3Plugin> create(Vst3Module& module, std::string& error);
    ~Vst3Plugin();  // stops, terminates and releases every interface
    Vst3Plugin(const Vst3Plugin&) = delete;
    Vst3Plugin& operator=(const Vst3Plugin&) = delete;

    // Stereo buses, setup, activation: the order Ardour uses, ending in processing.
    vst3::Result start(double sampleRate, std::int32_t maxBlock, std::int32_t sampleSize);
    void stop();
    // A new rate or sample size: off, setup, on again.
    vst3::Result restart(double sampleRate, std::int32_t maxBlock, std::int32_t sampleSize);

    // One process call with the changes queued so far (cleared after). frames may be 0.
    template <typename Sample>
    vst3::Result process(Sample** inputs, Sample** outputs, std::int32_t frames);
    void queueChange(vst3::ParamId id, std::int32_t offset, double value)
    {
        pending.add(id, offset, value);
    }

    std::vector<unsigned char> state();
    vst3::Result setState(const std::vector<unsigned char>& bytes);

    // A preset as hosts save one: the component's state, then the controller's.
    struct Preset {
        std::vector<unsigned char> component;
        std::vector<unsigned char> controller;
    };
    Preset savePreset();
    // Loads one as hosts do: the component's setState, the controller's setComponentState
    // with the same bytes, then the controller's setState; the first refusal, else kOk.
    vst3::Result loadPreset(const Preset& preset);

    // The silence flags the last process call left on the output bus (the call starts them
    // all set, as a careless host might), and those the next one gives its input bus.
    std::uint64_t outputSilenceFlags = 0;
    std::uint64_t inputSilenceFlags = 0;

    vst3::Component* component = nullptr;
    vst3::AudioProcessor* processor = nullptr;
    vst3::EditController* controller = nullptr;
    std::int32_t processMode = 0;
    std::int32_t sampleSize = vst3::kSample32;

private:
    Vst3Plugin() = default;
    HostParameterChanges pending;
    vst3::ProcessContext context{};
    bool running = false;
};

std::string utf8Of(const vst3::Utf16* text, std::size_t room = 128);
std::u16string utf16Of(const std::string& text);
