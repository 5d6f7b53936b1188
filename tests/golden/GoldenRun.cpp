// Golden scenarios: fixed seeds, fixed inputs, fixed block plans; the full output of each
// scenario is hashed and compared with golden.txt. Any change that moves one output bit of
// either library fails here.
//
// How golden.txt was made: once the signal path matched every exact value checked in
// tests/dsp (coefficient and drive tables, smoother impulse response, first-frame split,
// curve values, clipper sequences, noise values) on both widths, it was printed from this
// implementation with
//     zalvo_golden <path>/Zalvo64.so --print > tests/golden/golden.txt
// and the same command with Zalvo32.so gave the identical file. The one file serves both
// widths, so passing it proves the two libraries compute the same bits. Regenerate it only
// for an intended change of the sound, and say why in the commit.
//
// Usage: zalvo_golden PLUGIN GOLDEN_FILE [--dump DIR]   check, optionally dumping raw output
//        zalvo_golden PLUGIN GOLDEN_FILE --host-states  check every scenario once per host
//                                                       floating-point state (see
//                                                       HostFloatState.h), each call made in
//                                                       that state and required to leave it
//        zalvo_golden PLUGIN --print                    print current hashes in file format
//        zalvo_golden --vst3 MODULE GOLDEN_FILE [--host-states]
//                                                       the same checks through the VST3
//                                                       module: a host that restarts it for
//                                                       each new rate or sample size and sends
//                                                       the controls as points at the start of
//                                                       the next block hears what a VST 2.4
//                                                       host hears
//        zalvo_golden --lv2 LIBRARY GOLDEN_FILE [--host-states]
//                                                       the scenarios LV2 can express (the
//                                                       32-bit path at one rate) through the
//                                                       LV2 library, the controls written to
//                                                       their ports before each run
//        zalvo_golden --clap MODULE GOLDEN_FILE [--host-states]
//                                                       the same through the CLAP module: a
//                                                       host that activates it again for each
//                                                       new rate and sends the controls as
//                                                       events at the start of the next block
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ClapHost.h"
#include "GlibcRand.h"
#include "HostFloatState.h"
#ifdef ZALVO_GOLDEN_LV2
#include "Lv2Host.h"
#endif
#include "PluginHost.h"
#include "Vst3Host.h"

namespace {

constexpr int kControlCount = 5;

enum class Entry { Float, Double, Alternate };  // Alternate: float, double, float, ... per block
enum class Signal { Noise, Tone, Mixed, Silence, NearSilent, Impulses };

struct Segment {
    float rate;
    float controls[kControlCount];  // High, HMid, LMid, Bass, Out
    int blockSize;
    int frames;
    Entry entry;
    Signal signal;
    double level;
};

struct Scenario {
    std::string name;
    unsigned seed;  // glibc's rand seeded right before the instance fixes its noise seeds
    std::vector<Segment> segments;
};

// Inputs use integer noise and polynomial waveforms only: every operation is a single
// IEEE-rounded +, -, * or /, so both widths and every C library generate the same bits.
class SignalSource {
public:
    double next(Signal signal, double level, int channel)
    {
        const std::uint64_t n = frame;
        if (channel == 1)
            ++frame;
        switch (signal) {
        case Signal::Noise:
            return level * noise(channel);
        case Signal::Tone:
            return level * tone(n, channel == 0 ? 100 : 37);
        case Signal::Mixed:
            return level * (0.7 * tone(n, channel == 0 ? 441 : 60) + 0.3 * noise(channel));
        case Signal::Silence:
            return 0.0;
        case Signal::NearSilent:
            // Straddles the guard threshold (1.18e-23), with exact zeros of both signs.
            if (n % 16 == 0)
                return channel == 0 ? 0.0 : -0.0;
            return 3e-23 * noise(channel);
        case Signal::Impulses:
            return n % 500 == static_cast<std::uint64_t>(channel) * 7 ? level : 0.0;
        }
        return 0.0;
    }

private:
    // -1 up to (not including) 1, from a 32-bit linear congruential generator.
    double noise(int channel)
    {
        std::uint32_t& x = lcg[channel];
        x = x * 1664525u + 1013904223u;
        return static_cast<double>(static_cast<std::int32_t>(x)) / 2147483648.0;
    }

    // A sine-like wave of two parabolas, peak 1 at a quarter period.
    static double tone(std::uint64_t n, unsigned period)
    {
        const double t = static_cast<double>(n % period) / period;
        if (t < 0.5)
            return 16.0 * t * (0.5 - t);
        return -16.0 * (t - 0.5) * (1.0 - t);
    }

    std::uint32_t lcg[2] = {12345u, 67890u};
    std::uint64_t frame = 0;
};

constexpr float kCentre[kControlCount] = {0.5f, 0.5f, 0.5f, 0.5f, 1.0f};

Segment segment(float rate, const float (&controls)[kControlCount], int blockSize, int frames,
                Entry entry, Signal signal, double level)
{
    Segment s{rate, {}, blockSize, frames, entry, signal, level};
    std::memcpy(s.controls, controls, sizeof s.controls);
    return s;
}

// Rates, controls, block sizes, entries and signals change from one block to the next.
std::vector<Segment> changingSegments()
{
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 192000.0f,
                           22050.0f, 705600.0f, 768000.0f, 88200.0f};
    const float controls[][kControlCount] = {
        {0.0f, 0.25f, 0.5f, 0.75f, 1.0f},   {1.0f, 0.75f, 0.5f, 0.25f, 0.0f},
        {0.6f, 0.4f, 0.125f, 0.9f, 0.7f},   {0.5f, 0.5f, 0.5f, 0.5f, 1.0f},
        {1.5f, 0.1f, 0.333f, 0.95f, 0.9f},  {0.25f, 0.25f, 0.75f, 0.75f, 0.5f},
        {0.05f, 0.55f, 0.45f, 0.99f, 0.25f}, {0.8f, 0.2f, 0.7f, 0.3f, 1.0f},
    };
    const int blockSizes[] = {1, 64, 4097, 64, 1, 64};
    const Signal signals[] = {Signal::Mixed, Signal::Noise, Signal::Tone, Signal::NearSilent};
    const double levels[] = {0.9, 2.5, 0.3, 1.0};
    std::vector<Segment> segments;
    for (int i = 0; i < 24; ++i) {
        const int blockSize = blockSizes[i % 6];
        segments.push_back(segment(rates[i % 8], controls[(i * 3) % 8], blockSize, blockSize,
                                   i % 2 ? Entry::Double : Entry::Float, signals[i % 4],
                                   levels[i % 4]));
    }
    return segments;
}

// Controls, block sizes and signals change from one block to the next, at one rate on the
// 32-bit path.
std::vector<Segment> changingFloatSegments(float rate)
{
    std::vector<Segment> segments = changingSegments();
    for (Segment& seg : segments) {
        seg.rate = rate;
        seg.entry = Entry::Float;
    }
    return segments;
}

// The rates that audio hardware and hosts use, from 8 kHz to 768 kHz, one block each.
std::vector<Segment> standardRateSegments()
{
    const float rates[] = {8000,  11025, 16000,  22050,  24000,  32000,  44056,
                           44100, 47952, 48000,  50000,  64000,  88200,  96000,
                           176400, 192000, 352800, 384000, 705600, 768000};
    const float controls[kControlCount] = {0.2f, 0.7f, 0.4f, 0.9f, 0.9f};
    std::vector<Segment> segments;
    for (float rate : rates)
        segments.push_back(segment(rate, controls, 64, 64, Entry::Alternate, Signal::Mixed, 0.9));
    return segments;
}

std::vector<Scenario> scenarios()
{
    const float full[kControlCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    const float zero[kControlCount] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    const float quarters[kControlCount] = {0.25f, 0.75f, 0.25f, 0.75f, 0.75f};
    const float between[kControlCount] = {0.1f, 0.6f, 0.9f, 0.4f, 0.8f};
    const float hot[kControlCount] = {0.9f, 0.7f, 0.8f, 1.0f, 1.0f};
    const float quiet[kControlCount] = {0.0f, 0.5f, 1.0f, 0.25f, 1.0f};
    return {
        {"centre-44100-double", 1,
         {segment(44100.0f, kCentre, 64, 8192, Entry::Double, Signal::Mixed, 0.8)}},
        {"centre-44100-float", 1,
         {segment(44100.0f, kCentre, 64, 8192, Entry::Float, Signal::Mixed, 0.8)}},
        {"full-48000-float-4097", 2,
         {segment(48000.0f, full, 4097, 3 * 4097, Entry::Float, Signal::Mixed, 1.2)}},
        {"zero-96000-double", 3,
         {segment(96000.0f, zero, 64, 6400, Entry::Double, Signal::Noise, 0.9)}},
        {"quarters-22050-alternate-1", 4,
         {segment(22050.0f, quarters, 1, 3000, Entry::Alternate, Signal::Mixed, 0.6)}},
        {"between-192000-alternate", 5,
         {segment(192000.0f, between, 64, 8192, Entry::Alternate, Signal::Tone, 1.0)}},
        {"hot-44100", 6,
         {segment(44100.0f, hot, 64, 4096, Entry::Float, Signal::Noise, 3.5),
          segment(44100.0f, hot, 64, 4096, Entry::Double, Signal::Tone, 6.0)}},
        {"quiet-44100", 7,
         {segment(44100.0f, quiet, 64, 256, Entry::Float, Signal::Silence, 0.0),
          segment(44100.0f, quiet, 64, 2048, Entry::Float, Signal::NearSilent, 0.0),
          segment(44100.0f, quiet, 64, 2048, Entry::Double, Signal::NearSilent, 0.0),
          segment(44100.0f, quiet, 64, 4096, Entry::Double, Signal::Impulses, 0.5)}},
        {"changes-between-blocks", 8, changingSegments()},
        {"standard-rates", 9, standardRateSegments()},
        // The 32-bit path alone at one rate, as LV2 runs it.
        {"quarters-22050-float-1", 10,
         {segment(22050.0f, quarters, 1, 3000, Entry::Float, Signal::Mixed, 0.6)}},
        {"hot-44100-float", 11,
         {segment(44100.0f, hot, 64, 4096, Entry::Float, Signal::Noise, 3.5),
          segment(44100.0f, hot, 512, 4096, Entry::Float, Signal::Tone, 6.0)}},
        {"quiet-44100-float", 12,
         {segment(44100.0f, quiet, 64, 256, Entry::Float, Signal::Silence, 0.0),
          segment(44100.0f, quiet, 64, 2048, Entry::Float, Signal::NearSilent, 0.0),
          segment(44100.0f, quiet, 7, 4096, Entry::Float, Signal::Impulses, 0.5)}},
        {"changes-96000-float", 13, changingFloatSegments(96000.0f)},
    };
}

class Fnv1a64 {
public:
    void add(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            value ^= bytes[i];
            value *= 0x100000001b3ull;
        }
    }
    std::uint64_t result() const { return value; }

private:
    std::uint64_t value = 0xcbf29ce484222325ull;
};

// Every call into the plug-in goes through here: made in the host's floating-point state
// when one is given, which the plug-in must leave exactly as it found it.
class HostCalls {
public:
    explicit HostCalls(const HostFloatState* state) : state(state) {}

    template <typename Call>
    void make(const char* what, Call call)
    {
        if (!state) {
            call();
            return;
        }
        AsHost host(*state);
        call();
        const std::string change = host.leave();
        if (!change.empty() && changes.empty())
            changes = std::string(what) + " left " + change;
    }
    // The first change any call left, or empty.
    const std::string& firstChange() const { return changes; }

private:
    const HostFloatState* state;
    std::string changes;
};

// The two ways of driving the effect, as their hosts do; every call goes through `calls`.
class Vst2Player {
public:
    Vst2Player(const PluginLibrary& library, HostCalls& calls) : library(library), calls(calls) {}
    bool create(std::string& error)
    {
        calls.make("the entry", [&] {
            instance = PluginInstance::create(library.entry("VSTPluginMain"), error);
        });
        return instance != nullptr;
    }
    void segment(const Segment& seg, bool first)
    {
        if (first)
            calls.make("starting", [&] { instance->start(seg.rate, seg.blockSize); });
        calls.make("a rate, block size or parameter change", [&] {
            instance->dispatch(effSetSampleRate, 0, 0, nullptr, seg.rate);
            instance->dispatch(effSetBlockSize, 0, seg.blockSize);
            for (int i = 0; i < kControlCount; ++i)
                instance->setParameter(i, seg.controls[i]);
        });
    }
    template <typename Sample>
    bool process(Sample** inputs, Sample** outputs, int frames)
    {
        calls.make("processing", [&] { instance->process(inputs, outputs, frames); });
        return true;
    }
    void close()
    {
        calls.make("closing", [&] { instance->close(); });
    }

private:
    const PluginLibrary& library;
    HostCalls& calls;
    std::unique_ptr<PluginInstance> instance;
};

class Vst3Player {
public:
    Vst3Player(Vst3Module& module, HostCalls& calls) : module(module), calls(calls) {}
    bool create(std::string& error)
    {
        calls.make("creating an instance", [&] { plugin = Vst3Plugin::create(module, error); });
        return plugin != nullptr;
    }
    void segment(const Segment& seg, bool)
    {
        rate = seg.rate;
        blockSize = seg.blockSize;
        sampleSize = -1;  // a new rate means a new setup
        for (int i = 0; i < kControlCount; ++i)
            plugin->queueChange(static_cast<vst3::ParamId>(i), 0, seg.controls[i]);
    }
    template <typename Sample>
    bool process(Sample** inputs, Sample** outputs, int frames)
    {
        const std::int32_t size = sizeof(Sample) == sizeof(float) ? vst3::kSample32 : vst3::kSample64;
        vst3::Result answer = vst3::kOk;
        if (size != sampleSize)
            calls.make("a new setup", [&] { answer = plugin->restart(rate, blockSize, size); });
        sampleSize = size;
        if (answer == vst3::kOk)
            calls.make("processing", [&] { answer = plugin->process(inputs, outputs, frames); });
        return answer == vst3::kOk;
    }
    void close()
    {
        calls.make("releasing the instance", [&] { plugin.reset(); });
    }

private:
    Vst3Module& module;
    HostCalls& calls;
    std::unique_ptr<Vst3Plugin> plugin;
    double rate = 44100.0;
    std::int32_t blockSize = 64;
    std::int32_t sampleSize = -1;
};

#ifdef ZALVO_GOLDEN_LV2
// LV2 takes the rate when the instance is made and has the 32-bit path only; the controls
// are written to their ports before each run.
class Lv2Player {
public:
    Lv2Player(const Lv2Library& library, HostCalls& calls) : library(library), calls(calls) {}
    // The instance is made at the first segment's rate; nothing draws from rand before.
    bool create(std::string&) { return true; }
    void segment(const Segment& seg, bool first)
    {
        if (first) {
            rate = seg.rate;
            calls.make("instantiating and activating", [&] {
                instance = Lv2Instance::create(library.descriptor, seg.rate, error);
                if (instance)
                    instance->activate();
            });
        }
        for (int i = 0; i < kControlCount; ++i)
            controls[i] = seg.controls[i];
        rateKept = rateKept && seg.rate == rate;
    }
    template <typename Sample>
    bool process(Sample** inputs, Sample** outputs, int frames)
    {
        if constexpr (sizeof(Sample) != sizeof(float)) {
            return false;
        } else {
            if (!instance || !rateKept)
                return false;
            for (int i = 0; i < kControlCount; ++i)
                instance->controls[i] = controls[i];
            calls.make("running", [&] {
                instance->run(inputs[0], inputs[1], outputs[0], outputs[1],
                              static_cast<std::uint32_t>(frames));
            });
            return instance->latency == 1.0f;
        }
    }
    void close()
    {
        calls.make("deactivating and cleaning up", [&] { instance.reset(); });
    }

    // What LV2 can express: the 32-bit path at one rate.
    static bool runs(const Scenario& scenario)
    {
        for (const Segment& seg : scenario.segments)
            if (seg.entry != Entry::Float || seg.rate != scenario.segments.front().rate)
                return false;
        return true;
    }

private:
    const Lv2Library& library;
    HostCalls& calls;
    std::unique_ptr<Lv2Instance> instance;
    std::string error;
    float controls[kControlCount] = {};
    float rate = 0.0f;
    bool rateKept = true;
};
#else
struct Lv2Library {};  // no LV2 in this build
#endif

class ClapPlayer {
public:
    ClapPlayer(ClapModule& module, HostCalls& calls) : module(module), calls(calls) {}
    bool create(std::string& error)
    {
        calls.make("creating an instance", [&] { plugin = ClapPlugin::create(module, error); });
        return plugin != nullptr;
    }
    void segment(const Segment& seg, bool)
    {
        bool started = false;
        calls.make("activating at a new rate", [&] {
            started = plugin->restart(seg.rate, static_cast<std::uint32_t>(seg.blockSize));
        });
        startedAtRate = started;
        for (int i = 0; i < kControlCount; ++i)
            plugin->queueChange(static_cast<clap::Id>(i), 0, seg.controls[i]);
    }
    template <typename Sample>
    bool process(Sample** inputs, Sample** outputs, int frames)
    {
        std::int32_t status = clap::kProcessError;
        calls.make("processing", [&] {
            status = plugin->process(inputs, outputs, static_cast<std::uint32_t>(frames));
        });
        return startedAtRate && status == clap::kProcessContinue;
    }
    void close()
    {
        calls.make("destroying the instance", [&] { plugin.reset(); });
    }

private:
    ClapModule& module;
    HostCalls& calls;
    std::unique_ptr<ClapPlugin> plugin;
    bool startedAtRate = false;
};

// Runs one block through the entry of this sample type; hashes and keeps the output.
template <typename Sample, typename Player>
bool runBlock(Player& player, SignalSource& source, const Segment& seg, int frames, Fnv1a64& hash,
              std::string& raw)
{
    std::vector<Sample> inL(frames), inR(frames), outL(frames), outR(frames);
    for (int i = 0; i < frames; ++i) {
        inL[i] = static_cast<Sample>(source.next(seg.signal, seg.level, 0));
        inR[i] = static_cast<Sample>(source.next(seg.signal, seg.level, 1));
    }
    Sample* inputs[2] = {inL.data(), inR.data()};
    Sample* outputs[2] = {outL.data(), outR.data()};
    if (!player.process(inputs, outputs, frames))
        return false;
    for (const auto* channel : {&outL, &outR}) {
        const std::size_t bytes = channel->size() * sizeof(Sample);
        hash.add(channel->data(), bytes);
        raw.append(reinterpret_cast<const char*>(channel->data()), bytes);
    }
    return true;
}

// The noise seeds come from the C library's rand: seeding right before the instance is
// made fixes them, whichever interface makes it.
template <typename Player>
bool runScenario(Player& player, const Scenario& scenario, std::uint64_t& hash, std::string& raw,
                 std::string& error)
{
    seedPluginRand(scenario.seed);
    if (!player.create(error))
        return false;
    SignalSource source;
    Fnv1a64 fnv;
    int blockIndex = 0;
    bool first = true;
    for (const Segment& seg : scenario.segments) {
        player.segment(seg, first);
        first = false;
        for (int done = 0; done < seg.frames; done += seg.blockSize, ++blockIndex) {
            const int frames = std::min(seg.blockSize, seg.frames - done);
            const bool useFloat =
                seg.entry == Entry::Float || (seg.entry == Entry::Alternate && blockIndex % 2 == 0);
            const bool ran = useFloat ? runBlock<float>(player, source, seg, frames, fnv, raw)
                                      : runBlock<double>(player, source, seg, frames, fnv, raw);
            if (!ran) {
                error = "the effect refused a block";
                return false;
            }
        }
    }
    player.close();
    hash = fnv.result();
    return true;
}

// Through the VST3 module, the LV2 library or the CLAP module when one is given, otherwise
// through the VST 2.4 library.
struct Target {
    const PluginLibrary* library;
    Vst3Module* module;
    const Lv2Library* lv2;
    ClapModule* clap;
};

bool runScenario(const Target& target, const Scenario& scenario, HostCalls& calls,
                 std::uint64_t& hash, std::string& raw, std::string& error)
{
    if (target.module) {
        Vst3Player player(*target.module, calls);
        return runScenario(player, scenario, hash, raw, error);
    }
#ifdef ZALVO_GOLDEN_LV2
    if (target.lv2) {
        Lv2Player player(*target.lv2, calls);
        return runScenario(player, scenario, hash, raw, error);
    }
#endif
    if (target.clap) {
        ClapPlayer player(*target.clap, calls);
        return runScenario(player, scenario, hash, raw, error);
    }
    Vst2Player player(*target.library, calls);
    return runScenario(player, scenario, hash, raw, error);
}

std::string hex(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// golden.txt: '#' comment lines, then one "name hash" line per scenario.
bool readGolden(const std::string& path, std::map<std::string, std::string>& golden,
                std::string& error)
{
    std::ifstream file(path);
    if (!file) {
        error = "The golden file " + path + " cannot be read; check the path.";
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, value, extra;
        if (!(fields >> name >> value) || (fields >> extra) || value.size() != 16) {
            error = "Line " + std::to_string(number) + " of the golden file " + path +
                    " is not 'name hash'; regenerate it with --print.";
            return false;
        }
        golden[name] = value;
    }
    return true;
}

bool writeFileWhole(const std::string& path, const std::string& bytes)
{
    const std::string temporary = path + ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (file && file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) &&
            file.flush()) {
            file.close();
#ifdef _WIN32
            std::remove(path.c_str());  // msvcrt's rename does not replace a file
#endif
            if (std::rename(temporary.c_str(), path.c_str()) == 0)
                return true;
        }
    }
    std::remove(temporary.c_str());
    return false;
}

int usage()
{
    std::cerr << "Usage: zalvo_golden PLUGIN GOLDEN_FILE [--dump DIR | --host-states] | "
                 "zalvo_golden PLUGIN --print | zalvo_golden --vst3 MODULE GOLDEN_FILE "
                 "[--host-states] | zalvo_golden --lv2 LIBRARY GOLDEN_FILE [--host-states] | "
                 "zalvo_golden --clap MODULE GOLDEN_FILE [--host-states]; give the plug-in "
                 "library (or VST3 module, LV2 library or CLAP module) and the golden file to "
                 "check against.\n";
    return 2;
}

// Runs every scenario, its plug-in calls made in `state` when one is given; prints the hashes
// or compares them with golden. Gives the number of failures, or -1 when a scenario cannot run.
int runAll(const Target& target, const std::map<std::string, std::string>& golden,
           const HostFloatState* state, bool print, const std::string& dumpDir)
{
    const std::vector<Scenario> all = scenarios();
    std::map<std::string, std::string> unused = golden;
    const std::string where =
        std::string(target.module ? " through VST3"
                    : target.lv2  ? " through LV2"
                    : target.clap ? " through CLAP"
                                  : "") +
        (state ? std::string(" in the host state ") + state->name : "");
    int failures = 0;
    int skipped = 0;
    for (const Scenario& scenario : all) {
#ifdef ZALVO_GOLDEN_LV2
        if (target.lv2 && !Lv2Player::runs(scenario)) {
            unused.erase(scenario.name);
            ++skipped;
            continue;
        }
#endif
        std::uint64_t hash = 0;
        std::string raw;
        std::string error;
        HostCalls calls(state);
        if (!runScenario(target, scenario, calls, hash, raw, error)) {
            std::cerr << "Scenario " << scenario.name << " could not run" << where << ": " << error
                      << '\n';
            return -1;
        }
        if (!calls.firstChange().empty()) {
            std::cerr << "Scenario " << scenario.name << where << ": " << calls.firstChange()
                      << "; the plug-in must give the host its state back.\n";
            ++failures;
        }
        if (print) {
            std::cout << scenario.name << ' ' << hex(hash) << '\n';
            continue;
        }
        if (!dumpDir.empty() && !writeFileWhole(dumpDir + "/" + scenario.name + ".raw", raw)) {
            std::cerr << "The output of " << scenario.name << " cannot be written into "
                      << dumpDir << "; check that the folder exists and is writable.\n";
            return -1;
        }
        const auto expected = golden.find(scenario.name);
        if (expected == golden.end()) {
            std::cerr << "Scenario " << scenario.name << " has no line in the golden file.\n";
            ++failures;
        } else if (expected->second != hex(hash)) {
            std::cerr << "Scenario " << scenario.name << where << " gives " << hex(hash)
                      << " but " << expected->second << " is stored: its output has changed.\n";
            ++failures;
        }
        unused.erase(scenario.name);
    }
    if (print)
        return failures;
    for (const auto& stale : unused) {
        std::cerr << "The golden file names " << stale.first << ", which is no scenario here.\n";
        ++failures;
    }
    std::cout << all.size() - skipped << " scenarios checked" << where << ", " << failures
              << " failed.";
    if (skipped)
        std::cout << " (" << skipped << " need the 64-bit path or a new rate, which LV2 has not.)";
    std::cout << '\n';
    return failures;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool vst3 = argc > 1 && std::strcmp(argv[1], "--vst3") == 0;
    const bool lv2 = argc > 1 && std::strcmp(argv[1], "--lv2") == 0;
    const bool clap = argc > 1 && std::strcmp(argv[1], "--clap") == 0;
    const bool viaModule = vst3 || lv2 || clap;
    if (viaModule) {
        ++argv;
        --argc;
    }
    if (argc < 3)
        return usage();
    const std::string pluginPath = argv[1];
    const bool print = !viaModule && std::strcmp(argv[2], "--print") == 0;
    const bool hostStates = argc == 4 && std::strcmp(argv[3], "--host-states") == 0;
    std::string dumpDir;
    if (print ? argc != 3
              : !(argc == 3 || hostStates ||
                  (!viaModule && argc == 5 && std::strcmp(argv[3], "--dump") == 0)))
        return usage();
    if (argc == 5)
        dumpDir = argv[4];

    std::string error;
    std::map<std::string, std::string> golden;
    if (!print && !readGolden(argv[2], golden, error)) {
        std::cerr << error << '\n';
        return 1;
    }
    std::unique_ptr<PluginLibrary> library;
    std::unique_ptr<Vst3Module> module;
    std::unique_ptr<Lv2Library> lv2Library;
    std::unique_ptr<ClapModule> clapModule;
    if (vst3) {
        module = Vst3Module::open(pluginPath, error);
    } else if (lv2) {
#ifdef ZALVO_GOLDEN_LV2
        lv2Library = Lv2Library::open(pluginPath, error);
#else
        error = "This build has no LV2 library to check.";
#endif
    } else if (clap) {
        clapModule = ClapModule::open(pluginPath, error);
    } else {
        library = PluginLibrary::open(pluginPath, error);
    }
    if ((!library && !module && !lv2Library && !clapModule) ||
        (library && !useGlibcRand(library->entry("VSTPluginMain"), error)) ||
        (module && !useGlibcRandIn(reinterpret_cast<const void*>(module->getPluginFactory),
                                   error)) ||
        (clapModule &&
         !useGlibcRandIn(reinterpret_cast<const void*>(clapModule->entry->getFactory), error))) {
        std::cerr << error << '\n';
        return 1;
    }
    const Target target{library.get(), module.get(), lv2Library.get(), clapModule.get()};

    if (print)
        std::cout << "# Zalvo golden output: FNV-1a 64 of every output sample's bytes (left\n"
                     "# block, then right block, block after block), one line per scenario.\n"
                     "# Made by zalvo_golden --print; see tests/golden/GoldenRun.cpp.\n";
    if (!hostStates)
        return runAll(target, golden, nullptr, print, dumpDir) == 0 ? 0 : 1;
    int failures = 0;
    for (const HostFloatState& state : kHostFloatStates) {
        const int result = runAll(target, golden, &state, false, "");
        if (result < 0)
            return 1;
        failures += result;
    }
    return failures == 0 ? 0 : 1;
}
