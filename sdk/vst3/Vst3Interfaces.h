// The VST3 interfaces an effect meets, as the binary interface lays them out: an interface
// pointer points at an object whose first word points at a table of functions, slot by
// slot in the order given below, each taking the interface pointer first. Written as plain
// tables of function pointers so that no C++ run time (virtual tables, RTTI) is involved;
// the assertions pin every slot and struct field for each platform and width we build.
#pragma once

#include "Vst3Types.h"

namespace vst3 {

// ---------------------------------------------------------------------------------------
// Structures passed across the interface. Fields keep their natural alignment; the only
// difference between platforms is that Linux i386 aligns 8-byte members to 4.

struct FactoryInfo {
    // The texts sit inside the record as fixed arrays, not behind pointers, so whoever fills them
    // must cut them to fit and keep room for the closing zero: vendor holds 63 characters. The
    // arrays add up to 64 + 256 + 128, which puts flags at 448.
    char vendor[64];
    char url[256];
    char email[128];
    std::int32_t flags;
};

struct ClassInfo {
    // Raw bytes in the order makeUid gives for the platform, not text. They may contain zeros, so
    // they have to be copied as 16 bytes and never with a string function.
    char cid[16];
    // kManyInstances here means that the number of instances has no limit.
    std::int32_t cardinality;
    char category[32];
    char name[64];
};

// The first four fields repeat ClassInfo at the same offsets, and the new ones start at 116, where
// ClassInfo ends. A change to one record's head has to be made in the other too.
struct ClassInfo2 {
    char cid[16];
    std::int32_t cardinality;
    char category[32];
    char name[64];
    std::uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

// Only name, vendor, version and sdkVersion are widened; category and subCategories stay one byte
// per character. The name still starts at 52 but now takes 128 bytes, so classFlags moves from 116
// to 180 and neither of the narrower records can be copied over this one whole.
struct ClassInfoUtf16 {
    char cid[16];
    std::int32_t cardinality;
    char category[32];
    Utf16 name[64];
    std::uint32_t classFlags;
    char subCategories[128];
    Utf16 vendor[64];
    Utf16 version[64];
    Utf16 sdkVersion[64];
};

struct BusInfo {
    std::int32_t mediaType;
    std::int32_t direction;
    std::int32_t channelCount;
    // 128 UTF-16 units held inline, 256 bytes including the closing zero, so busType follows at 12
    // + 256 = 268.
    String128 name;
    std::int32_t busType;
    std::uint32_t flags;
};

struct RoutingInfo {
    std::int32_t mediaType;
    std::int32_t busIndex;
    std::int32_t channel;
};

struct ParameterInfo {
    ParamId id;
    String128 title;
    String128 shortTitle;
    String128 units;
    std::int32_t stepCount;  // 0 continuous, n: n + 1 values
    // The fields before it take 4 + 3 * 256 + 4 = 776 bytes, already a multiple of 8. The double
    // therefore needs no padding under either alignment rule, and this record has one layout on
    // every platform.
    ParamValue defaultNormalizedValue;
    std::int32_t unitId;
    // A set of bits that are combined with or: an automatable bypass is kCanAutomate | kIsBypass,
    // which is 0x10001.
    std::int32_t flags;
};

struct ProcessSetup {
    std::int32_t processMode;
    std::int32_t symbolicSampleSize;
    std::int32_t maxSamplesPerBlock;
    // Three 32-bit fields end at 12. Where doubles align to 8, four bytes of padding move this one
    // to 16; Linux i386 leaves it at 12.
    double sampleRate;
};

struct AudioBusBuffers {
    std::int32_t numChannels;
    // One bit per channel, the first channel in bit 0: a stereo bus that is silent on both sides
    // has the value 3.
    std::uint64_t silenceFlags;
    // Nothing in this record says which member is valid. The choice comes from symbolicSampleSize
    // in the ProcessData around it: kSample32 means channels32, kSample64 means channels64. Either
    // one points at numChannels channel pointers.
    union {
        float** channels32;
        double** channels64;
    };
};

struct Chord {
    std::uint8_t keyNote;
    std::uint8_t rootNote;
    std::int16_t chordMask;
};

struct FrameRate {
    std::uint32_t framesPerSecond;
    std::uint32_t flags;
};

// Read by nobody here; declared whole so that test hosts can hand one over as hosts do.
struct ProcessContext {
    // Bits that tell which of the fields below the host has filled in; a field whose bit is clear
    // has no meaning.
    std::uint32_t state;
    double sampleRate;
    std::int64_t projectTimeSamples;
    std::int64_t systemTime;
    std::int64_t continuousTimeSamples;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    std::int32_t timeSigNumerator;
    std::int32_t timeSigDenominator;
    Chord chord;
    std::int32_t smpteOffsetSubframes;
    FrameRate frameRate;
    // Ends at 108 where doubles align to 8, and the record is then padded to 112. On Linux i386 it
    // ends at 104 and no padding follows.
    std::int32_t samplesToNextClock;
};

// The part of an object the other side sees: one word that leads to its table. A call passes the
// same pointer back, as in p->methods->unknown.addRef(p). Because self is a void pointer, the
// compiler does not notice a wrong one. An object that offers several interfaces holds one such
// word for each and must work back from self to its own start.
template <typename Methods>
struct Interface {
    const Methods* methods;
};

// Names alone are enough here, because Interface stores only a pointer to its table. ProcessData
// and the tables below can then mention these interfaces before their methods are spelled out.
struct UnknownMethods;
struct StreamMethods;
struct ParameterChangesMethods;
struct ValueQueueMethods;
using Unknown = Interface<UnknownMethods>;
using Stream = Interface<StreamMethods>;
using ParameterChanges = Interface<ParameterChangesMethods>;
using ValueQueue = Interface<ValueQueueMethods>;

// Five 32-bit fields end at 20. With 8-byte pointers the first pointer is padded to 24; with
// 4-byte pointers it follows directly. There is no 8-byte number in the record, so both 32-bit
// platforms agree on it.
struct ProcessData {
    std::int32_t processMode;
    std::int32_t symbolicSampleSize;
    std::int32_t numSamples;
    std::int32_t numInputs;  // buses, not channels
    std::int32_t numOutputs;
    // Points at an array of numInputs records, one per bus, each with its own channel count;
    // outputs pairs with numOutputs in the same way.
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    ParameterChanges* inputParameterChanges;
    ParameterChanges* outputParameterChanges;
    // The event lists are left untyped: the pointers keep their place in the record, but no method
    // can be called through them with the types given here.
    void* inputEvents;
    void* outputEvents;
    ProcessContext* processContext;
};

// ---------------------------------------------------------------------------------------
// Method tables. `self` is the interface pointer the call came through.

struct UnknownMethods {
    // Looks an interface up by the 16 bytes at iid. On success it stores the pointer in object
    // with a reference already added, which the caller must release; otherwise it stores null and
    // returns kNoInterface.
    Result(ZALVO_VST3_CALL* queryInterface)(void* self, const char* iid, void** object);
    std::uint32_t(ZALVO_VST3_CALL* addRef)(void* self);
    std::uint32_t(ZALVO_VST3_CALL* release)(void* self);
};

// One table for the three factory generations: each extends the one before.
struct FactoryMethods {
    // Each table starts with these three methods, so any interface pointer can also be used as an
    // Unknown. The nested struct holds function pointers only and adds no padding, so the next
    // method lands in slot 3, just as in a flat list.
    UnknownMethods unknown;
    Result(ZALVO_VST3_CALL* getFactoryInfo)(void* self, FactoryInfo* info);
    std::int32_t(ZALVO_VST3_CALL* countClasses)(void* self);
    Result(ZALVO_VST3_CALL* getClassInfo)(void* self, std::int32_t index, ClassInfo* info);
    // Takes two identifiers: cid picks the class, iid the interface wanted on the new object. Both
    // are 16 raw bytes, and the caller owns the reference that comes back in object.
    Result(ZALVO_VST3_CALL* createInstance)(void* self, const char* cid, const char* iid,
                                            void** object);
    // The first generation ends at slot 6, the second adds this slot, and the third adds the two
    // after it. An older request can be answered with the same table, since its caller uses just
    // the leading slots.
    Result(ZALVO_VST3_CALL* getClassInfo2)(void* self, std::int32_t index, ClassInfo2* info);
    Result(ZALVO_VST3_CALL* getClassInfoUtf16)(void* self, std::int32_t index,
                                               ClassInfoUtf16* info);
    Result(ZALVO_VST3_CALL* setHostContext)(void* self, Unknown* context);
};

struct ComponentMethods {
    UnknownMethods unknown;
    // The host's context comes as a plain Unknown; anything more than reference counting has to be
    // asked for through queryInterface.
    Result(ZALVO_VST3_CALL* initialize)(void* self, Unknown* context);
    Result(ZALVO_VST3_CALL* terminate)(void* self);
    // The caller provides room for 16 bytes at classId, and they are written in the platform's
    // identifier order.
    Result(ZALVO_VST3_CALL* getControllerClassId)(void* self, char* classId);
    Result(ZALVO_VST3_CALL* setIoMode)(void* self, std::int32_t mode);
    std::int32_t(ZALVO_VST3_CALL* getBusCount)(void* self, std::int32_t type, std::int32_t dir);
    Result(ZALVO_VST3_CALL* getBusInfo)(void* self, std::int32_t type, std::int32_t dir,
                                        std::int32_t index, BusInfo* bus);
    Result(ZALVO_VST3_CALL* getRoutingInfo)(void* self, RoutingInfo* in, RoutingInfo* out);
    // The flag must stay a one-byte type. The caller need not set the rest of the register or
    // stack word, so a callee that read an int could take a false for true.
    Result(ZALVO_VST3_CALL* activateBus)(void* self, std::int32_t type, std::int32_t dir,
                                         std::int32_t index, Bool8 state);
    Result(ZALVO_VST3_CALL* setActive)(void* self, Bool8 state);
    // setState and getState have the same signature, so the compiler would accept them in the
    // wrong order. The assertion that puts getState in slot 13 catches a swap.
    Result(ZALVO_VST3_CALL* setState)(void* self, Stream* state);
    Result(ZALVO_VST3_CALL* getState)(void* self, Stream* state);
};

struct AudioProcessorMethods {
    UnknownMethods unknown;
    // Each array has as many entries as the count after it, one per bus. An arrangement is a set
    // of speaker bits, so kStereo, 0x3, stands for two channels.
    Result(ZALVO_VST3_CALL* setBusArrangements)(void* self, SpeakerArrangement* inputs,
                                                std::int32_t numIns, SpeakerArrangement* outputs,
                                                std::int32_t numOuts);
    Result(ZALVO_VST3_CALL* getBusArrangement)(void* self, std::int32_t dir, std::int32_t index,
                                               SpeakerArrangement* arr);
    Result(ZALVO_VST3_CALL* canProcessSampleSize)(void* self, std::int32_t symbolicSampleSize);
    // Returns the number itself, not a Result, so there is no way to report a failure here.
    std::uint32_t(ZALVO_VST3_CALL* getLatencySamples)(void* self);
    Result(ZALVO_VST3_CALL* setupProcessing)(void* self, ProcessSetup* setup);
    Result(ZALVO_VST3_CALL* setProcessing)(void* self, Bool8 state);
    // Everything for one block comes through this single pointer. numSamples may differ from call
    // to call but stays within the maxSamplesPerBlock announced through setupProcessing.
    Result(ZALVO_VST3_CALL* process)(void* self, ProcessData* data);
    std::uint32_t(ZALVO_VST3_CALL* getTailSamples)(void* self);
};

// An interface of its own with its own identifier, not a continuation of AudioProcessorMethods. An
// object offering both needs a separate interface word for each.
struct ContextRequirementsMethods {
    UnknownMethods unknown;
    std::uint32_t(ZALVO_VST3_CALL* getProcessContextRequirements)(void* self);
};

// Slots 0 to 4 match ComponentMethods, but from slot 5 on the two tables differ, so a pointer to
// one must never be handed out as the other.
struct EditControllerMethods {
    UnknownMethods unknown;
    Result(ZALVO_VST3_CALL* initialize)(void* self, Unknown* context);
    Result(ZALVO_VST3_CALL* terminate)(void* self);
    // Receives the state the component wrote, so that the controller's values follow it; the
    // setState and getState after it carry the controller's own data.
    Result(ZALVO_VST3_CALL* setComponentState)(void* self, Stream* state);
    Result(ZALVO_VST3_CALL* setState)(void* self, Stream* state);
    Result(ZALVO_VST3_CALL* getState)(void* self, Stream* state);
    std::int32_t(ZALVO_VST3_CALL* getParameterCount)(void* self);
    Result(ZALVO_VST3_CALL* getParameterInfo)(void* self, std::int32_t index, ParameterInfo* info);
    // text has no length argument: it points at a String128, so at most 127 units and the closing
    // zero may be written.
    Result(ZALVO_VST3_CALL* getParamStringByValue)(void* self, ParamId id, ParamValue value,
                                                   Utf16* text);
    Result(ZALVO_VST3_CALL* getParamValueByString)(void* self, ParamId id, Utf16* text,
                                                   ParamValue* value);
    // The four value methods that follow one another here work on doubles, and the three that
    // return one have no result code, so an unknown id cannot be reported through them.
    ParamValue(ZALVO_VST3_CALL* normalizedParamToPlain)(void* self, ParamId id, ParamValue value);
    ParamValue(ZALVO_VST3_CALL* plainParamToNormalized)(void* self, ParamId id, ParamValue plain);
    ParamValue(ZALVO_VST3_CALL* getParamNormalized)(void* self, ParamId id);
    Result(ZALVO_VST3_CALL* setParamNormalized)(void* self, ParamId id, ParamValue value);
    Result(ZALVO_VST3_CALL* setComponentHandler)(void* self, Unknown* handler);
    // Returns the view directly, and null means there is none.
    void*(ZALVO_VST3_CALL* createView)(void* self, const char* name);
};

struct StreamMethods {
    UnknownMethods unknown;
    // A stream may deliver fewer bytes than asked for, so the count in bytesRead matters as well
    // as the result code.
    Result(ZALVO_VST3_CALL* read)(void* self, void* buffer, std::int32_t bytes,
                                  std::int32_t* bytesRead);
    Result(ZALVO_VST3_CALL* write)(void* self, void* buffer, std::int32_t bytes,
                                   std::int32_t* bytesWritten);
    // mode takes a StreamSeek value. The position is 64-bit, while a single read or write is
    // limited to a 32-bit count.
    Result(ZALVO_VST3_CALL* seek)(void* self, std::int64_t position, std::int32_t mode,
                                  std::int64_t* result);
    Result(ZALVO_VST3_CALL* tell)(void* self, std::int64_t* position);
};

struct ParameterChangesMethods {
    UnknownMethods unknown;
    std::int32_t(ZALVO_VST3_CALL* getParameterCount)(void* self);
    // Returns a borrowed pointer: unlike queryInterface it adds no reference, so the caller does
    // not release it.
    ValueQueue*(ZALVO_VST3_CALL* getParameterData)(void* self, std::int32_t index);
    ValueQueue*(ZALVO_VST3_CALL* addParameterData)(void* self, const ParamId* id,
                                                   std::int32_t* index);
};

struct ValueQueueMethods {
    UnknownMethods unknown;
    ParamId(ZALVO_VST3_CALL* getParameterId)(void* self);
    std::int32_t(ZALVO_VST3_CALL* getPointCount)(void* self);
    // sampleOffset counts from the start of the current block, and value is normalised.
    Result(ZALVO_VST3_CALL* getPoint)(void* self, std::int32_t index, std::int32_t* sampleOffset,
                                      ParamValue* value);
    Result(ZALVO_VST3_CALL* addPoint)(void* self, std::int32_t sampleOffset, ParamValue value,
                                      std::int32_t* index);
};

using Factory = Interface<FactoryMethods>;
using Component = Interface<ComponentMethods>;
using AudioProcessor = Interface<AudioProcessorMethods>;
using ContextRequirements = Interface<ContextRequirementsMethods>;
using EditController = Interface<EditControllerMethods>;

// ---------------------------------------------------------------------------------------
// The layout, pinned. Offsets are given as (x86-64 Linux and Windows, Linux i386, Win32).

namespace layout {

// The pointer size is tested first, because the 64-bit layouts agree; the operating system matters
// only at 32 bits. For example, pick(24, 20, 24) gives 20 on Linux i386 alone.
constexpr std::size_t pick(std::size_t x86_64, std::size_t linuxI386, std::size_t win32)
{
    return sizeof(void*) == 8 ? x86_64 : kWindows ? win32 : linuxI386;
}
// Turns a position in a table into a byte offset: slot(9) is 72 with 8-byte pointers and 36 with
// 4-byte ones.
constexpr std::size_t slot(int index) { return static_cast<std::size_t>(index) * sizeof(void*); }

static_assert(sizeof(Bool8) == 1 && sizeof(Utf16) == 2 && sizeof(String128) == 256);
// Identifiers are compared and copied as 16 bytes, so the struct must hold nothing else.
static_assert(sizeof(Uid) == 16);

static_assert(sizeof(FactoryInfo) == 452 && offsetof(FactoryInfo, url) == 64 &&
              offsetof(FactoryInfo, email) == 320 && offsetof(FactoryInfo, flags) == 448);
static_assert(sizeof(ClassInfo) == 116 && offsetof(ClassInfo, cardinality) == 16 &&
              offsetof(ClassInfo, category) == 20 && offsetof(ClassInfo, name) == 52);
static_assert(sizeof(ClassInfo2) == 440 && offsetof(ClassInfo2, classFlags) == 116 &&
              offsetof(ClassInfo2, subCategories) == 120 && offsetof(ClassInfo2, vendor) == 248 &&
              offsetof(ClassInfo2, version) == 312 && offsetof(ClassInfo2, sdkVersion) == 376);
static_assert(sizeof(ClassInfoUtf16) == 696 && offsetof(ClassInfoUtf16, name) == 52 &&
              offsetof(ClassInfoUtf16, classFlags) == 180 &&
              offsetof(ClassInfoUtf16, subCategories) == 184 &&
              offsetof(ClassInfoUtf16, vendor) == 312 && offsetof(ClassInfoUtf16, version) == 440 &&
              offsetof(ClassInfoUtf16, sdkVersion) == 568);
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, channelCount) == 8 &&
              offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 &&
              offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12 && offsetof(RoutingInfo, channel) == 8);
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, title) == 4 &&
              offsetof(ParameterInfo, shortTitle) == 260 && offsetof(ParameterInfo, units) == 516 &&
              offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(ProcessSetup) == pick(24, 20, 24) &&
              offsetof(ProcessSetup, maxSamplesPerBlock) == 8 &&
              offsetof(ProcessSetup, sampleRate) == pick(16, 12, 16));
// On Win32 the channel pointer ends at 20, but the 8-byte flags make the size a multiple of 8,
// hence 24. This size is also the step from one bus to the next in the arrays of ProcessData.
static_assert(sizeof(AudioBusBuffers) == pick(24, 16, 24) &&
              offsetof(AudioBusBuffers, silenceFlags) == pick(8, 4, 8) &&
              offsetof(AudioBusBuffers, channels32) == pick(16, 12, 16) &&
              offsetof(AudioBusBuffers, channels64) == pick(16, 12, 16));
static_assert(sizeof(ProcessData) == pick(80, 48, 48) && offsetof(ProcessData, numSamples) == 8 &&
              offsetof(ProcessData, numOutputs) == 16 &&
              offsetof(ProcessData, inputs) == pick(24, 20, 20) &&
              offsetof(ProcessData, outputs) == pick(32, 24, 24) &&
              offsetof(ProcessData, inputParameterChanges) == pick(40, 28, 28) &&
              offsetof(ProcessData, outputParameterChanges) == pick(48, 32, 32) &&
              offsetof(ProcessData, inputEvents) == pick(56, 36, 36) &&
              offsetof(ProcessData, outputEvents) == pick(64, 40, 40) &&
              offsetof(ProcessData, processContext) == pick(72, 44, 44));
static_assert(sizeof(Chord) == 4 && sizeof(FrameRate) == 8);
static_assert(sizeof(ProcessContext) == pick(112, 104, 112) &&
              offsetof(ProcessContext, sampleRate) == pick(8, 4, 8) &&
              offsetof(ProcessContext, projectTimeSamples) == pick(16, 12, 16) &&
              offsetof(ProcessContext, systemTime) == pick(24, 20, 24) &&
              offsetof(ProcessContext, continuousTimeSamples) == pick(32, 28, 32) &&
              offsetof(ProcessContext, projectTimeMusic) == pick(40, 36, 40) &&
              offsetof(ProcessContext, barPositionMusic) == pick(48, 44, 48) &&
              offsetof(ProcessContext, cycleStartMusic) == pick(56, 52, 56) &&
              offsetof(ProcessContext, cycleEndMusic) == pick(64, 60, 64) &&
              offsetof(ProcessContext, tempo) == pick(72, 68, 72) &&
              offsetof(ProcessContext, timeSigNumerator) == pick(80, 76, 80) &&
              offsetof(ProcessContext, timeSigDenominator) == pick(84, 80, 84) &&
              offsetof(ProcessContext, chord) == pick(88, 84, 88) &&
              offsetof(ProcessContext, smpteOffsetSubframes) == pick(92, 88, 92) &&
              offsetof(ProcessContext, frameRate) == pick(96, 92, 96) &&
              offsetof(ProcessContext, samplesToNextClock) == pick(104, 100, 104));

// The size check goes with the offsets for the tables too: a method added or dropped anywhere
// changes the total, even if it sits after the last offset checked.
static_assert(sizeof(UnknownMethods) == slot(3) && offsetof(UnknownMethods, release) == slot(2));
static_assert(offsetof(FactoryMethods, getFactoryInfo) == slot(3) &&
              offsetof(FactoryMethods, createInstance) == slot(6) &&
              offsetof(FactoryMethods, getClassInfo2) == slot(7) &&
              offsetof(FactoryMethods, setHostContext) == slot(9) &&
              sizeof(FactoryMethods) == slot(10));
static_assert(offsetof(ComponentMethods, initialize) == slot(3) &&
              offsetof(ComponentMethods, getControllerClassId) == slot(5) &&
              offsetof(ComponentMethods, getBusCount) == slot(7) &&
              offsetof(ComponentMethods, activateBus) == slot(10) &&
              offsetof(ComponentMethods, setActive) == slot(11) &&
              offsetof(ComponentMethods, getState) == slot(13) &&
              sizeof(ComponentMethods) == slot(14));
static_assert(offsetof(AudioProcessorMethods, setBusArrangements) == slot(3) &&
              offsetof(AudioProcessorMethods, canProcessSampleSize) == slot(5) &&
              offsetof(AudioProcessorMethods, getLatencySamples) == slot(6) &&
              offsetof(AudioProcessorMethods, setupProcessing) == slot(7) &&
              offsetof(AudioProcessorMethods, process) == slot(9) &&
              sizeof(AudioProcessorMethods) == slot(11));
static_assert(sizeof(ContextRequirementsMethods) == slot(4));
static_assert(offsetof(EditControllerMethods, setComponentState) == slot(5) &&
              offsetof(EditControllerMethods, getParameterCount) == slot(8) &&
              offsetof(EditControllerMethods, getParamStringByValue) == slot(10) &&
              offsetof(EditControllerMethods, normalizedParamToPlain) == slot(12) &&
              offsetof(EditControllerMethods, getParamNormalized) == slot(14) &&
              offsetof(EditControllerMethods, setComponentHandler) == slot(16) &&
              sizeof(EditControllerMethods) == slot(18));
static_assert(offsetof(StreamMethods, read) == slot(3) &&
              offsetof(StreamMethods, tell) == slot(6) && sizeof(StreamMethods) == slot(7));
static_assert(offsetof(ParameterChangesMethods, getParameterData) == slot(4) &&
              sizeof(ParameterChangesMethods) == slot(6));
static_assert(offsetof(ValueQueueMethods, getPoint) == slot(5) &&
              sizeof(ValueQueueMethods) == slot(7));
// An interface is exactly one pointer wide, so it can be embedded in an object without adding
// anything the other side does not expect.
static_assert(sizeof(Interface<UnknownMethods>) == sizeof(void*));

}  // namespace layout

}  // namespace vst3
