// The plug-in as a host sees it: the built library is opened with dlopen, started through
// its exported entry with our own callback, and driven only through the AEffect record.
// Usage: zalvo_host_tests <plug-in library> [GoogleTest options]
#include <gtest/gtest.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BindingCases.h"
#include "ChunkBytes.h"
#include "LibraryTestMain.h"
#include "PluginHost.h"

namespace {

std::unique_ptr<PluginLibrary> library;

constexpr int kParams = kChunkValues;
constexpr VstInt32 kChunkBytes = kChunkByteCount;
constexpr unsigned char kCanary = 0xa5;
constexpr std::size_t kBufferSize = 256;  // larger than any text limit
const std::array<float, kParams> kDefaults = {0.5f, 0.5f, 0.5f, 0.5f, 1.0f};
const char* const kEntryNames[] = {"VSTPluginMain", "main"};

std::unique_ptr<PluginInstance> createThrough(const char* entryName, HostCallbackLog* log = nullptr)
{
    std::string error;
    auto instance = PluginInstance::create(library->entry(entryName), error, log);
    EXPECT_TRUE(instance) << error;
    return instance;
}

// A host buffer filled with canary bytes, to see exactly what the plug-in wrote.
struct CanaryBuffer {
    CanaryBuffer() { std::memset(bytes, kCanary, sizeof bytes); }
    std::string text() const { return std::string(bytes, strnlen(bytes, sizeof bytes)); }
    // True when no byte after position `from` was written.
    bool untouchedFrom(std::size_t from) const
    {
        for (std::size_t i = from; i < sizeof bytes; ++i)
            if (static_cast<unsigned char>(bytes[i]) != kCanary)
                return false;
        return true;
    }
    bool untouched() const { return untouchedFrom(0); }
    char bytes[kBufferSize];
};

// Memory that ends where an inaccessible page begins: reading or writing one byte past a
// block placed with `endingAtGuard` stops the test on the spot.
class GuardedMemory {
public:
#ifdef _WIN32
    GuardedMemory() : pageSize(systemPageSize())
    {
        void* mapping = VirtualAlloc(nullptr, 2 * pageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (!mapping)
            throw std::runtime_error("cannot map guarded test memory");
        base = static_cast<char*>(mapping);
        DWORD previous = 0;
        VirtualProtect(base + pageSize, pageSize, PAGE_NOACCESS, &previous);
    }
    ~GuardedMemory() { VirtualFree(base, 0, MEM_RELEASE); }
    static std::size_t systemPageSize()
    {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
    }
#else
    GuardedMemory() : pageSize(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)))
    {
        void* mapping = mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED)
            throw std::runtime_error("cannot map guarded test memory");
        base = static_cast<char*>(mapping);
        mprotect(base + pageSize, pageSize, PROT_NONE);
    }
    ~GuardedMemory() { munmap(base, 2 * pageSize); }
#endif
    GuardedMemory(const GuardedMemory&) = delete;
    GuardedMemory& operator=(const GuardedMemory&) = delete;

    char* endingAtGuard(const void* data, std::size_t size)
    {
        char* start = base + pageSize - size;
        std::memcpy(start, data, size);
        return start;
    }

private:
    std::size_t pageSize;
    char* base;
};

std::array<float, kParams> parametersOf(const PluginInstance& plugin)
{
    std::array<float, kParams> values{};
    for (int index = 0; index < kParams; ++index)
        values[index] = plugin.getParameter(index);
    return values;
}

std::string programNameOf(const PluginInstance& plugin)
{
    CanaryBuffer name;
    plugin.dispatch(effGetProgramName, 0, 0, name.bytes);
    return name.text();
}

// ---------------------------------------------------------------------------------------
// Through each exported name.

class ThroughEntry : public ::testing::TestWithParam<const char*> {};

TEST_P(ThroughEntry, RecordIsFilledAsDocumented)
{
    auto plugin = createThrough(GetParam());
    ASSERT_TRUE(plugin);
    // The documented fields are checked in BindingCases.h; here what a host calls through.
    const AEffect& record = *plugin->effect();
    EXPECT_EQ(record.magic, 0x56737450);
    EXPECT_NE(record.object, nullptr);
    EXPECT_EQ(record.user, nullptr);
    EXPECT_NE(record.dispatcher, nullptr);
    EXPECT_NE(record.process, nullptr);
    EXPECT_NE(record.setParameter, nullptr);
    EXPECT_NE(record.getParameter, nullptr);
    EXPECT_NE(record.processReplacing, nullptr);
    EXPECT_NE(record.processDoubleReplacing, nullptr);
    for (char byte : record.future)
        EXPECT_EQ(byte, 0);

    // The old accumulating entry must be callable and leave the host's buffers alone.
    float in[2] = {0.25f, -0.25f};
    float out[2] = {0.75f, 0.75f};
    float* ins[2] = {&in[0], &in[1]};
    float* outs[2] = {&out[0], &out[1]};
    record.process(plugin->effect(), ins, outs, 1);
    EXPECT_EQ(out[0], 0.75f);
    EXPECT_EQ(out[1], 0.75f);
    EXPECT_EQ(plugin->close(), 1);
}

// Every request with a defined answer, on a fresh instance. Output texts are checked against
// their limit and for bytes written after the terminator. (The whole table of capability
// texts, display texts and chunks is in BindingCases.h.)
struct Request {
    const char* what;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    const char* input;   // text handed to the plug-in, or null
    int outputLimit;     // > 0: a text comes back, at most this long
    float opt;
    VstIntPtr answer;
    const char* text;    // the text that comes back
};

const Request kRequests[] = {
    {"open", effOpen, 0, 0, nullptr, 0, 0.0f, 0, nullptr},
    {"set program 0 (never reaches the effect)", effSetProgram, 0, 0, nullptr, 0, 0.0f, 0, nullptr},
    {"current program", effGetProgram, 0, 0, nullptr, 0, 0.0f, 0, nullptr},
    {"set program name", effSetProgramName, 0, 0, "Mine", 0, 0.0f, 0, nullptr},
    {"program name", effGetProgramName, 0, 0, nullptr, 24, 0.0f, 0, "Default"},
    {"label of High", effGetParamLabel, 0, 0, nullptr, 8, 0.0f, 0, ""},
    {"label of Out", effGetParamLabel, 4, 0, nullptr, 8, 0.0f, 0, ""},
    {"display of High", effGetParamDisplay, 0, 0, nullptr, 8, 0.0f, 0, "0.500000"},
    {"display of HMid", effGetParamDisplay, 1, 0, nullptr, 8, 0.0f, 0, "0.500000"},
    {"display of LMid", effGetParamDisplay, 2, 0, nullptr, 8, 0.0f, 0, "0.500000"},
    {"display of Bass", effGetParamDisplay, 3, 0, nullptr, 8, 0.0f, 0, "0.500000"},
    {"display of Out", effGetParamDisplay, 4, 0, nullptr, 8, 0.0f, 0, "1.000000"},
    {"name 0", effGetParamName, 0, 0, nullptr, 8, 0.0f, 0, "High"},
    {"name 1", effGetParamName, 1, 0, nullptr, 8, 0.0f, 0, "HMid"},
    {"name 2", effGetParamName, 2, 0, nullptr, 8, 0.0f, 0, "LMid"},
    {"name 3", effGetParamName, 3, 0, nullptr, 8, 0.0f, 0, "Bass"},
    {"name 4", effGetParamName, 4, 0, nullptr, 8, 0.0f, 0, "Out"},
    {"sample rate", effSetSampleRate, 0, 0, nullptr, 0, 48000.0f, 0, nullptr},
    {"block size", effSetBlockSize, 0, 512, nullptr, 0, 0.0f, 0, nullptr},
    {"switch on", effMainsChanged, 0, 1, nullptr, 0, 0.0f, 0, nullptr},
    {"switch off", effMainsChanged, 0, 0, nullptr, 0, 0.0f, 0, nullptr},
    {"High automatable", effCanBeAutomated, 0, 0, nullptr, 0, 0.0f, 1, nullptr},
    {"Out automatable", effCanBeAutomated, 4, 0, nullptr, 0, 0.0f, 1, nullptr},
    {"any index automatable", effCanBeAutomated, 99, 0, nullptr, 0, 0.0f, 1, nullptr},
    {"category", effGetPlugCategory, 0, 0, nullptr, 0, 0.0f, 1, nullptr},
    {"effect name", effGetEffectName, 0, 0, nullptr, 32, 0.0f, 1, "Zalvo"},
    {"vendor", effGetVendorString, 0, 0, nullptr, 64, 0.0f, 1, "kordavelle"},
    {"product", effGetProductString, 0, 0, nullptr, 64, 0.0f, 1, "kordavelle Zalvo"},
    {"vendor version", effGetVendorVersion, 0, 0, nullptr, 0, 0.0f, 1000, nullptr},
    {"can do plugAsSend", effCanDo, 0, 0, "plugAsSend", 0, 0.0f, 1, nullptr},
    {"can do receiveVstMidiEvent", effCanDo, 0, 0, "receiveVstMidiEvent", 0, 0.0f, -1, nullptr},
    {"VST version", effGetVstVersion, 0, 0, nullptr, 0, 0.0f, 2400, nullptr},
};

TEST_P(ThroughEntry, EveryRequestGetsItsAnswer)
{
    for (const Request& request : kRequests) {
        SCOPED_TRACE(request.what);
        auto plugin = createThrough(GetParam());
        ASSERT_TRUE(plugin);
        CanaryBuffer buffer;
        if (request.input)
            std::strcpy(buffer.bytes, request.input);
        void* ptr = request.input || request.outputLimit > 0 ? buffer.bytes : nullptr;
        EXPECT_EQ(plugin->dispatch(request.opcode, request.index, request.value, ptr, request.opt),
                  request.answer);
        if (request.outputLimit > 0) {
            const std::string text = buffer.text();
            EXPECT_EQ(text, request.text);
            EXPECT_LE(text.size(), static_cast<std::size_t>(request.outputLimit));
            EXPECT_TRUE(buffer.untouchedFrom(text.size() + 1)) << "wrote past the terminator";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, ThroughEntry, ::testing::ValuesIn(kEntryNames));

TEST(Entry, BothNamesAreOneFunction)
{
    EXPECT_NE(library->entry("VSTPluginMain"), nullptr);
    EXPECT_EQ(library->entry("VSTPluginMain"), library->entry("main"));
}

TEST(Entry, NeedsOnlyANonzeroVersionAnswer)
{
    // 0 means no VST 2 host; Qtractor's scanner answers 2, others 2400 or anything.
    const struct {
        VstIntPtr answer;
        bool creates;
    } cases[] = {{0, false}, {1, true}, {2, true}, {2400, true}, {-1, true}, {100000, true}};
    for (const auto& c : cases) {
        HostCallbackLog log;
        log.versionAnswer = c.answer;
        std::string error;
        auto plugin = PluginInstance::create(library->entry("VSTPluginMain"), error, &log);
        EXPECT_EQ(plugin != nullptr, c.creates) << "version answer " << c.answer;
        EXPECT_EQ(log.calls, 1) << "only the version question, answer " << c.answer;
    }
}

TEST(Entry, ANullCallbackGivesNoEffect)
{
    EXPECT_EQ(library->entry("VSTPluginMain")(nullptr), nullptr);
}

TEST(Lifecycle, ThePlugInNeverCallsTheHostAfterTheEntry)
{
    HostCallbackLog log;
    auto plugin = createThrough("VSTPluginMain", &log);
    ASSERT_TRUE(plugin);
    EXPECT_EQ(log.calls, 1);
    plugin->start(44100.0f, 64);  // open, rate, block size, resume
    EXPECT_EQ(plugin->dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")), -1);
    std::vector<double> in(64, 0.25), out(64);
    double* ins[2] = {in.data(), in.data()};
    double* outs[2] = {out.data(), out.data()};
    plugin->process(ins, outs, 64);
    plugin->setParameter(0, 0.9f);
    plugin->dispatch(effMainsChanged, 0, 0);
    plugin->dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(plugin->close(), 1);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.callsAfterEntry, 0);
    EXPECT_EQ(log.wantMidiCalls, 0);
}

TEST(Lifecycle, InstancesShareNothing)
{
    auto first = createThrough("VSTPluginMain");
    auto second = createThrough("main");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->effect(), second->effect());
    first->setParameter(2, 0.125f);
    first->dispatch(effSetProgramName, 0, 0, const_cast<char*>("First"));
    EXPECT_EQ(parametersOf(*second), kDefaults);
    EXPECT_EQ(programNameOf(*second), "Default");
    EXPECT_EQ(programNameOf(*first), "First");
    EXPECT_EQ(first->close(), 1);
    EXPECT_EQ(parametersOf(*second), kDefaults);
    EXPECT_EQ(second->close(), 1);
}

TEST(Lifecycle, AHostMayExitWithAnInstanceStillOpen)
{
    // Qtractor's scanner does this: the process ends, the library is unloaded, and nothing
    // of the plug-in may crash on the way out.
    EXPECT_EXIT(
        {
            std::string error;
            auto plugin = PluginInstance::create(library->entry("VSTPluginMain"), error);
            if (!plugin)
                std::exit(3);
            plugin->start(44100.0f, 64);
            plugin.release();  // never closed
            library.reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------
// Parameters, texts and the state chunk, through the record.

// The shared binding cases' subject: an instance of the built library, driven through its
// record.
class LibraryBinding {
public:
    static std::unique_ptr<LibraryBinding> start()
    {
        auto subject = std::make_unique<LibraryBinding>();
        subject->plugin = createThrough("VSTPluginMain");
        return subject->plugin ? std::move(subject) : nullptr;
    }
    void setParameter(VstInt32 index, float value) { plugin->setParameter(index, value); }
    float getParameter(VstInt32 index) { return plugin->getParameter(index); }
    VstIntPtr request(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr)
    {
        return plugin->dispatch(opcode, index, value, ptr);
    }
    const AEffect& record() { return *plugin->effect(); }

private:
    std::unique_ptr<PluginInstance> plugin;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Library, BindingCases, LibraryBinding);

TEST(Parameters, TextsFitBuffersOfExactlyTheLimit)
{
    // Each buffer is exactly limit + 1 bytes and ends at an inaccessible page.
    auto plugin = createThrough("VSTPluginMain");
    ASSERT_TRUE(plugin);
    GuardedMemory memory;
    const char blank[65] = {};
    plugin->setParameter(0, -12345.5f);  // the longest display text of all
    for (int index = 0; index < kParams; ++index)
        for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
            char* buffer = memory.endingAtGuard(blank, 9);
            plugin->dispatch(opcode, index, 0, buffer);
            EXPECT_LE(strnlen(buffer, 9), 8u);
        }
    char* display = memory.endingAtGuard(blank, 9);
    plugin->dispatch(effGetParamDisplay, 0, 0, display);
    EXPECT_STREQ(display, "-12345.5");

    plugin->dispatch(effSetProgramName, 0, 0, const_cast<char*>("abcdefghijklmnopqrstuvwxyz"));
    char* name = memory.endingAtGuard(blank, 25);
    plugin->dispatch(effGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "abcdefghijklmnopqrstuvwx");
    char* effectName = memory.endingAtGuard(blank, 33);
    EXPECT_EQ(plugin->dispatch(effGetEffectName, 0, 0, effectName), 1);
    EXPECT_STREQ(effectName, "Zalvo");
    for (VstInt32 opcode : {effGetVendorString, effGetProductString}) {
        char* text = memory.endingAtGuard(blank, 65);
        EXPECT_EQ(plugin->dispatch(opcode, 0, 0, text), 1);
        EXPECT_NE(text[0], 0);
    }
}

TEST(HostHabits, AudacityScanRequestsBeforeOpen)
{
    auto plugin = createThrough("VSTPluginMain");
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f), 0);
    EXPECT_EQ(plugin->dispatch(effSetBlockSize, 0, 8192), 0);
    EXPECT_EQ(plugin->dispatch(22, 0, 0), 0);  // a deprecated request
    plugin->start(44100.0f, 8192);
    std::vector<float> in(8192, 0.125f), out(8192, 9.0f);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    plugin->process(ins, outs, 8192);
    for (float sample : out)
        ASSERT_TRUE(std::isfinite(sample) && std::fabs(sample) < 1.0f);
}

TEST(HostHabits, ArdourSetsParametersThenTheChunk)
{
    auto plugin = createThrough("VSTPluginMain");
    ASSERT_TRUE(plugin);
    for (int index = 0; index < kParams; ++index)
        plugin->setParameter(index, 0.75f);
    std::vector<unsigned char> data = chunkOf({0.1f, 0.2f, 0.3f, 0.4f, 0.6f});
    EXPECT_EQ(plugin->dispatch(effSetChunk, 0, kChunkBytes, data.data()), 0);
    EXPECT_EQ(parametersOf(*plugin), (std::array<float, kParams>{0.1f, 0.2f, 0.3f, 0.4f, 0.6f}));
}

// ---------------------------------------------------------------------------------------
// Bad input from a host: every request answers and never reads or writes out of bounds.

// Each row runs on a fresh instance; the canary buffer it may be handed must stay untouched,
// and the settings afterwards must be the row's.
struct BadInput {
    std::string what;
    std::function<double(PluginInstance&, CanaryBuffer&, GuardedMemory&)> request;
    double answer;
    std::array<float, kParams> parameters = kDefaults;
    std::string programName = "Default";
};

// A request reads or writes through its pointer when the table above gives it a text either
// way; the chunk requests pass data. Every other request must leave the pointer alone.
bool usesPointer(VstInt32 opcode)
{
    if (opcode == effGetChunk || opcode == effSetChunk)
        return true;
    for (const Request& request : kRequests)
        if (request.opcode == opcode && (request.input || request.outputLimit > 0))
            return true;
    return false;
}

// What a request answers without a pointer: its answer in the table, else 0.
VstIntPtr answerWithoutPointer(VstInt32 opcode)
{
    for (const Request& request : kRequests)
        if (request.opcode == opcode && !request.input && request.outputLimit == 0)
            return request.answer;
    return 0;
}

std::vector<BadInput> badInputs()
{
    std::vector<BadInput> rows;
    std::vector<VstInt32> opcodes;
    for (VstInt32 opcode = 0; opcode <= 100; ++opcode)
        opcodes.push_back(opcode);
    for (VstInt32 opcode : {101, 127, 128, 255, 256, 1000, 65535, -1, -100,
                            std::numeric_limits<VstInt32>::min(), std::numeric_limits<VstInt32>::max()})
        opcodes.push_back(opcode);

    for (VstInt32 opcode : opcodes) {
        if (opcode == effClose)
            continue;
        const VstIntPtr answer = answerWithoutPointer(opcode);
        // Null pointer, odd index and value: the pointer requests answer 0 and write nothing.
        rows.push_back({"opcode " + std::to_string(opcode) + " with a null pointer",
                        [opcode](PluginInstance& p, CanaryBuffer&, GuardedMemory&) {
                            return double(p.dispatch(opcode, 7, 3, nullptr, 0.0f));
                        },
                        double(answer)});
        if (!usesPointer(opcode))
            rows.push_back({"opcode " + std::to_string(opcode) + " with a buffer",
                            [opcode](PluginInstance& p, CanaryBuffer& buffer, GuardedMemory&) {
                                return double(p.dispatch(opcode, -1, -1, buffer.bytes, 1.0f));
                            },
                            double(answer)});
    }

    rows.push_back({"setChunk with a null pointer and 20 bytes",
                    [](PluginInstance& p, CanaryBuffer&, GuardedMemory&) {
                        return double(p.dispatch(effSetChunk, 0, kChunkBytes, nullptr));
                    },
                    0.0});
    for (VstIntPtr size : {0, 1, 19, -1, -20}) {
        // Only `size` readable bytes (19 at most), ending at the guard page.
        rows.push_back({"setChunk with " + std::to_string(size) + " bytes",
                        [size](PluginInstance& p, CanaryBuffer&, GuardedMemory& memory) {
                            const auto data = chunkOf({0.1f, 0.2f, 0.3f, 0.4f, 0.6f});
                            const std::size_t readable = size > 0 ? std::size_t(size) : 0;
                            char* bytes = memory.endingAtGuard(data.data(), readable);
                            return double(p.dispatch(effSetChunk, 1, size, bytes));
                        },
                        0.0});
    }
    rows.push_back({"setChunk with a huge byte count over 20 bytes",
                    [](PluginInstance& p, CanaryBuffer&, GuardedMemory& memory) {
                        const auto data = chunkOf({0.1f, 0.2f, 0.3f, 0.4f, 0.6f});
                        char* bytes = memory.endingAtGuard(data.data(), data.size());
                        return double(p.dispatch(effSetChunk, 0,
                                                 std::numeric_limits<VstInt32>::max(), bytes));
                    },
                    0.0,
                    {0.1f, 0.2f, 0.3f, 0.4f, 0.6f}});
    rows.push_back({"setChunk with values that are not numbers",
                    [](PluginInstance& p, CanaryBuffer&, GuardedMemory&) {
                        const float nan = std::numeric_limits<float>::quiet_NaN();
                        auto data = chunkOf({nan, 0.2f, -nan, 0.4f, 0.6f});
                        return double(p.dispatch(effSetChunk, 0, kChunkBytes, data.data()));
                    },
                    0.0,
                    {0.5f, 0.2f, 0.5f, 0.4f, 0.6f}});

    for (VstInt32 index : {5, 6, -1, 1000, std::numeric_limits<VstInt32>::min(),
                           std::numeric_limits<VstInt32>::max()}) {
        const std::string at = " at index " + std::to_string(index);
        rows.push_back({"setParameter" + at,
                        [index](PluginInstance& p, CanaryBuffer&, GuardedMemory&) {
                            p.setParameter(index, 0.75f);
                            return 0.0;
                        },
                        0.0});
        rows.push_back({"getParameter" + at,
                        [index](PluginInstance& p, CanaryBuffer&, GuardedMemory&) {
                            return double(p.getParameter(index));
                        },
                        0.0});
        for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay})
            rows.push_back({"text request " + std::to_string(opcode) + at,
                            [index, opcode](PluginInstance& p, CanaryBuffer& buffer, GuardedMemory&) {
                                return double(p.dispatch(opcode, index, 0, buffer.bytes));
                            },
                            0.0});
        rows.push_back({"setProgram" + at,
                        [index](PluginInstance& p, CanaryBuffer&, GuardedMemory&) {
                            p.dispatch(effSetProgram, 0, index);
                            return double(p.dispatch(effGetProgram));
                        },
                        0.0});
    }

    rows.push_back({"setProgramName with 30 characters",
                    [](PluginInstance& p, CanaryBuffer&, GuardedMemory&) {
                        return double(p.dispatch(effSetProgramName, 0, 0,
                                                 const_cast<char*>("abcdefghijklmnopqrstuvwxyz0123")));
                    },
                    0.0, kDefaults, "abcdefghijklmnopqrstuvwx"});
    for (std::size_t length : {24u, 25u}) {
        // The host's text ends at the guard page with no terminator in it at all.
        rows.push_back({"setProgramName with " + std::to_string(length) + " unterminated characters",
                        [length](PluginInstance& p, CanaryBuffer&, GuardedMemory& memory) {
                            const std::string text(length, 'n');
                            return double(p.dispatch(effSetProgramName, 0, 0,
                                                     memory.endingAtGuard(text.data(), length)));
                        },
                        0.0, kDefaults, std::string(24, 'n')});
    }
    rows.push_back({"canDo with a long text",
                    [](PluginInstance& p, CanaryBuffer&, GuardedMemory&) {
                        const std::string text(1000, 'x');
                        return double(p.dispatch(effCanDo, 0, 0, const_cast<char*>(text.c_str())));
                    },
                    -1.0});
    rows.push_back({"processing zero frames",
                    [](PluginInstance& p, CanaryBuffer& buffer, GuardedMemory&) {
                        float* channels[2] = {reinterpret_cast<float*>(buffer.bytes),
                                              reinterpret_cast<float*>(buffer.bytes)};
                        p.process(channels, channels, 0);
                        return 0.0;
                    },
                    0.0});
    return rows;
}

TEST(BadInput, EveryRequestAnswersAndStaysInBounds)
{
    GuardedMemory memory;
    for (const BadInput& row : badInputs()) {
        SCOPED_TRACE(row.what);
        auto plugin = createThrough("VSTPluginMain");
        ASSERT_TRUE(plugin);
        CanaryBuffer buffer;
        EXPECT_EQ(row.request(*plugin, buffer, memory), row.answer);
        EXPECT_TRUE(buffer.untouched());
        EXPECT_EQ(parametersOf(*plugin), row.parameters);
        EXPECT_EQ(programNameOf(*plugin), row.programName);
        EXPECT_EQ(plugin->close(), 1);
    }
}

// ---------------------------------------------------------------------------------------
// Latency: at the centre settings the effect passes a clean signal unchanged, one frame
// late, which is what it reports in initialDelay.

// A tiny background keeps every sample above the level below which the input is replaced
// by noise, and the impulse stays well below the clipper's threshold.
constexpr double kBackground = 1e-9;
constexpr double kImpulse = 0.5;

template <typename Sample>
void checkImpulseComesOutOneFrameLate(float sampleRate, int block, int impulseAt)
{
    SCOPED_TRACE(std::string(sizeof(Sample) == 4 ? "32-bit" : "64-bit") + " samples at " +
                 std::to_string(sampleRate) + " Hz");
    auto plugin = createThrough("VSTPluginMain");
    ASSERT_TRUE(plugin);
    plugin->start(sampleRate, block);
    const int delay = plugin->effect()->initialDelay;
    ASSERT_EQ(delay, 1);

    const int frames = 3 * block;
    std::vector<Sample> inL(frames, Sample(kBackground)), inR(frames, Sample(-kBackground));
    inL[impulseAt] = Sample(kImpulse);
    inR[impulseAt] = Sample(-kImpulse);
    std::vector<Sample> outL(frames), outR(frames);
    for (int start = 0; start < frames; start += block) {
        Sample* ins[2] = {inL.data() + start, inR.data() + start};
        Sample* outs[2] = {outL.data() + start, outR.data() + start};
        plugin->process(ins, outs, block);
    }

    // The clipper holds nothing yet in the first frame; the 32-bit path dithers even that.
    const double firstFrameBound = sizeof(Sample) == 8 ? 0.0 : 5.447e-8;
    EXPECT_LE(std::fabs(outL[0]), firstFrameBound);
    EXPECT_LE(std::fabs(outR[0]), firstFrameBound);
    // The split into bands and their sum round in 64 bits (a few units in the last place of
    // the impulse); the 32-bit path adds dither below one unit in the last place of a 32-bit
    // sample, so it may land one unit (2^-24 at the impulse) away.
    const double tolerance = sizeof(Sample) == 8 ? 1e-15 : std::ldexp(1.0, -24);
    for (int frame = delay; frame < frames; ++frame) {
        ASSERT_NEAR(outL[frame], inL[frame - delay], tolerance) << "frame " << frame;
        ASSERT_NEAR(outR[frame], inR[frame - delay], tolerance) << "frame " << frame;
    }
}

TEST(Latency, ImpulseComesOutOneFrameLateOnBothEntries)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f, 705600.0f}) {
        checkImpulseComesOutOneFrameLate<float>(rate, 64, 10);
        checkImpulseComesOutOneFrameLate<double>(rate, 64, 10);
        // The frame late crosses into the next block.
        checkImpulseComesOutOneFrameLate<float>(rate, 64, 63);
        checkImpulseComesOutOneFrameLate<double>(rate, 64, 63);
    }
}

}  // namespace

int main(int argc, char** argv) { return runTestsOnLibrary(library, "plug-in library", argc, argv); }
