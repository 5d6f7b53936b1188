// Fuzz target for the CLAP surface: the input is a script of host actions played against
// live instances through the plug-in struct and its extensions, exactly as a host would
// call them, in any order and with any arguments (the host's own mistakes included). Any
// crash, sanitizer report, non-finite output sample, value reported outside 0..1, text
// written past its room or unterminated, or push into the output events is a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "ClapHost.h"

// Turns the input bytes into calls on up to three live plug-ins and traps as soon as an answer
// breaks a rule. The entry point wraps the bytes in a FuzzedDataProvider and steps a ClapScript
// until they run out. A step creates a plug-in, destroys one, or plays one action on one and then
// reads back its parameter values. Choices and arguments come from the same provider, so adding or
// moving a draw changes what the rest of an input means. The script's destructor ends whatever is
// still live.
const clap::PluginFactory* clapPluginFactory();

namespace {

using namespace clap;

constexpr int kMaxInstances = 3;
constexpr std::uint32_t kMaxFrames = 4096;
// Ids 0 to 5 are expected to exist: requireValuesInRange traps if getValue refuses one of them.
constexpr Id kParamTotal = 6;

// A finding: said in one line, then the trap that libFuzzer reports.
void require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "finding: %s\n", what);
    __builtin_trap();
}

// Holds both pointers without freeing them. ClapScript::destroy does that, the plug-in first and
// its host side second.
struct Instance {
    HostSide* side;  // lives as long as the plug-in
    const Plugin* plugin;
};

class ClapScript {
public:
    explicit ClapScript(FuzzedDataProvider& data) : data(data) {}
    // Works from the back, so erasing an entry moves no other. The plug-ins end in whatever state
    // the last step left them in.
    ~ClapScript()
    {
        while (!live.empty())
            destroy(live.size() - 1);
    }
    // A copy would hold the same pointers and destroy the same plug-ins a second time.
    ClapScript(const ClapScript&) = delete;
    ClapScript& operator=(const ClapScript&) = delete;

    // Plays one action. Each path through here draws at least one byte while any are left, and
    // that is what ends the loop in the entry point.
    void step()
    {
        // The empty check comes first, so live.size() - 1 below cannot wrap. With something live,
        // one value in sixteen creates another.
        if (live.empty() || data.ConsumeIntegralInRange(0, 15) == 0) {
            create();
            return;
        }
        const std::size_t which = data.ConsumeIntegralInRange<std::size_t>(0, live.size() - 1);
        const Plugin* p = live[which].plugin;
        switch (data.ConsumeIntegralInRange(0, 11)) {
        case 0:
            destroy(which);
            // Returns instead of breaking, because the value check after the switch would call
            // into a plug-in that is gone.
            return;
        case 1:
            // The rate can be NaN, negative or infinite, and the smallest block can exceed the
            // largest. The answer is ignored, so the script goes on with a plug-in that refused.
            p->activate(p, anyDouble(), data.ConsumeIntegral<std::uint32_t>(),
                        data.ConsumeIntegral<std::uint32_t>());
            break;
        case 2:
            // The script keeps no record of what is active or processing, so these calls also come
            // in orders CLAP forbids, such as startProcessing before activate.
            switch (data.ConsumeIntegralInRange(0, 3)) {
            case 0:
                p->deactivate(p);
                break;
            case 1:
                p->startProcessing(p);
                break;
            case 2:
                p->stopProcessing(p);
                break;
            default:
                p->reset(p);
                break;
            }
            break;
        case 3:
        case 4:
            process<float>(p);
            break;
        case 5:
            process<double>(p);
            break;
        case 6:
            state(p);
            break;
        case 7:
            texts(p);
            break;
        case 8: {
            HostEvents events;
            // A flush has no block length, so 16 takes its place: the near event times run from 0
            // to 18.
            addEvents(events, 16);
            HostOutputEvents output;
            params(p)->flush(p, data.ConsumeBool() ? events.list() : nullptr, output.list());
            require(output.pushed == 0, "an event pushed in flush");
            break;
        }
        case 9: {
            ParamInfo info;
            // The filler byte is not zero, so a name or module that the plug-in leaves unwritten
            // has no terminator and is caught below.
            std::memset(&info, 0x5a, sizeof info);
            // Indices 6 and 7 lie past the last expected parameter. A refusal is accepted; only an
            // answer of true is held to the checks.
            if (params(p)->getInfo(p, data.ConsumeIntegralInRange<std::uint32_t>(0, 7), &info))
                require(std::memchr(info.name, 0, sizeof info.name) &&
                            std::memchr(info.module, 0, sizeof info.module) &&
                            info.minValue <= info.defaultValue && info.defaultValue <= info.maxValue,
                        "a parameter info unterminated or out of order");
            AudioPortInfo port;
            ports(p)->get(p, data.ConsumeIntegralInRange<std::uint32_t>(0, 2), data.ConsumeBool(),
                          &port);
            break;
        }
        case 10:
            p->getExtension(p, data.ConsumeBool() ? kParamsId : "clap.gui");
            p->onMainThread(p);
            break;
        default:
            break;
        }
        requireValuesInRange(p);
    }

private:
    // Asks the plug-in anew for each use. The callers use the pointer without a null check, so the
    // extension has to be there in whatever state the plug-in is.
    const PluginParams* params(const Plugin* p)
    {
        return static_cast<const PluginParams*>(p->getExtension(p, kParamsId));
    }
    const PluginAudioPorts* ports(const Plugin* p)
    {
        return static_cast<const PluginAudioPorts*>(p->getExtension(p, kAudioPortsId));
    }
    const PluginState* stateOf(const Plugin* p)
    {
        return static_cast<const PluginState*>(p->getExtension(p, kStateId));
    }

    void create()
    {
        if (live.size() >= kMaxInstances)
            return;
        const PluginFactory* factory = clapPluginFactory();
        // The plug-in gets a pointer to its host side at creation, so that side is made first. If
        // the factory returns null, nothing else owns it and it is deleted here.
        auto* side = new HostSide;
        // One value in sixteen asks for the shorter id. A null answer is accepted for either id.
        const char* id = data.ConsumeIntegralInRange(0, 15) ? "com.kordavelle.zalvo" : "zalvo";
        const Plugin* plugin = factory->createPlugin(factory, side->host(), id);
        if (!plugin) {
            delete side;
            return;
        }
        // The result of init is ignored, so the plug-in joins the list and gets further calls even
        // if it reported failure.
        plugin->init(plugin);
        live.push_back({side, plugin});
    }

    // As a host that got the order wrong would: possibly while active or processing.
    void destroy(std::size_t which)
    {
        const Plugin* p = live[which].plugin;
        // The plug-in goes first because it may still call its host while it is being destroyed.
        p->destroy(p);
        delete live[which].side;
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(which));
    }

    double anyDouble()
    {
        // Mixes ordinary normalized values and sample rates with the whole finite range, NaN and
        // both infinities. The last case gives -1.0 to 1.5 in steps of 0.5, so it meets 0 and 1
        // exactly and also falls on either side of them.
        switch (data.ConsumeIntegralInRange(0, 5)) {
        case 0:
            return data.ConsumeFloatingPointInRange(0.0, 1.0);
        case 1:
            return data.ConsumeFloatingPointInRange(8000.0, 800000.0);
        case 2:
            return data.ConsumeFloatingPoint<double>();
        case 3:
            return std::nan("");
        case 4:
            return data.ConsumeBool() ? INFINITY : -INFINITY;
        default:
            return data.ConsumeIntegralInRange(-2, 3) * 0.5;
        }
    }

    Id anyParam()
    {
        // Half of the draws stay near the real ids, 0 to 5, with 6 and 7 just beyond them; the
        // other half can be any id.
        return data.ConsumeBool() ? data.ConsumeIntegralInRange<Id>(0, 7) : data.ConsumeIntegral<Id>();
    }

    // Adds up to twelve events. Their times are drawn independently, so they need not be sorted
    // and can lie past the end of the block.
    void addEvents(HostEvents& events, std::uint32_t frames)
    {
        for (int count = data.ConsumeIntegralInRange(0, 12); count > 0; --count) {
            // Seven events in eight have the matching type, space and size. The others draw all
            // three, so the declared size may be 0 or disagree with the type.
            const bool plain = data.ConsumeIntegralInRange(0, 7) != 0;
            events.add(anyParam(),
                       data.ConsumeBool() ? data.ConsumeIntegralInRange<std::uint32_t>(0, frames + 2)
                                          : data.ConsumeIntegral<std::uint32_t>(),
                       anyDouble(), plain ? kEventParamValue : data.ConsumeIntegral<std::uint16_t>(),
                       plain ? kCoreEventSpace : data.ConsumeIntegral<std::uint16_t>(),
                       plain ? sizeof(EventParamValue)
                             : data.ConsumeIntegralInRange<std::uint32_t>(0, 64));
        }
        events.nullEntries = data.ConsumeIntegralInRange(0, 31) == 0;
    }

    template <typename Sample>
    void process(const Plugin* p)
    {
        const std::uint32_t frames = data.ConsumeIntegralInRange<std::uint32_t>(0, kMaxFrames);
        // The extra element keeps the vectors non-empty for a block of 0 frames, so their data
        // pointers still point at real memory.
        const std::size_t length = frames + 1;
        std::vector<Sample> left(length), right(length), outLeft(length), outRight(length);
        for (std::size_t i = 0; i < length; ++i) {
            // Only the left channel takes drawn values, on frames 0, 3, 6 and so on, which keeps a
            // long block from using up the script. NaN and infinity can be among them.
            left[i] = static_cast<Sample>(i % 3 == 0 ? anyDouble() : 0.0);
            right[i] = static_cast<Sample>(std::sin(0.01 * double(i)));
        }
        // One block in sixteen has a null right channel. In place the outputs are this same array,
        // so the right output is then null too.
        Sample* inputs[2] = {left.data(), data.ConsumeIntegralInRange(0, 15) ? right.data() : nullptr};
        Sample* separate[2] = {outLeft.data(), outRight.data()};
        const bool inPlace = data.ConsumeBool();
        Sample** outputs = inPlace ? inputs : separate;
        AudioBuffer buffers[2] = {};
        // Mostly stereo, otherwise a claim of 0 to 3 channels. The pointer arrays hold two
        // entries, so a plug-in must not follow a claim of 3.
        buffers[0].channelCount = data.ConsumeIntegralInRange(0, 15) ? 2 : data.ConsumeIntegralInRange(0, 3);
        buffers[1].channelCount = data.ConsumeIntegralInRange(0, 15) ? 2 : data.ConsumeIntegralInRange(0, 3);
        for (AudioBuffer& buffer : buffers) {
            Sample** channels = &buffer == &buffers[0] ? inputs : outputs;
            if constexpr (sizeof(Sample) == sizeof(float))
                buffer.data32 = channels;
            else
                buffer.data64 = channels;
        }
        // Now and then a mixed pair: the input in the other sample size.
        using Other = std::conditional_t<sizeof(Sample) == sizeof(float), double, float>;
        std::vector<Other> otherLeft(length), otherRight(length);
        Other* other[2] = {otherLeft.data(), otherRight.data()};
        if (data.ConsumeIntegralInRange(0, 15) == 0) {
            // Both pointers are cleared first, so that just one sample size is set on the input.
            buffers[0].data32 = nullptr;
            buffers[0].data64 = nullptr;
            if constexpr (sizeof(Other) == sizeof(float))
                buffers[0].data32 = other;
            else
                buffers[0].data64 = other;
        }
        HostEvents events;
        addEvents(events, frames);
        HostOutputEvents output;
        Process process{};
        process.steadyTime = data.ConsumeIntegral<std::int64_t>();
        // With frames at 100, a drawn count of 60 stays, 5000 is cut to 100 below, and 0x80000000
        // goes through as it is.
        process.framesCount = data.ConsumeIntegralInRange(0, 31) ? frames : data.ConsumeIntegral<std::uint32_t>();
        process.audioInputsCount = data.ConsumeIntegralInRange(0, 15) ? 1 : 0;
        process.audioOutputsCount = data.ConsumeIntegralInRange(0, 15) ? 1 : 0;
        process.audioInputs = process.audioInputsCount ? &buffers[0] : nullptr;
        process.audioOutputs = process.audioOutputsCount ? &buffers[1] : nullptr;
        process.inEvents = data.ConsumeIntegralInRange(0, 15) ? events.list() : nullptr;
        process.outEvents = output.list();
        // A count beyond the buffers would be the host reading past its own memory.
        if (process.framesCount > frames && process.framesCount <= 0x7fffffffu)
            process.framesCount = frames;
        const std::int32_t status = p->process(p, &process);
        require(status == kProcessContinue || status == kProcessError, "another process status");
        require(output.pushed == 0, "an event pushed in process");
        // The frames the plug-in was given; refused in place, the buffers hold the input.
        const std::uint32_t given = process.framesCount < frames ? process.framesCount : frames;
        if (status == kProcessContinue || !inPlace)
            for (std::uint32_t frame = 0; frame < given; ++frame) {
                require(std::isfinite(outputs[0][frame]), "a non-finite left sample");
                // Null here means the in-place case with the right channel left out above.
                if (outputs[1])
                    require(std::isfinite(outputs[1][frame]), "a non-finite right sample");
            }
    }

    void state(const Plugin* p)
    {
        const PluginState* state = stateOf(p);
        if (data.ConsumeBool()) {
            WriteStream saved;
            saved.chunk = data.ConsumeIntegralInRange<std::uint64_t>(1, 32);
            // The limit lies on both sides of the 26 bytes of a full state. The size is checked
            // only if save reports success, but load is given whatever bytes there are.
            saved.failAfter = data.ConsumeIntegralInRange<std::size_t>(0, 30);
            if (state->save(p, saved.stream()))
                require(saved.bytes.size() == 26, "a saved state not of 26 bytes");
            ReadStream back(saved.bytes);
            back.chunk = data.ConsumeIntegralInRange<std::uint64_t>(1, 32);
            state->load(p, back.stream());
            return;
        }
        // States of every length and content, as a damaged project would hold.
        ReadStream damaged(data.ConsumeBytes<unsigned char>(data.ConsumeIntegralInRange<std::size_t>(0, 40)));
        damaged.chunk = data.ConsumeIntegralInRange<std::uint64_t>(1, 64);
        damaged.failAfter = data.ConsumeIntegralInRange<std::size_t>(0, 41);
        damaged.failure = data.ConsumeIntegralInRange<std::int64_t>(-2, 100);
        state->load(p, damaged.stream());
    }

    void texts(const Plugin* p)
    {
        const Id id = anyParam();
        const std::uint32_t capacity = data.ConsumeIntegralInRange<std::uint32_t>(0, 40);
        // Eight marker characters follow the room the plug-in is told about. With a capacity of 5,
        // elements 5 to 12 must still be '#' afterwards.
        std::vector<char> text(capacity + 8, '#');
        if (params(p)->valueToText(p, id, anyDouble(), text.data(), capacity)) {
            require(capacity > 0 && std::memchr(text.data(), 0, capacity) != nullptr,
                    "a text unterminated within its room");
            for (std::size_t i = capacity; i < text.size(); ++i)
                require(text[i] == '#', "a text written past its room");
        }
        // Any text back: raw bytes, NUL-terminated.
        std::vector<char> typed = data.ConsumeBytes<char>(data.ConsumeIntegralInRange<std::size_t>(0, 300));
        // About half the characters become one of + , - . / or a digit, so that number-like texts
        // turn up often enough to reach the parser's deeper paths.
        for (char& c : typed)
            if (data.ConsumeBool())
                c = static_cast<char>(data.ConsumeIntegralInRange('+', '9'));
        typed.push_back(0);
        double value = 0.0;
        if (params(p)->textToValue(p, id, typed.data(), &value))
            require(std::isfinite(value) && value >= 0.0 && value <= 1.0,
                    "a typed text read as a value outside 0..1");
    }

    void requireValuesInRange(const Plugin* p)
    {
        for (Id id = 0; id < kParamTotal; ++id) {
            // Starts out of range, so a getValue that returns true without writing is caught. NaN
            // fails as well, since both comparisons are then false.
            double value = -1.0;
            require(params(p)->getValue(p, id, &value) && value >= 0.0 && value <= 1.0,
                    "get_value outside 0..1");
        }
    }

    FuzzedDataProvider& data;
    std::vector<Instance> live;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    // Declared after the provider it refers to, so it is destroyed before it.
    ClapScript script(data);
    while (data.remaining_bytes() > 0)
        script.step();
    return 0;
}
