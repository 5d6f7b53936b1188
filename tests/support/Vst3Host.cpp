/*
 * Drives a VST3 plug-in from the host side, through tables of function pointers whose first
 * argument is the object itself. A module is opened and entered first, a plug-in is then made from
 * its factory, started, fed blocks and stopped. The streams and parameter changes handed to the
 * plug-in are host objects built the same way: a pointer to a method table followed by a pointer
 * to the owning C++ object. The module must outlive its plug-ins, since their code is unloaded
 * with it.
 */
#include "Vst3Host.h"

#include <algorithm>
#include <cstring>

#include "SharedLibrary.h"

using namespace vst3;

std::unique_ptr<Vst3Module> Vst3Module::open(const std::string& path, std::string& error)
{
    std::string reason;
    void* handle = openLibrary(path, reason);
    if (!handle) {
        error = "The module " + path + " cannot be loaded (" + reason + "); build it first.";
        return nullptr;
    }
    std::unique_ptr<Vst3Module> module(new Vst3Module(handle));
    module->getPluginFactory = reinterpret_cast<FactoryProc>(module->symbol("GetPluginFactory"));
#ifdef _WIN32
    module->entry = reinterpret_cast<EntryProc>(module->symbol("InitDll"));
    module->exit = reinterpret_cast<EntryProc>(module->symbol("ExitDll"));
    const bool complete = module->getPluginFactory != nullptr;
#else
    module->linuxEntry = reinterpret_cast<LinuxEntryProc>(module->symbol("ModuleEntry"));
    module->exit = reinterpret_cast<EntryProc>(module->symbol("ModuleExit"));
    const bool complete = module->getPluginFactory && module->linuxEntry && module->exit;
#endif
    if (!complete) {
        error = "The module " + path + " lacks one of its entry points.";
        // The entry call has not been made yet, so the destructor must find no exit call to make;
        // it still closes the library.
        module->exit = nullptr;
        return nullptr;
    }
    if (!module->enter()) {
        error = "The module " + path + " refused its entry call.";
        module->exit = nullptr;
        return nullptr;
    }
    return module;
}

// A null linuxEntry, as on Windows, leads on to the optional entry, and a missing one counts as
// success.
bool Vst3Module::enter() const
{
    if (linuxEntry)
        return linuxEntry(handle);
    return entry ? entry() : true;
}

bool Vst3Module::leave() const { return exit ? exit() : true; }

Vst3Module::~Vst3Module()
{
    // The exit function's code lies in the library, so it has to run before the unloading.
    leave();
    closeLibrary(handle);
}

void* Vst3Module::symbol(const char* name) const { return librarySymbol(handle, name); }

// ---------------------------------------------------------------------------------------

namespace {

// Clears the caller's pointer as well, so a plug-in that ignores the answer finds null and not a
// stale value.
Result ZALVO_VST3_CALL noInterface(void*, const char*, void** object)
{
    if (object)
        *object = nullptr;
    return kNoInterface;
}
// Serves as both addRef and release where the host owns the object: a plug-in's release cannot
// destroy it, and the count it sees stays 1.
std::uint32_t ZALVO_VST3_CALL fixedCount(void*) { return 1; }

}  // namespace

// Here self is the stream's Face, from which of() reaches the MemoryStream. References are counted
// but reaching zero frees nothing, because the caller owns the stream.
const StreamMethods MemoryStream::kMethods = {
    {
        [](void* self, const char* iid, void** object) ZALVO_VST3_CALL -> Result {
            if (sameUid(iid, kStreamId) || sameUid(iid, kUnknownId)) {
                *object = self;
                ++of(self).references;
                return kOk;
            }
            return noInterface(self, iid, object);
        },
        [](void* self) ZALVO_VST3_CALL -> std::uint32_t { return ++of(self).references; },
        [](void* self) ZALVO_VST3_CALL -> std::uint32_t { return --of(self).references; },
    },
    [](void* self, void* buffer, std::int32_t size, std::int32_t* done) ZALVO_VST3_CALL -> Result {
        MemoryStream& s = of(self);
        // Checked before the cast to size_t, which would turn -1 into a huge length.
        if (size < 0)
            return kInvalidArgument;
        // A seek may leave the position past the end; the subtraction would then wrap, so nothing
        // is left to read. With 10 bytes, position 8 and a size of 4, left and count are 2. A
        // further read gives 0 bytes and still kOk, so the end shows only in done.
        const std::size_t left = s.position < s.bytes.size() ? s.bytes.size() - s.position : 0;
        const std::size_t count =
            std::min({left, static_cast<std::size_t>(size), static_cast<std::size_t>(s.chunk)});
        if (count)
            std::memcpy(buffer, s.bytes.data() + s.position, count);
        s.position += count;
        if (done)
            *done = static_cast<std::int32_t>(count);
        return kOk;
    },
    [](void* self, void* buffer, std::int32_t size, std::int32_t* done) ZALVO_VST3_CALL -> Result {
        MemoryStream& s = of(self);
        if (size < 0 || s.refuseWrites)
            return kInternalError;
        const std::size_t count =
            std::min(static_cast<std::size_t>(size), static_cast<std::size_t>(s.chunk));
        // Grows only by what sticks out past the end: 8 bytes with 4 written at position 6 become
        // 10. After a seek beyond the end, the gap is filled with zeros.
        if (s.bytes.size() < s.position + count)
            s.bytes.resize(s.position + count);
        std::memcpy(s.bytes.data() + s.position, buffer, count);
        s.position += count;
        if (done)
            *done = static_cast<std::int32_t>(count);
        return kOk;
    },
    [](void* self, std::int64_t position, std::int32_t mode, std::int64_t* result)
        ZALVO_VST3_CALL -> Result {
            MemoryStream& s = of(self);
            // A mode other than kSeekSet and kSeekCurrent counts from the end: -4 in 10 bytes
            // gives position 6. A target below zero is refused and the position stays as it was.
            const std::int64_t base = mode == kSeekSet ? 0
                : mode == kSeekCurrent                 ? static_cast<std::int64_t>(s.position)
                                                       : static_cast<std::int64_t>(s.bytes.size());
            if (base + position < 0)
                return kInvalidArgument;
            s.position = static_cast<std::size_t>(base + position);
            if (result)
                *result = static_cast<std::int64_t>(s.position);
            return kOk;
        },
    [](void* self, std::int64_t* position) ZALVO_VST3_CALL -> Result {
        if (!position)
            return kInvalidArgument;
        *position = static_cast<std::int64_t>(of(self).position);
        return kOk;
    },
};

// ---------------------------------------------------------------------------------------

void HostParameterChanges::add(ParamId id, std::int32_t offset, double value)
{
    // A parameter has one queue at most, so a second add for the same id extends it. Points keep
    // the order of the calls and are not sorted by offset, so callers add them in ascending order.
    for (auto& queue : queues)
        if (queue->id == id) {
            queue->points.emplace_back(offset, value);
            return;
        }
    // Each queue is allocated on its own because its face points back at it; growing the vector
    // must not move it.
    queues.push_back(std::make_unique<Queue>(id));
    queues.back()->points.emplace_back(offset, value);
}

namespace {
HostParameterChanges& changesOf(void* self)
{
    // Slot 0 of a Face is the method table and slot 1 the owner, so the order of its two fields
    // must stay as it is. queueOf relies on the same layout.
    return *reinterpret_cast<HostParameterChanges*>(static_cast<void**>(self)[1]);
}
HostParameterChanges::Queue& queueOf(void* self)
{
    return *reinterpret_cast<HostParameterChanges::Queue*>(static_cast<void**>(self)[1]);
}
}  // namespace

// The queues handed out are borrowed and last until clear(). The last slot gives null, so a
// plug-in cannot add a queue of its own.
const ParameterChangesMethods HostParameterChanges::kMethods = {
    {noInterface, fixedCount, fixedCount},
    [](void* self) ZALVO_VST3_CALL -> std::int32_t {
        return static_cast<std::int32_t>(changesOf(self).queues.size());
    },
    [](void* self, std::int32_t index) ZALVO_VST3_CALL -> ValueQueue* {
        auto& queues = changesOf(self).queues;
        if (index < 0 || static_cast<std::size_t>(index) >= queues.size())
            return nullptr;
        return queues[static_cast<std::size_t>(index)]->queue();
    },
    [](void*, const ParamId*, std::int32_t*) ZALVO_VST3_CALL -> ValueQueue* { return nullptr; },
};

// Reading a point needs a valid index and both output pointers, otherwise neither is written.
// Adding points is answered with kNotImplemented.
const ValueQueueMethods HostParameterChanges::kQueueMethods = {
    {noInterface, fixedCount, fixedCount},
    [](void* self) ZALVO_VST3_CALL -> ParamId { return queueOf(self).id; },
    [](void* self) ZALVO_VST3_CALL -> std::int32_t {
        return static_cast<std::int32_t>(queueOf(self).points.size());
    },
    [](void* self, std::int32_t index, std::int32_t* offset, ParamValue* value)
        ZALVO_VST3_CALL -> Result {
            auto& points = queueOf(self).points;
            if (index < 0 || static_cast<std::size_t>(index) >= points.size() || !offset || !value)
                return kInvalidArgument;
            *offset = points[static_cast<std::size_t>(index)].first;
            *value = points[static_cast<std::size_t>(index)].second;
            return kOk;
        },
    [](void*, std::int32_t, ParamValue, std::int32_t*)
        ZALVO_VST3_CALL -> Result { return kNotImplemented; },
};

// ---------------------------------------------------------------------------------------

std::unique_ptr<Vst3Plugin> Vst3Plugin::create(Vst3Module& module, std::string& error)
{
    Factory* factory = module.getPluginFactory();
    if (!factory) {
        error = "The module gives no factory.";
        return nullptr;
    }
    ClassInfo info{};
    void* object = nullptr;
    // The && chain matters: createInstance uses the cid that getClassInfo has just filled in.
    // Success also needs a non-null object.
    const bool made = call(factory, &FactoryMethods::getClassInfo, 0, &info) == kOk &&
        call(factory, &FactoryMethods::createInstance, info.cid, kComponentId.bytes, &object) ==
            kOk &&
        object;
    release(factory);
    if (!made) {
        error = "The factory makes no component of its first class.";
        return nullptr;
    }
    // From here the plug-in owns the component's reference, so an early return terminates and
    // releases it through the destructor.
    std::unique_ptr<Vst3Plugin> plugin(new Vst3Plugin);
    plugin->component = static_cast<Component*>(object);
    call(plugin->component, &ComponentMethods::initialize, nullptr);
    void* processor = nullptr;
    void* controller = nullptr;
    if (query(plugin->component, kAudioProcessorId, &processor) != kOk ||
        query(plugin->component, kEditControllerId, &controller) != kOk) {
        error = "The component is not its own processor and controller.";
        return nullptr;
    }
    plugin->processor = static_cast<AudioProcessor*>(processor);
    plugin->controller = static_cast<EditController*>(controller);
    call(plugin->controller, &EditControllerMethods::initialize, nullptr);
    return plugin;
}

Vst3Plugin::~Vst3Plugin()
{
    // Processing has to be off before terminate. Both terminate calls come before the first
    // release, while the references still keep the object alive. The controller is null when
    // create failed at its queries.
    stop();
    if (controller) {
        call(controller, &EditControllerMethods::setComponentHandler, nullptr);
        call(controller, &EditControllerMethods::terminate);
    }
    if (component)
        call(component, &ComponentMethods::terminate);
    // The order Ardour's scanner uses: the component before its other interfaces.
    if (component)
        release(component);
    if (controller)
        release(controller);
    if (processor)
        release(processor);
}

Result Vst3Plugin::start(double sampleRate, std::int32_t maxBlock, std::int32_t size)
{
    // Only a record: process takes its sample size from its template argument, which the caller
    // must match to this one.
    sampleSize = size;
    ProcessSetup setup{processMode, size, maxBlock, sampleRate};
    Result answer = call(processor, &AudioProcessorMethods::setupProcessing, &setup);
    for (std::int32_t dir : {kInput, kOutput})
        call(component, &ComponentMethods::activateBus, std::int32_t{kAudio}, dir, 0, Bool8{1});
    SpeakerArrangement in = kStereo;
    SpeakerArrangement out = kStereo;
    // The arrangements are tried only if the setup was accepted, and the first refusal is what
    // start returns. Activation follows in either case, so running is set and stop will undo it.
    if (answer == kOk)
        answer = call(processor, &AudioProcessorMethods::setBusArrangements, &in, 1, &out, 1);
    call(component, &ComponentMethods::setActive, Bool8{1});
    call(processor, &AudioProcessorMethods::setProcessing, Bool8{1});
    context.state = 0x2EF00;
    // The song position is not reset here, so it runs on across a restart.
    context.sampleRate = sampleRate;
    running = true;
    return answer;
}

void Vst3Plugin::stop()
{
    // Makes a second stop, or one without a start, harmless; otherwise the calls undo start's last
    // two in reverse order.
    if (!running)
        return;
    call(processor, &AudioProcessorMethods::setProcessing, Bool8{0});
    call(component, &ComponentMethods::setActive, Bool8{0});
    running = false;
}

Result Vst3Plugin::restart(double sampleRate, std::int32_t maxBlock, std::int32_t size)
{
    stop();
    return start(sampleRate, maxBlock, size);
}

template <typename Sample>
Result Vst3Plugin::process(Sample** inputs, Sample** outputs, std::int32_t frames)
{
    // The buses and data live on this stack frame, so the plug-in may use them only during the
    // call. With no changes queued it gets an empty list, not null.
    StereoProcess<Sample> call32or64(inputs, outputs, frames, pending.changes());
    ProcessData& data = call32or64.data;
    data.processMode = processMode;
    data.processContext = &context;
    call32or64.in.silenceFlags = inputSilenceFlags;
    call32or64.out.silenceFlags = ~std::uint64_t{0};
    const Result answer = call(processor, &AudioProcessorMethods::process, &data);
    outputSilenceFlags = call32or64.out.silenceFlags;
    // Changes are delivered once, even if the call was refused. The position also advances either
    // way: three calls of 512 frames bring it from 0 to 1536.
    pending.clear();
    context.projectTimeSamples += frames;
    return answer;
}

// The template's body is in this source file, so other files can link only against these two
// instantiations.
template Result Vst3Plugin::process<float>(float**, float**, std::int32_t);
template Result Vst3Plugin::process<double>(double**, double**, std::int32_t);

std::vector<unsigned char> Vst3Plugin::state()
{
    MemoryStream stream;
    // A refusal gives an empty vector, which looks the same as an empty state.
    if (call(component, &ComponentMethods::getState, stream.stream()) != kOk)
        return {};
    return stream.bytes;
}

Result Vst3Plugin::setState(const std::vector<unsigned char>& bytes)
{
    MemoryStream stream(bytes);
    const Result answer = call(component, &ComponentMethods::setState, stream.stream());
    // The component's reads have moved the first stream's position, so the controller gets a fresh
    // one. It is called even after a refusal, and only the component's answer is returned.
    MemoryStream again(bytes);
    call(controller, &EditControllerMethods::setComponentState, again.stream());
    return answer;
}

Vst3Plugin::Preset Vst3Plugin::savePreset()
{
    Preset preset;
    MemoryStream own;
    // A part whose getState is refused stays empty in the preset.
    preset.component = state();
    if (call(controller, &EditControllerMethods::getState, own.stream()) == kOk)
        preset.controller = own.bytes;
    return preset;
}

Result Vst3Plugin::loadPreset(const Preset& preset)
{
    MemoryStream forComponent(preset.component);
    MemoryStream forController(preset.component);
    MemoryStream own(preset.controller);
    // A braced list is evaluated left to right, which fixes the order of the calls. All three are
    // made before an answer is looked at, so a refusal by the first does not hold back the others.
    Result answers[3] = {
        call(component, &ComponentMethods::setState, forComponent.stream()),
        call(controller, &EditControllerMethods::setComponentState, forController.stream()),
        call(controller, &EditControllerMethods::setState, own.stream())};
    for (Result answer : answers)
        if (answer != kOk)
            return answer;
    return kOk;
}

std::string utf8Of(const Utf16* text, std::size_t room)
{
    // Stops at the terminator or after room units, so an unterminated array is not overrun. Each
    // unit from 0x80 up becomes one '?', and a surrogate pair therefore two.
    std::string ascii;
    for (std::size_t i = 0; i < room && text[i]; ++i)
        ascii.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    return ascii;
}

// Widens each char on its own without decoding UTF-8, so the text should be ASCII.
std::u16string utf16Of(const std::string& text) { return std::u16string(text.begin(), text.end()); }
