// Fuzz target: the input is a script of host actions played against live instances through
// their AEffect records, exactly as a host would call them. Beside each instance runs a
// shadow on the reference kernel that gets every call too: any crash, sanitizer report,
// non-finite output sample, or output or signal state that differs from the shadow's by one
// bit is a finding, so every input also tests the kernels. The script also drives VST3
// instances through the module's interfaces, which must never crash, give a non-finite
// sample or an unterminated text.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "SignalKernels.h"
#include "Vst3Host.h"
#include "Zalvo.h"
#include "ZalvoVst2.h"
#include "ZalvoTestAccess.h"

// Spends the input bytes on calls to VST2 and VST3 instances and traps at the first broken rule.
// Script owns the VST2 pairs and passes one step in four to its Vst3Script, which keeps a separate
// list of VST3 objects; both draw from one FuzzedDataProvider. Arguments meant for both members of
// a pair are drawn once and then given to each, since a second draw would send the two apart.
// Samples and signal state are compared after each processed block, whereas VST3 objects have no
// shadow and are judged by their answers alone.
vst3::Factory* moduleFactory();

namespace {

// Applies to each script separately: up to four VST2 pairs, which is eight effects, beside up to
// four VST3 objects.
constexpr int kMaxInstances = 4;
constexpr VstInt32 kMaxFrames = 4096;
constexpr VstInt32 kHighestOpcode = 90;
// Large enough for every structure a request may point at (pin, parameter and speaker
// properties, MIDI program names, patch chunk info); the plug-in must not rely on more.
constexpr std::size_t kStructureBytes = 512;

// The record keeps its object as a void pointer, so it goes back to AudioEffect first and is
// narrowed to ZalvoVst2 from there. This holds only for effects that createEffectInstance made.
Zalvo& zalvoOf(AEffect* effect)
{
    return ZalvoTestAccess::effectOf(
        *static_cast<ZalvoVst2*>(static_cast<AudioEffect*>(effect->object)));
}

// The script also chooses which signal kernel an instance runs, so each one meets the input;
// its shadow stays on the reference.
void chooseKernel(AEffect* effect, SignalKernel kernel)
{
    // A kernel that signalKernelRuns turns down is skipped, and the instance stays on the one it
    // had.
    if (signalKernelRuns(kernel))
        ZalvoTestAccess::setKernel(zalvoOf(effect), kernel);
}

// Compares bits, not values: 0.0 and -0.0 count as different, while two NaNs with the same bits
// count as equal.
void requireSameBits(const void* a, const void* b, std::size_t bytes)
{
    if (std::memcmp(a, b, bytes) != 0)
        __builtin_trap();
}

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    // Reports a version and answers 0 to everything else, so the effects have to manage with a
    // host that supports no other request.
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// The text limit a request documents, not counting the NUL; 0 when it returns no text.
std::size_t textLimit(VstInt32 opcode)
{
    switch (opcode) {
    case effGetProgramName:
    case effGetProgramNameIndexed:
        return kVstMaxProgNameLen;
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
        return kVstMaxParamStrLen;
    case effGetEffectName:
        return kVstMaxEffectNameLen;
    case effGetVendorString:
    case effGetProductString:
    case effShellGetNextPlugin:
        return kVstMaxVendorStrLen;
    default:
        return 0;
    }
}

// For these the plug-in reads the pointer as text, so request hands it a terminated string instead
// of a zeroed structure.
bool takesString(VstInt32 opcode)
{
    return opcode == effSetProgramName || opcode == effCanDo || opcode == effString2Parameter;
}

// Requests whose pointer argument is where the plug-in stores a pointer of its own.
bool takesPointerSlot(VstInt32 opcode)
{
    return opcode == effEditGetRect || opcode == effGetSpeakerArrangement;
}

// Gives the special values a fixed share of the draws. Three values in eight take 32 raw bits,
// which also reaches denormals, negative zero and NaNs with unusual payloads.
float anyFloat(FuzzedDataProvider& data)
{
    switch (data.ConsumeIntegralInRange(0, 7)) {
    case 0:
        return NAN;
    case 1:
        return INFINITY;
    case 2:
        return -INFINITY;
    case 3:
        return data.ConsumeFloatingPointInRange(0.0f, 1.0f);
    case 4:
        return -data.ConsumeFloatingPointInRange(0.0f, 1e30f);
    default: {
        const std::uint32_t bits = data.ConsumeIntegral<std::uint32_t>();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    }
}

// Takes a double for both sample sizes; widening a float keeps it finite or non-finite as it was.
void requireFinite(double sample)
{
    if (!std::isfinite(sample))
        __builtin_trap();
}

// What a VST3 controller reports: hosts draw, store and send back only numbers in 0..1.
void requireShowable(double value)
{
    // Written as a negated range so that NaN traps too. Testing for value < 0 or value > 1 would
    // let it through.
    if (!(value >= 0.0 && value <= 1.0))
        __builtin_trap();
}

// The VST3 side: instances from the module's factory, each held as several interface
// references that the script drops in any order.
class Vst3Script {
public:
    explicit Vst3Script(FuzzedDataProvider& data) : data(data) {}
    // Gives back one reference for each face still held, which ends the objects that the script
    // had not dropped completely.
    ~Vst3Script()
    {
        for (Held& held : live)
            for (vst3::Unknown* face : held.faces)
                release(face);
    }
    // A copy would release the same references a second time.
    Vst3Script(const Vst3Script&) = delete;
    Vst3Script& operator=(const Vst3Script&) = delete;

    void step()
    {
        // A list with entries makes the range below valid, and one value in sixteen adds another
        // object.
        if (live.empty() || data.ConsumeIntegralInRange(0, 15) == 0) {
            create();
            return;
        }
        Held& held = live[data.ConsumeIntegralInRange<std::size_t>(0, live.size() - 1)];
        // All three interfaces are fetched before the action is chosen, so each step also tests
        // queries through an arbitrary face.
        vst3::Component* component = as<vst3::Component>(held, vst3::kComponentId);
        vst3::AudioProcessor* processor = as<vst3::AudioProcessor>(held, vst3::kAudioProcessorId);
        vst3::EditController* controller = as<vst3::EditController>(held, vst3::kEditControllerId);
        switch (data.ConsumeIntegralInRange(0, 11)) {
        case 0:
            // This may erase the entry and end the object, so neither held nor the three pointers
            // may be used after it.
            dropOne(held);
            break;
        case 1:
            // Activation and processing are switched with arbitrary flag bytes and without regard
            // to the present state, so processing can be turned on while the component is
            // inactive.
            call(component, &vst3::ComponentMethods::setActive, data.ConsumeIntegral<vst3::Bool8>());
            call(processor, &vst3::AudioProcessorMethods::setProcessing,
                 data.ConsumeIntegral<vst3::Bool8>());
            break;
        case 2: {
            // The mode, the sample size, the largest block and the rate can all be out of range.
            // The answer is ignored, and later process calls do not follow what was set up here.
            vst3::ProcessSetup setup{data.ConsumeIntegralInRange(0, 2),
                                     data.ConsumeIntegralInRange(-1, 2),
                                     data.ConsumeIntegral<std::int32_t>(), anyDouble()};
            call(processor, &vst3::AudioProcessorMethods::setupProcessing, &setup);
            break;
        }
        case 3: {
            // The inputs use up to three entries from the first, the outputs up to two from the
            // second. The largest counts therefore end exactly at the array's end, and the two
            // ranges overlap.
            vst3::SpeakerArrangement arrangements[3] = {anyArrangement(), anyArrangement(),
                                                        anyArrangement()};
            call(processor, &vst3::AudioProcessorMethods::setBusArrangements, arrangements,
                 data.ConsumeIntegralInRange(0, 3), arrangements + 1,
                 data.ConsumeIntegralInRange(0, 2));
            call(component, &vst3::ComponentMethods::activateBus, data.ConsumeIntegralInRange(-1, 2),
                 data.ConsumeIntegralInRange(-1, 2), data.ConsumeIntegralInRange(-1, 2),
                 data.ConsumeIntegral<vst3::Bool8>());
            break;
        }
        case 4:
        case 5:
            process<float>(processor);
            break;
        case 6:
            process<double>(processor);
            break;
        case 7:
            state(component, controller);
            break;
        case 8:
            texts(controller);
            break;
        case 9: {
            const vst3::ParamId id = anyParam();
            // The value can be NaN, infinite or far outside 0..1, and the id can be unknown.
            // Reading the parameter back must still give a number in 0..1.
            call(controller, &vst3::EditControllerMethods::setParamNormalized, id, anyDouble());
            requireShowable(call(controller, &vst3::EditControllerMethods::getParamNormalized, id));
            // The plain value is held to the same 0..1 range as the normalized one, whatever goes
            // in.
            requireShowable(
                call(controller, &vst3::EditControllerMethods::normalizedParamToPlain, id, anyDouble()));
            break;
        }
        case 10: {
            vst3::BusInfo bus;
            vst3::ParameterInfo info;
            call(component, &vst3::ComponentMethods::getBusInfo, data.ConsumeIntegralInRange(-1, 2),
                 data.ConsumeIntegralInRange(-1, 2), data.ConsumeIntegralInRange(-1, 2), &bus);
            // The title is looked at only after kOk, because info is not initialized and a refused
            // index may leave it that way.
            if (call(controller, &vst3::EditControllerMethods::getParameterInfo,
                     data.ConsumeIntegralInRange(-1, 7), &info) == vst3::kOk)
                requireTerminated(info.title);
            break;
        }
        default:
            // Both can come at any time and repeatedly, with a null context for initialize. The
            // object stays in the list, so later steps call it after a terminate.
            call(component, &vst3::ComponentMethods::initialize, nullptr);
            call(controller, &vst3::EditControllerMethods::terminate);
            break;
        }
    }

private:
    // An entry in live has at least one face: create pushes the first one, and dropOne erases the
    // entry along with its last.
    struct Held {
        std::vector<vst3::Unknown*> faces;  // one reference each
    };

    void create()
    {
        if (live.size() >= kMaxInstances)
            return;
        vst3::Factory* factory = moduleFactory();
        const vst3::Uid* kinds[] = {&vst3::kComponentId, &vst3::kAudioProcessorId,
                                    &vst3::kEditControllerId, &vst3::kUnknownId, &vst3::kStreamId};
        // The first interface asked for varies, and kStreamId is among the choices. A refusal adds
        // nothing to the list and is not a finding.
        const vst3::Uid& iid = *kinds[data.ConsumeIntegralInRange(0, 4)];
        vst3::ClassInfo info{};
        // The class id comes from the factory's own first entry, so creation does not depend on an
        // id written here.
        call(factory, &vst3::FactoryMethods::getClassInfo, 0, &info);
        void* object = nullptr;
        if (call(factory, &vst3::FactoryMethods::createInstance, info.cid, iid.bytes, &object) !=
            vst3::kOk)
            return;
        Held held;
        // createInstance hands over one reference, which this first face now stands for.
        held.faces.push_back(static_cast<vst3::Unknown*>(object));
        // Hosts hold the same object through several interfaces; a few more references.
        for (int extra = data.ConsumeIntegralInRange(0, 3); extra > 0; --extra) {
            void* face = nullptr;
            const vst3::Uid* asked[] = {&vst3::kComponentId, &vst3::kAudioProcessorId,
                                        &vst3::kEditControllerId, &vst3::kContextRequirementsId};
            // A successful query brings a reference of its own, so the same interface may appear
            // several times and each entry is released separately. A refusal here just leaves the
            // face out.
            if (query(held.faces.front(), *asked[data.ConsumeIntegralInRange(0, 3)], &face) ==
                vst3::kOk)
                held.faces.push_back(static_cast<vst3::Unknown*>(face));
        }
        live.push_back(std::move(held));
    }

    // Drops one reference; the last one ends the instance.
    void dropOne(Held& held)
    {
        // The list is not empty, so the upper bound cannot wrap.
        const std::size_t which = data.ConsumeIntegralInRange<std::size_t>(0, held.faces.size() - 1);
        release(held.faces[which]);
        held.faces.erase(held.faces.begin() + static_cast<std::ptrdiff_t>(which));
        // The entry is found by its address because held refers into live. Erasing it ends that
        // reference, so the loop stops at once.
        if (held.faces.empty())
            for (std::size_t i = 0; i < live.size(); ++i)
                if (&live[i] == &held) {
                    live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
    }

    // The interface through a fresh query on any held face: the reference goes back at once,
    // the held ones keep the object alive.
    template <typename Interface>
    Interface* as(Held& held, const vst3::Uid& iid)
    {
        void* face = nullptr;
        // Any held face may be asked, so the three interfaces have to be reachable from one
        // another. A refusal traps in the next statement.
        vst3::Unknown* through = held.faces[data.ConsumeIntegralInRange<std::size_t>(0, held.faces.size() - 1)];
        if (query(through, iid, &face) != vst3::kOk || !face)
            __builtin_trap();
        // The returned pointer stays valid only while held keeps a face, so it must not be used
        // once dropOne has run.
        release(static_cast<vst3::Unknown*>(face));
        return static_cast<Interface*>(face);
    }

    double anyDouble()
    {
        // Two values in five come from anyFloat, which brings in NaN and the infinities.
        switch (data.ConsumeIntegralInRange(0, 4)) {
        case 0:
            return data.ConsumeFloatingPointInRange(0.0, 1.0);
        case 1:
            return data.ConsumeFloatingPointInRange(8000.0, 800000.0);
        case 2:
            return data.ConsumeFloatingPoint<double>();
        default:
            return anyFloat(data);
        }
    }

    vst3::ParamId anyParam()
    {
        return data.ConsumeBool() ? data.ConsumeIntegralInRange<vst3::ParamId>(0, 7)
                                  : data.ConsumeIntegral<vst3::ParamId>();
    }

    vst3::SpeakerArrangement anyArrangement()
    {
        // Half of the draws are stereo, so that acceptable arrangements come up often; the rest
        // can be any bit pattern.
        return data.ConsumeBool() ? vst3::kStereo : data.ConsumeIntegral<vst3::SpeakerArrangement>();
    }

    // Reads at most the 128 units of a String128 and traps if none of them is zero.
    static void requireTerminated(const vst3::Utf16* text)
    {
        for (int i = 0; i < 128; ++i)
            if (text[i] == 0)
                return;
        __builtin_trap();
    }

    template <typename Sample>
    void process(vst3::AudioProcessor* processor)
    {
        const std::int32_t capacity = data.ConsumeIntegralInRange<std::int32_t>(0, kMaxFrames);
        std::int32_t frames = capacity;
        // One block in 32 has a negative or zero frame count while the buffers keep their size.
        // The sample check at the end then has no frames to visit.
        if (data.ConsumeIntegralInRange(0, 31) == 0)
            frames = -data.ConsumeIntegralInRange<std::int32_t>(0, kMaxFrames);
        // One element more than the capacity, so that a capacity of 0 still gives real data
        // pointers.
        const std::size_t length = static_cast<std::size_t>(capacity) + 1;
        std::vector<Sample> left(length), right(length), outLeft(length), outRight(length);
        for (std::size_t i = 0; i < length; ++i) {
            // A value is drawn for each frame. Multiplying by 0 silences the finite ones on two
            // frames of three, but NaN and infinity times 0 give NaN, so those can land on any
            // frame.
            left[i] = static_cast<Sample>(anyFloat(data) * (i % 3 == 0));
            right[i] = static_cast<Sample>(std::sin(0.01 * double(i)));
        }
        // The null right channel also becomes the right output when the block runs in place, which
        // is why the check at the end tests for it.
        Sample* inputs[2] = {left.data(), data.ConsumeIntegralInRange(0, 15) ? right.data() : nullptr};
        Sample* separate[2] = {outLeft.data(), outRight.data()};
        const bool inPlace = data.ConsumeBool();
        Sample** outputs = inPlace ? inputs : separate;
        vst3::AudioBusBuffers in{};
        vst3::AudioBusBuffers out{};
        // The input bus may claim 0 to 3 channels although two pointers are there. The output bus
        // keeps its 2.
        in.numChannels = data.ConsumeIntegralInRange(0, 15) ? 2 : data.ConsumeIntegralInRange(0, 3);
        out.numChannels = 2;
        if constexpr (sizeof(Sample) == sizeof(float)) {
            in.channels32 = inputs;
            out.channels32 = outputs;
        } else {
            in.channels64 = inputs;
            out.channels64 = outputs;
        }
        HostParameterChanges changes;
        // Up to twelve points with independent offsets, so they can be out of order, before the
        // block or past its end. With a capacity of 64 the near offsets run from -2 to 66.
        for (int points = data.ConsumeIntegralInRange(0, 12); points > 0; --points)
            changes.add(anyParam(),
                        data.ConsumeBool() ? data.ConsumeIntegralInRange<std::int32_t>(-2, capacity + 2)
                                           : data.ConsumeIntegral<std::int32_t>(),
                        anyDouble());
        vst3::ProcessData process{};
        // Seven values in eight name the size that was really filled in. The rest are arbitrary,
        // except that the opposite valid size is replaced by 9 below.
        process.symbolicSampleSize = data.ConsumeIntegralInRange(0, 7) ? (sizeof(Sample) == 4 ? 0 : 1)
                                                                       : data.ConsumeIntegral<std::int32_t>();
        // A wrong sample size must not make the effect read the other union member.
        if (process.symbolicSampleSize == (sizeof(Sample) == 4 ? 1 : 0))
            process.symbolicSampleSize = 9;
        process.numSamples = frames;
        process.numInputs = data.ConsumeIntegralInRange(0, 15) ? 1 : 0;
        process.numOutputs = 1;
        process.inputs = process.numInputs ? &in : nullptr;
        process.outputs = &out;
        // One block in eight comes without parameter changes at all, as a null pointer.
        process.inputParameterChanges = data.ConsumeIntegralInRange(0, 7) ? changes.changes() : nullptr;
        const vst3::Result answer = call(processor, &vst3::AudioProcessorMethods::process, &process);
        // Refused in place, the buffers still hold the host's own input.
        if (answer == vst3::kOk || !inPlace)
            for (std::int32_t frame = 0; frame < frames; ++frame) {
                // The input may hold NaN and infinity, so this demands that the effect turns them
                // into finite output. Refused blocks with separate buffers are checked as well.
                requireFinite(outputs[0][frame]);
                if (outputs[1])
                    requireFinite(outputs[1][frame]);
            }
    }

    void state(vst3::Component* component, vst3::EditController* controller)
    {
        // This half saves and loads the bytes again through streams. Nothing is compared
        // afterwards; it looks for crashes and sanitizer reports.
        if (data.ConsumeBool()) {
            MemoryStream saved;
            saved.chunk = data.ConsumeIntegralInRange<std::int32_t>(1, 32);
            call(component, &vst3::ComponentMethods::getState, saved.stream());
            MemoryStream back(saved.bytes);
            call(component, &vst3::ComponentMethods::setState, back.stream());
            return;
        }
        // State streams of every length and content, as a damaged project would hold.
        MemoryStream damaged(data.ConsumeBytes<unsigned char>(data.ConsumeIntegralInRange<std::size_t>(0, 40)));
        damaged.chunk = data.ConsumeIntegralInRange<std::int32_t>(1, 64);
        // The same kind of damaged bytes goes to either the component or the controller, since
        // both accept a component state.
        if (data.ConsumeBool())
            call(component, &vst3::ComponentMethods::setState, damaged.stream());
        else
            call(controller, &vst3::EditControllerMethods::setComponentState, damaged.stream());
        // Whatever the load made of the bytes, the six parameters must still read as numbers in
        // 0..1.
        for (vst3::ParamId id = 0; id < 6; ++id)
            requireShowable(call(controller, &vst3::EditControllerMethods::getParamNormalized, id));
    }

    void texts(vst3::EditController* controller)
    {
        const vst3::ParamId id = anyParam();
        vst3::String128 text;
        // The filler is not zero, so if the answer is kOk a terminator can only have come from the
        // plug-in.
        for (vst3::Utf16& unit : text)
            unit = u'#';
        if (call(controller, &vst3::EditControllerMethods::getParamStringByValue, id, anyDouble(),
                 text) == vst3::kOk)
            requireTerminated(text);
        // Any text back: raw units, up to a full String128 without a terminator.
        std::vector<vst3::Utf16> typed(129, 0);
        // At most 128 of the 129 units are filled, so the last one stays zero and ends the text
        // even at full length.
        const std::size_t count = data.ConsumeIntegralInRange<std::size_t>(0, 128);
        // Half of the units are digits or the signs next to them, which makes number-like texts
        // likely; the others can be any unit, zero included.
        for (std::size_t i = 0; i < count; ++i)
            typed[i] = data.ConsumeBool() ? static_cast<vst3::Utf16>(data.ConsumeIntegralInRange('+', '9'))
                                          : data.ConsumeIntegral<vst3::Utf16>();
        double value = 0.0;
        if (call(controller, &vst3::EditControllerMethods::getParamValueByString, id, typed.data(),
                 &value) == vst3::kOk)
            requireFinite(value);
    }

    FuzzedDataProvider& data;
    std::vector<Held> live;
};

class Script {
public:
    explicit Script(FuzzedDataProvider& data) : data(data) {}
    // effClose makes an effect delete itself, so both members of a pair need it and neither may be
    // touched afterwards.
    ~Script()
    {
        for (const Live& instance : live)
            for (AEffect* effect : {instance.effect, instance.shadow})
                effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }

    // The first draw takes a byte on each path, even if create then finds no room, so the loop in
    // the entry point comes to an end.
    void step()
    {
        if (data.ConsumeIntegralInRange(0, 3) == 0) {
            vst3.step();
            return;
        }
        if (live.empty()) {
            create();
            return;
        }
        // A copy, not a reference: close erases the entry from live while the pair is still in
        // use, and create may move the list's storage.
        const Live instance = live[data.ConsumeIntegralInRange<std::size_t>(0, live.size() - 1)];
        switch (data.ConsumeIntegralInRange(0, 9)) {
        case 0:
            create();
            break;
        case 1:
            close(instance);
            break;
        case 2:
            request(instance);
            break;
        case 3: {
            // The index and the value are drawn before the loop. Drawn inside it they would differ
            // between the two effects, and the later comparison would fail without a kernel being
            // at fault.
            const VstInt32 index = parameterIndex();
            const float value = anyFloat(data);
            for (AEffect* effect : {instance.effect, instance.shadow})
                effect->setParameter(effect, index, value);
            break;
        }
        case 4: {
            const VstInt32 index = parameterIndex();
            const float value = instance.effect->getParameter(instance.effect, index);
            const float shadowValue = instance.shadow->getParameter(instance.shadow, index);
            // Even the parameter values must agree to the bit, including after NaN was set or a
            // damaged chunk was loaded.
            requireSameBits(&value, &shadowValue, sizeof value);
            break;
        }
        case 5: {
            // Any float may be the rate, so zero, negative, infinite and NaN rates reach both
            // effects.
            const float rate = anyFloat(data);
            for (AEffect* effect : {instance.effect, instance.shadow})
                effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, rate);
            break;
        }
        case 6:
            process<float>(instance);
            break;
        case 7:
            process<double>(instance);
            break;
        case 8:
            // Each effect loads the chunk it saved itself, so the pair stays comparable only if
            // both saved the same settings.
            for (AEffect* effect : {instance.effect, instance.shadow})
                chunkRoundTrip(effect);
            break;
        default:
            // Changes the fuzzed instance alone, possibly in the middle of its signal, so a switch
            // between kernels must carry the state over to the bit.
            chooseKernel(instance.effect,
                         kSignalKernels[data.ConsumeIntegralInRange<std::size_t>(
                                            0, std::size(kSignalKernels) - 1)]
                             .id);
            break;
        }
    }

private:
    // A fuzzed instance and its shadow on the reference kernel, with the same noise seeds.
    struct Live {
        // Both effects belong to the script until effClose ends them; copies of a Live are just
        // pointers.
        AEffect* effect;
        AEffect* shadow;
    };

    void create()
    {
        if (live.size() >= kMaxInstances)
            return;
        AudioEffect* instance = createEffectInstance(hostCallback);
        AudioEffect* shadow = createEffectInstance(hostCallback);
        if (!instance || !shadow)
            __builtin_trap();
        Live pair{instance->getAeffect(), shadow->getAeffect()};
        // Set once here; the script does not change the shadow's kernel again.
        ZalvoTestAccess::setKernel(zalvoOf(pair.shadow), SignalKernel::reference);
        // The noise goes into the signal, so the two must start from the same state. Otherwise the
        // bit comparison would report the noise instead of a difference between kernels.
        ZalvoTestAccess::copyNoise(zalvoOf(pair.effect), zalvoOf(pair.shadow));
        live.push_back(pair);
    }

    // Ends both effects and then removes their entry. The pair passed in must not be an element of
    // live, because the erase would overwrite it; step passes its own copy.
    void close(const Live& instance)
    {
        for (AEffect* effect : {instance.effect, instance.shadow})
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        // The pointer of the ended effect is only compared here, not followed.
        for (std::size_t i = 0; i < live.size(); ++i)
            if (live[i].effect == instance.effect) {
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
    }

    VstInt32 parameterIndex()
    {
        // Half of the draws stay between -1 and 6, close to the parameters that exist; the others
        // can be any 32-bit index.
        return data.ConsumeBool() ? data.ConsumeIntegralInRange<VstInt32>(-1, 6)
                                  : data.ConsumeIntegral<VstInt32>();
    }

    void request(const Live& instance)
    {
        AEffect* effect = instance.effect;
        VstInt32 opcode = data.ConsumeIntegralInRange<VstInt32>(0, kHighestOpcode);
        // One request in sixteen has an arbitrary opcode, negative ones included.
        if (data.ConsumeIntegralInRange(0, 15) == 0)
            opcode = data.ConsumeIntegral<VstInt32>();
        // Sent like another request, this would free the effects and leave their pointers in live,
        // so it goes through close.
        if (opcode == effClose) {
            close(instance);
            return;
        }
        const VstInt32 index = data.ConsumeBool() ? data.ConsumeIntegralInRange<VstInt32>(-1, 6)
                                                  : data.ConsumeIntegral<VstInt32>();
        const VstIntPtr value = data.ConsumeIntegral<VstIntPtr>();
        const float opt = anyFloat(data);
        // One request in eight passes null, even where the opcode expects a buffer.
        const bool passNull = data.ConsumeIntegralInRange(0, 7) == 0;

        // These need an honest size and a pointer of their own kind. With the random value as the
        // size, effSetChunk would make the effect read past the buffer.
        if (opcode == effGetChunk || opcode == effSetChunk) {
            chunkRequest(instance, opcode, index, passNull);
            return;
        }
        void* ptr = nullptr;
        std::vector<char> buffer;
        void* slot = nullptr;
        if (passNull) {
            ptr = nullptr;
        } else if (const std::size_t limit = textLimit(opcode)) {
            // Exactly the limit plus its NUL, so a longer text runs off the allocation and the
            // sanitizer sees it. The filler lets the check below tell an untouched buffer from an
            // unterminated one.
            buffer.assign(limit + 1, '\x7f');
            ptr = buffer.data();
        } else if (takesString(opcode)) {
            // The drawn text may hold NULs of its own, in which case the plug-in sees a shorter
            // string; the one appended here ends it in any case.
            const std::string text = data.ConsumeRandomLengthString(64);
            buffer.assign(text.begin(), text.end());
            buffer.push_back(0);
            ptr = buffer.data();
        } else if (takesPointerSlot(opcode)) {
            ptr = &slot;
        } else {
            // Other opcodes get zeroed memory that is large enough for the structures they may
            // expect.
            buffer.assign(kStructureBytes, 0);
            ptr = buffer.data();
        }
        // The shadow gets the request too, with a buffer of its own holding the same bytes.
        std::vector<char> shadowBuffer = buffer;
        void* shadowSlot = nullptr;
        void* shadowPtr = shadowBuffer.data();
        // The shadow's pointer must be of the same kind as the first one: null, a slot or a
        // buffer. The effects could otherwise take different paths and drift apart.
        if (!ptr)
            shadowPtr = nullptr;
        else if (ptr == &slot)
            shadowPtr = &shadowSlot;
        effect->dispatcher(effect, opcode, index, value, ptr, opt);
        instance.shadow->dispatcher(instance.shadow, opcode, index, value, shadowPtr, opt);

        // With no NUL in the buffer, all its bytes must still be the filler; one changed byte
        // means an unterminated text was written.
        if (const std::size_t limit = textLimit(opcode);
            limit && ptr && !std::memchr(buffer.data(), 0, limit + 1)) {
            // The plug-in either left the buffer alone or wrote a terminated text.
            for (std::size_t i = 0; i <= limit; ++i)
                if (buffer[i] != '\x7f')
                    __builtin_trap();
        }
    }

    void chunkRequest(const Live& instance, VstInt32 opcode, VstInt32 index, bool passNull)
    {
        if (opcode == effGetChunk) {
            for (AEffect* effect : {instance.effect, instance.shadow}) {
                void* chunk = nullptr;
                // With a null pointer argument, chunk stays null, and readChunk then traps unless
                // the reported size is 0.
                const VstIntPtr size = effect->dispatcher(effect, effGetChunk, index, 0,
                                                          passNull ? nullptr : &chunk, 0.0f);
                readChunk(chunk, size);
            }
            return;
        }
        // Chunks of every length and content, as a damaged session file would hold.
        std::vector<std::uint8_t> bytes =
            data.ConsumeBytes<std::uint8_t>(data.ConsumeIntegralInRange<std::size_t>(0, 64));
        for (AEffect* effect : {instance.effect, instance.shadow}) {
            // Each effect gets a fresh copy, so nothing one of them does to the bytes can reach
            // the other. When null is passed, the size still tells the length of the drawn bytes.
            std::vector<std::uint8_t> copy = bytes;
            effect->dispatcher(effect, effSetChunk, index, static_cast<VstIntPtr>(copy.size()),
                               passNull || copy.empty() ? nullptr : copy.data(), 0.0f);
        }
    }

    // Saves with index 0, the whole bank, and loads with index 1, a single program, so the bytes
    // of one form are also offered as the other.
    void chunkRoundTrip(AEffect* effect)
    {
        void* chunk = nullptr;
        const VstIntPtr size = effect->dispatcher(effect, effGetChunk, 0, 0, &chunk, 0.0f);
        readChunk(chunk, size);
        if (chunk && size > 0) {
            // The chunk lies in the plug-in's own memory, so the load works from a copy that
            // saving or loading cannot change underneath it.
            std::vector<std::uint8_t> copy(static_cast<const std::uint8_t*>(chunk),
                                           static_cast<const std::uint8_t*>(chunk) + size);
            effect->dispatcher(effect, effSetChunk, 1, size, copy.data(), 0.0f);
        }
    }

    // Touches every byte the plug-in says it handed over, so a short block shows up.
    static void readChunk(const void* chunk, VstIntPtr size)
    {
        // A size of 0 is fine with or without a pointer. A negative size, or bytes announced
        // without a pointer, is a finding.
        if (size < 0 || (size > 0 && !chunk))
            __builtin_trap();
        // The sum itself has no use; volatile keeps the reads from being optimized away, so the
        // sanitizer sees them.
        volatile std::uint8_t sum = 0;
        for (VstIntPtr i = 0; i < size; ++i)
            sum = sum + static_cast<const std::uint8_t*>(chunk)[i];
    }

    template <typename Sample>
    void process(const Live& instance)
    {
        VstInt32 frames = data.ConsumeIntegralInRange<VstInt32>(0, kMaxFrames);
        // One block in 32 has a count from 0 down to -4096, which both effects must accept without
        // touching a sample.
        if (data.ConsumeIntegralInRange(0, 31) == 0)
            frames = -data.ConsumeIntegralInRange<VstInt32>(0, kMaxFrames);
        // At least one element, so a negative or zero count still comes with valid pointers and
        // never turns into a huge size.
        const std::size_t length = frames > 0 ? static_cast<std::size_t>(frames) : 1;
        std::vector<Sample> left(length), right(length), outLeft(length), outRight(length);
        fill(left);
        fill(right);
        // Copied before either effect runs, because an in-place run overwrites left and right.
        std::vector<Sample> shadowLeft = left, shadowRight = right;
        std::vector<Sample> shadowOutLeft(length), shadowOutRight(length);
        const bool inPlace = data.ConsumeBool();
        Sample* inputs[2] = {left.data(), right.data()};
        Sample* separate[2] = {outLeft.data(), outRight.data()};
        Sample** outputs = inPlace ? inputs : separate;
        Sample* shadowInputs[2] = {shadowLeft.data(), shadowRight.data()};
        // The shadow writes to separate buffers even when the fuzzed effect runs in place, so the
        // comparison also shows whether overlapping buffers change the result.
        Sample* shadowOutputs[2] = {shadowOutLeft.data(), shadowOutRight.data()};
        AEffect* effect = instance.effect;
        AEffect* shadow = instance.shadow;
        if constexpr (std::is_same_v<Sample, float>) {
            effect->processReplacing(effect, inputs, outputs, frames);
            shadow->processReplacing(shadow, shadowInputs, shadowOutputs, frames);
        } else {
            effect->processDoubleReplacing(effect, inputs, outputs, frames);
            shadow->processDoubleReplacing(shadow, shadowInputs, shadowOutputs, frames);
        }
        for (VstInt32 frame = 0; frame < frames; ++frame) {
            requireFinite(outputs[0][frame]);
            requireFinite(outputs[1][frame]);
        }
        // A negative count would become a huge byte count in the cast.
        if (frames > 0) {
            const std::size_t bytes = static_cast<std::size_t>(frames) * sizeof(Sample);
            requireSameBits(outputs[0], shadowOutputs[0], bytes);
            requireSameBits(outputs[1], shadowOutputs[1], bytes);
        }
        // The signal state is compared after each block, the empty ones included, so a difference
        // shows up even before it reaches a sample.
        if (!ZalvoTestAccess::firstDifference(zalvoOf(effect), zalvoOf(shadow)).empty())
            __builtin_trap();
    }

    // A block's worth of samples from few input bytes: raw bits repeated, a constant, or a
    // sine of any amplitude, with the special values mixed in.
    template <typename Sample>
    void fill(std::vector<Sample>& samples)
    {
        // Mode 0 repeats raw bits, 1 holds a constant and 2 is a sine; 3 is a sine with one sample
        // replaced by an anyFloat value.
        const int mode = data.ConsumeIntegralInRange(0, 3);
        if (mode == 0) {
            // Asks for between one and sixteen samples' worth of bytes, which are then repeated
            // over the block.
            std::vector<std::uint8_t> raw = data.ConsumeBytes<std::uint8_t>(
                data.ConsumeIntegralInRange<std::size_t>(sizeof(Sample), 16 * sizeof(Sample)));
            // The script may run out of bytes; what is missing reads as zero.
            raw.resize(std::max<std::size_t>(sizeof(Sample),
                                             ((raw.size() + sizeof(Sample) - 1) / sizeof(Sample)) *
                                                 sizeof(Sample)));
            // The resize above leaves whole samples and at least one, so the modulo is valid. For
            // doubles, 13 bytes become 16 and give a count of 2; 0 bytes become 8 and give 1.
            const std::size_t count = raw.size() / sizeof(Sample);
            for (std::size_t i = 0; i < samples.size(); ++i)
                std::memcpy(&samples[i], raw.data() + (i % count) * sizeof(Sample), sizeof(Sample));
            return;
        }
        // Only the constant can be NaN, infinite or huge; a sine's amplitude stays within -64 to
        // 64.
        const double amplitude = mode == 1 ? anyFloat(data)
                                           : data.ConsumeFloatingPointInRange(-64.0, 64.0);
        // The phase step in radians per sample goes from 0, where the sine is silent, to just
        // beyond pi, half the sample rate.
        const double step = data.ConsumeFloatingPointInRange(0.0, 3.2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<Sample>(mode == 1 ? amplitude
                                                       : amplitude * std::sin(step * double(i)));
        if (mode == 3 && !samples.empty())
            samples[data.ConsumeIntegralInRange<std::size_t>(0, samples.size() - 1)] =
                static_cast<Sample>(anyFloat(data));
    }

    // Must stay ahead of vst3: members are initialized in the order they are declared, and vst3
    // takes this reference.
    FuzzedDataProvider& data;
    std::vector<Live> live;
    // Destroyed after the destructor body has closed the VST2 pairs, so its objects are released
    // last.
    Vst3Script vst3{data};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    // Going out of scope ends the remaining instances, so nothing of one input stays alive for the
    // next.
    Script script(data);
    while (data.remaining_bytes() > 0)
        script.step();
    return 0;
}
