// The CLAP interface's types, structs, identifiers and constants, written from the published
// facts of its binary interface: only what a stereo effect without an editor meets. Every
// object is a plain C struct holding its own function pointers, each taking the object it
// was called through first; extension tables hold functions only and take the plug-in (or
// the host). The plug-in's layer and the test hosts share this one definition, and the
// assertions at the end pin every field for each platform and width we build.
#pragma once

#include <cstddef>
#include <cstdint>

// Every CLAP function: cdecl on Windows (the caller removes the arguments, on Win32 too,
// unlike VST3), the platform's C convention elsewhere.
#if defined(_WIN32)
#define ZALVO_CLAP_CALL __cdecl
#else
#define ZALVO_CLAP_CALL
#endif

namespace clap {

#if defined(_WIN32)
// Known at compile time, so pick() can choose a layout column inside a static_assert. It matters
// for 32-bit builds alone, because pick() tests the pointer width first.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

using Id = std::uint32_t;
constexpr Id kInvalidId = 0xFFFFFFFFu;
// Both sizes are part of the binary layout, since the arrays sit inside the structs: in
// AudioPortInfo the name starts at 4, so flags lands at 4 + 256 = 260. Another size would move
// every later field.
constexpr std::size_t kNameSize = 256;   // name arrays, NUL included
constexpr std::size_t kPathSize = 1024;  // the parameter's module path

// Three 32-bit words, 12 bytes with 4-byte alignment. A pointer that follows starts at 12 in a
// 32-bit build, but at 16 in a 64-bit one, after 4 bytes of padding.
struct Version {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};
// What this layer declares; any host of major version 1 or later understands it.
constexpr Version kVersion = {1, 2, 10};
// Minor and revision play no part: 0.26.0 is refused, while 1.0.0 and 2.0.0 both pass.
constexpr bool compatible(const Version& version) { return version.major >= 1; }

// The tables below refer to these types through pointers before they are defined, and an
// incomplete type is enough for that.
struct Plugin;
struct Host;
struct PluginDescriptor;

// Member order is the contract with the host. clap_entry also fills this struct by position, so a
// reordering here must be matched there.
struct PluginEntry {
    Version clapVersion;
    bool(ZALVO_CLAP_CALL* init)(const char* pluginPath);
    void(ZALVO_CLAP_CALL* deinit)();
    // The result is untyped: the caller casts it to the table that belongs to the identifier it
    // asked for, and must check for null first, which is the answer to an unknown identifier.
    const void*(ZALVO_CLAP_CALL* getFactory)(const char* factoryId);
};

// Descriptors are looked up by index, from 0 to the count minus one, but a plug-in is created by
// its identifier string, the descriptor's id.
struct PluginFactory {
    std::uint32_t(ZALVO_CLAP_CALL* getPluginCount)(const PluginFactory* factory);
    const PluginDescriptor*(ZALVO_CLAP_CALL* getPluginDescriptor)(const PluginFactory* factory,
                                                                  std::uint32_t index);
    const Plugin*(ZALVO_CLAP_CALL* createPlugin)(const PluginFactory* factory, const Host* host,
                                                 const char* pluginId);
};

// Holds pointers to its texts, not copies, so the strings and the features array must live as long
// as anyone may read the descriptor.
struct PluginDescriptor {
    Version clapVersion;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manualUrl;
    const char* supportUrl;
    const char* version;
    const char* description;
    const char* const* features;  // ends with a null pointer
};

struct Host {
    Version clapVersion;
    // Belongs to the host, which finds its own object through it when a function below hands the
    // Host pointer back. The plug-in leaves it alone.
    void* hostData;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // The counterpart of Plugin::getExtension, with the same rule: null means not supported,
    // otherwise cast to the table the identifier names.
    const void*(ZALVO_CLAP_CALL* getExtension)(const Host* host, const char* extensionId);
    void(ZALVO_CLAP_CALL* requestRestart)(const Host* host);
    void(ZALVO_CLAP_CALL* requestProcess)(const Host* host);
    void(ZALVO_CLAP_CALL* requestCallback)(const Host* host);
};

// ---------------------------------------------------------------------------------------
// Events.

constexpr std::uint16_t kCoreEventSpace = 0;
// The underlying type matches EventHeader::type, so the two compare without a cast. A number has
// this meaning only when the header's spaceId is kCoreEventSpace; other spaces number their events
// for themselves.
enum EventType : std::uint16_t {
    kEventParamValue = 5,
    kEventParamMod = 6,
    kEventParamGestureBegin = 7,
    kEventTransport = 9,
};

// Stands at the start of every event, so a list can hand out header pointers for events of
// different kinds. Check spaceId and type before casting to a larger struct. The fields fill 4 + 4
// + 2 + 2 + 4 = 16 bytes without padding.
struct EventHeader {
    std::uint32_t size;  // of the whole event, this header included
    std::uint32_t time;  // frame within the block
    std::uint16_t spaceId;
    std::uint16_t type;
    std::uint32_t flags;
};

// Also the layout of the modulation event, whose value is an amount.
struct EventParamValue {
    // Must stay first: at offset 0, a pointer to the header is also a pointer to the whole event.
    EventHeader header;
    Id paramId;
    // The value from ParamInfo::cookie, handed back so that the plug-in can reach the parameter
    // without searching by id. It may be null, and then paramId has to do.
    void* cookie;
    std::int32_t noteId;  // -1 for every note, as the next three
    std::int16_t portIndex;
    std::int16_t channel;
    std::int16_t key;
    // The one field here with three different offsets. With 8-byte pointers key ends at 42 and the
    // double goes to 48; with 4-byte pointers key ends at 34, and the double goes to 36 on Linux
    // i386 but to 40 on Win32.
    double value;
};

// Left incomplete: Process carries a pointer to it, which needs no definition, and any attempt to
// read through that pointer fails to compile.
struct EventTransport;  // read by nobody here

// A list reached through functions, so its storage stays the provider's business. Valid indices
// run from 0 to size() minus one, and ctx is for the provider's own use.
struct InputEvents {
    void* ctx;
    std::uint32_t(ZALVO_CLAP_CALL* size)(const InputEvents* list);
    const EventHeader*(ZALVO_CLAP_CALL* get)(const InputEvents* list, std::uint32_t index);
};

struct OutputEvents {
    void* ctx;
    // False means that the event was not taken, so the caller can't count on the receiver having
    // seen it.
    bool(ZALVO_CLAP_CALL* tryPush)(const OutputEvents* list, const EventHeader* event);
};

// ---------------------------------------------------------------------------------------
// Processing.

struct AudioBuffer {
    // One pointer per channel, channelCount of them. A buffer carries its samples in data32 or in
    // data64, so see which one is set before reading.
    float** data32;
    double** data64;
    std::uint32_t channelCount;
    std::uint32_t latency;
    // Bit n set says that channel n holds one value throughout the block. It is a hint: the
    // samples must still be there for a reader that ignores it.
    std::uint64_t constantMask;
};

// All that one process call works on. Its 8-byte first member gives the struct 8-byte alignment on
// Win32 and 4-byte on Linux i386, although the size is 40 on both.
struct Process {
    std::int64_t steadyTime;
    std::uint32_t framesCount;
    const EventTransport* transport;
    // The const covers the AudioBuffer structs, not the samples: data32 is still a float**, so the
    // compiler won't stop a write into an input channel.
    const AudioBuffer* audioInputs;
    AudioBuffer* audioOutputs;
    std::uint32_t audioInputsCount;
    std::uint32_t audioOutputsCount;
    const InputEvents* inEvents;
    const OutputEvents* outEvents;
};

// Zero is the error and success is positive, so don't test the result as if zero meant fine.
// Plugin::process returns a plain std::int32_t, to which these values convert implicitly.
enum ProcessStatus : std::int32_t {
    kProcessError = 0,
    kProcessContinue = 1,
    kProcessContinueIfNotQuiet = 2,
    kProcessTail = 3,
    kProcessSleep = 4,
};

struct Plugin {
    const PluginDescriptor* desc;
    // Where the plug-in keeps the pointer to its own instance; the functions below receive the
    // Plugin and recover their state from here.
    void* pluginData;
    // Comes once after createPlugin and before the other calls; destroy comes last.
    bool(ZALVO_CLAP_CALL* init)(const Plugin* plugin);
    void(ZALVO_CLAP_CALL* destroy)(const Plugin* plugin);
    // minFrames and maxFrames bound the framesCount of the blocks until deactivate, so buffers can
    // be sized here rather than while processing. startProcessing and stopProcessing come in pairs
    // between the two.
    bool(ZALVO_CLAP_CALL* activate)(const Plugin* plugin, double sampleRate,
                                    std::uint32_t minFrames, std::uint32_t maxFrames);
    void(ZALVO_CLAP_CALL* deactivate)(const Plugin* plugin);
    bool(ZALVO_CLAP_CALL* startProcessing)(const Plugin* plugin);
    void(ZALVO_CLAP_CALL* stopProcessing)(const Plugin* plugin);
    void(ZALVO_CLAP_CALL* reset)(const Plugin* plugin);
    std::int32_t(ZALVO_CLAP_CALL* process)(const Plugin* plugin, const Process* process);
    const void*(ZALVO_CLAP_CALL* getExtension)(const Plugin* plugin, const char* extensionId);
    // The host's answer to Host::requestCallback.
    void(ZALVO_CLAP_CALL* onMainThread)(const Plugin* plugin);
};

// ---------------------------------------------------------------------------------------
// Extensions: identifiers, then the plug-in's tables and what they fill.

constexpr char kPluginFactoryId[] = "clap.plugin-factory";
// Identifiers are matched as text, not by address, since host and plug-in each hold their own
// copy. One differing character makes the extension count as absent.
constexpr char kAudioPortsId[] = "clap.audio-ports";
constexpr char kParamsId[] = "clap.params";
constexpr char kStateId[] = "clap.state";
constexpr char kLatencyId[] = "clap.latency";
constexpr char kTailId[] = "clap.tail";

// Bits to be combined with or: a main port that also takes doubles has 1 | 2 = 3. Bit 2 has no
// name here, hence the step from 1 to 3.
constexpr std::uint32_t kPortIsMain = 1u << 0;
constexpr std::uint32_t kPortSupports64Bits = 1u << 1;
constexpr std::uint32_t kPortRequiresCommonSampleSize = 1u << 3;
constexpr char kPortStereo[] = "stereo";

// The caller supplies the struct and PluginAudioPorts::get fills it. The name is copied in, NUL
// included, while portType is a mere pointer and must refer to text that outlives the call.
struct AudioPortInfo {
    Id id;
    char name[kNameSize];
    std::uint32_t flags;
    std::uint32_t channelCount;
    const char* portType;
    // The id of the port on the opposite side that may share its buffers with this one, or
    // kInvalidId for none.
    Id inPlacePair;
};

// Inputs and outputs are counted and indexed separately, so index 0 exists on both sides and
// isInput decides which is meant.
struct PluginAudioPorts {
    std::uint32_t(ZALVO_CLAP_CALL* count)(const Plugin* plugin, bool isInput);
    bool(ZALVO_CLAP_CALL* get)(const Plugin* plugin, std::uint32_t index, bool isInput,
                               AudioPortInfo* info);
};

// These combine as well: a stepped, automatable bypass has 1 | 16 | 32 = 49.
constexpr std::uint32_t kParamIsStepped = 1u << 0;
constexpr std::uint32_t kParamIsReadonly = 1u << 3;
constexpr std::uint32_t kParamIsBypass = 1u << 4;
constexpr std::uint32_t kParamIsAutomatable = 1u << 5;
constexpr std::uint32_t kParamIsModulatable = 1u << 10;

struct ParamInfo {
    Id id;
    std::uint32_t flags;
    void* cookie;
    char name[kNameSize];
    char module[kPathSize];
    double minValue;
    double maxValue;
    double defaultValue;
};

// getInfo takes an index below count(), but the other lookups take the id that ParamInfo reported.
// The two need not be equal, so don't pass one for the other.
struct PluginParams {
    std::uint32_t(ZALVO_CLAP_CALL* count)(const Plugin* plugin);
    bool(ZALVO_CLAP_CALL* getInfo)(const Plugin* plugin, std::uint32_t index, ParamInfo* info);
    bool(ZALVO_CLAP_CALL* getValue)(const Plugin* plugin, Id paramId, double* value);
    // capacity is the size of text in bytes, terminating NUL included.
    bool(ZALVO_CLAP_CALL* valueToText)(const Plugin* plugin, Id paramId, double value,
                                       char* text, std::uint32_t capacity);
    bool(ZALVO_CLAP_CALL* textToValue)(const Plugin* plugin, Id paramId, const char* text,
                                       double* value);
    // Carries parameter events when no audio block is there to bring them; the lists are of the
    // same kind as in Process.
    void(ZALVO_CLAP_CALL* flush)(const Plugin* plugin, const InputEvents* in,
                                 const OutputEvents* out);
};

// The host's side of the parameters: told to read the values again after a state load.
constexpr std::uint32_t kParamRescanValues = 1u << 0;
// Asked of the host under kParamsId, the identifier that gives PluginParams when asked of the
// plug-in. Which side was asked decides the cast.
struct HostParams {
    void(ZALVO_CLAP_CALL* rescan)(const Host* host, std::uint32_t flags);
    void(ZALVO_CLAP_CALL* clear)(const Host* host, Id paramId, std::uint32_t flags);
    void(ZALVO_CLAP_CALL* requestFlush)(const Host* host);
};

// Both may move fewer bytes than asked; read gives 0 at the end, -1 on error.
struct InputStream {
    void* ctx;
    // The result is signed although size is not, which leaves room for the error value. A reader
    // has to loop: if it asks for 100 bytes and gets 60, it asks again for 40 at buffer + 60.
    std::int64_t(ZALVO_CLAP_CALL* read)(const InputStream* stream, void* buffer,
                                        std::uint64_t size);
};

struct OutputStream {
    void* ctx;
    // Needs the same loop as read, or a short write would leave a truncated state behind.
    std::int64_t(ZALVO_CLAP_CALL* write)(const OutputStream* stream, const void* buffer,
                                         std::uint64_t size);
};

struct PluginState {
    bool(ZALVO_CLAP_CALL* save)(const Plugin* plugin, const OutputStream* stream);
    bool(ZALVO_CLAP_CALL* load)(const Plugin* plugin, const InputStream* stream);
};

// The latency's and the tail's tables have the same one slot.
struct PluginLatency {
    // Counted in samples, as is the tail below.
    std::uint32_t(ZALVO_CLAP_CALL* get)(const Plugin* plugin);
};
struct PluginTail {
    std::uint32_t(ZALVO_CLAP_CALL* get)(const Plugin* plugin);
};

// ---------------------------------------------------------------------------------------
// The layout, pinned. Offsets are given as (64-bit: x86-64 and aarch64 Linux, Win64;
// Linux i386; Win32): the two 32-bit platforms differ only where Linux i386 aligns an 8-byte
// member to 4.

namespace layout {

// Width is tested before platform, so Win64 takes the first column. For pick(56, 44, 48) a 64-bit
// build gets 56, Win32 48 and Linux i386 44.
constexpr std::size_t pick(std::size_t bits64, std::size_t linuxI386, std::size_t win32)
{
    return sizeof(void*) == 8 ? bits64 : kWindows ? win32 : linuxI386;
}
// One pointer slot; the same offsets on both 32-bit platforms.
constexpr std::size_t slot(int index) { return static_cast<std::size_t>(index) * sizeof(void*); }
// For offsets that depend on pointer width alone; where an 8-byte member shifts things on Win32,
// use pick().
constexpr std::size_t p(std::size_t bits64, std::size_t bits32)
{
    return sizeof(void*) == 8 ? bits64 : bits32;
}

static_assert(sizeof(bool) == 1, "CLAP's bool is one byte");
static_assert(sizeof(Version) == 12 && offsetof(Version, revision) == 8);
// 12 bytes of version, padded to 16, plus three 8-byte pointers make 40; in 32 bits, 12 + 3 * 4 =
// 24.
static_assert(sizeof(PluginEntry) == p(40, 24) && offsetof(PluginEntry, init) == p(16, 12) &&
              offsetof(PluginEntry, deinit) == p(24, 16) &&
              offsetof(PluginEntry, getFactory) == p(32, 20));
// In a struct made of pointers, member n sits at slot(n). Checking by name also catches two
// swapped members, which would leave the size unchanged.
static_assert(sizeof(PluginFactory) == slot(3) &&
              offsetof(PluginFactory, getPluginDescriptor) == slot(1) &&
              offsetof(PluginFactory, createPlugin) == slot(2));
// Nine pointers after the version: 16 + 72 = 88, or 12 + 36 = 48. Host below has the same shape.
static_assert(sizeof(PluginDescriptor) == p(88, 48) && offsetof(PluginDescriptor, id) == p(16, 12) &&
              offsetof(PluginDescriptor, name) == p(24, 16) &&
              offsetof(PluginDescriptor, vendor) == p(32, 20) &&
              offsetof(PluginDescriptor, url) == p(40, 24) &&
              offsetof(PluginDescriptor, manualUrl) == p(48, 28) &&
              offsetof(PluginDescriptor, supportUrl) == p(56, 32) &&
              offsetof(PluginDescriptor, version) == p(64, 36) &&
              offsetof(PluginDescriptor, description) == p(72, 40) &&
              offsetof(PluginDescriptor, features) == p(80, 44));
static_assert(sizeof(Host) == p(88, 48) && offsetof(Host, hostData) == p(16, 12) &&
              offsetof(Host, name) == p(24, 16) && offsetof(Host, vendor) == p(32, 20) &&
              offsetof(Host, url) == p(40, 24) && offsetof(Host, version) == p(48, 28) &&
              offsetof(Host, getExtension) == p(56, 32) &&
              offsetof(Host, requestRestart) == p(64, 36) &&
              offsetof(Host, requestProcess) == p(72, 40) &&
              offsetof(Host, requestCallback) == p(80, 44));
static_assert(sizeof(Plugin) == slot(12) && offsetof(Plugin, pluginData) == slot(1) &&
              offsetof(Plugin, init) == slot(2) && offsetof(Plugin, destroy) == slot(3) &&
              offsetof(Plugin, activate) == slot(4) && offsetof(Plugin, deactivate) == slot(5) &&
              offsetof(Plugin, startProcessing) == slot(6) &&
              offsetof(Plugin, stopProcessing) == slot(7) && offsetof(Plugin, reset) == slot(8) &&
              offsetof(Plugin, process) == slot(9) && offsetof(Plugin, getExtension) == slot(10) &&
              offsetof(Plugin, onMainThread) == slot(11));

// Size and offsets agree on both 32-bit platforms, so alignof is the one check here that tells
// them apart.
static_assert(sizeof(Process) == pick(64, 40, 40) && alignof(Process) == pick(8, 4, 8) &&
              offsetof(Process, framesCount) == 8 &&
              offsetof(Process, transport) == pick(16, 12, 12) &&
              offsetof(Process, audioInputs) == pick(24, 16, 16) &&
              offsetof(Process, audioOutputs) == pick(32, 20, 20) &&
              offsetof(Process, audioInputsCount) == pick(40, 24, 24) &&
              offsetof(Process, audioOutputsCount) == pick(44, 28, 28) &&
              offsetof(Process, inEvents) == pick(48, 32, 32) &&
              offsetof(Process, outEvents) == pick(56, 36, 36));
static_assert(sizeof(AudioBuffer) == pick(32, 24, 24) && alignof(AudioBuffer) == pick(8, 4, 8) &&
              offsetof(AudioBuffer, data64) == p(8, 4) &&
              offsetof(AudioBuffer, channelCount) == p(16, 8) &&
              offsetof(AudioBuffer, latency) == p(20, 12) &&
              offsetof(AudioBuffer, constantMask) == p(24, 16));

static_assert(sizeof(EventHeader) == 16 && offsetof(EventHeader, time) == 4 &&
              offsetof(EventHeader, spaceId) == 8 && offsetof(EventHeader, type) == 10 &&
              offsetof(EventHeader, flags) == 12);
static_assert(sizeof(EventParamValue) == pick(56, 44, 48) &&
              offsetof(EventParamValue, paramId) == 16 &&
              offsetof(EventParamValue, cookie) == p(24, 20) &&
              offsetof(EventParamValue, noteId) == p(32, 24) &&
              offsetof(EventParamValue, portIndex) == p(36, 28) &&
              offsetof(EventParamValue, channel) == p(38, 30) &&
              offsetof(EventParamValue, key) == p(40, 32) &&
              offsetof(EventParamValue, value) == pick(48, 36, 40));
static_assert(sizeof(InputEvents) == slot(3) && offsetof(InputEvents, size) == slot(1) &&
              offsetof(InputEvents, get) == slot(2));
static_assert(sizeof(OutputEvents) == slot(2) && offsetof(OutputEvents, tryPush) == slot(1));

// In 64 bits channelCount ends at 268, so the pointer moves to 272; inPlacePair ends at 284 and
// the struct is padded to 288.
static_assert(sizeof(AudioPortInfo) == p(288, 276) && offsetof(AudioPortInfo, name) == 4 &&
              offsetof(AudioPortInfo, flags) == 260 &&
              offsetof(AudioPortInfo, channelCount) == 264 &&
              offsetof(AudioPortInfo, portType) == p(272, 268) &&
              offsetof(AudioPortInfo, inPlacePair) == p(280, 272));
static_assert(sizeof(PluginAudioPorts) == slot(2) && offsetof(PluginAudioPorts, get) == slot(1));
// In 32 bits module ends at 268 + 1024 = 1292. Linux i386 puts minValue right there, while Win32
// rounds up to 1296, which is also where the 64-bit layout arrives.
static_assert(sizeof(ParamInfo) == pick(1320, 1316, 1320) && offsetof(ParamInfo, flags) == 4 &&
              offsetof(ParamInfo, cookie) == 8 && offsetof(ParamInfo, name) == p(16, 12) &&
              offsetof(ParamInfo, module) == p(272, 268) &&
              offsetof(ParamInfo, minValue) == pick(1296, 1292, 1296) &&
              offsetof(ParamInfo, maxValue) == pick(1304, 1300, 1304) &&
              offsetof(ParamInfo, defaultValue) == pick(1312, 1308, 1312));
static_assert(sizeof(PluginParams) == slot(6) && offsetof(PluginParams, getInfo) == slot(1) &&
              offsetof(PluginParams, getValue) == slot(2) &&
              offsetof(PluginParams, valueToText) == slot(3) &&
              offsetof(PluginParams, textToValue) == slot(4) &&
              offsetof(PluginParams, flush) == slot(5));
static_assert(sizeof(HostParams) == slot(3) && offsetof(HostParams, clear) == slot(1) &&
              offsetof(HostParams, requestFlush) == slot(2));
static_assert(sizeof(InputStream) == slot(2) && offsetof(InputStream, read) == slot(1));
static_assert(sizeof(OutputStream) == slot(2) && offsetof(OutputStream, write) == slot(1));
static_assert(sizeof(PluginState) == slot(2) && offsetof(PluginState, load) == slot(1));
static_assert(sizeof(PluginLatency) == slot(1) && sizeof(PluginTail) == slot(1));

}  // namespace layout

}  // namespace clap
