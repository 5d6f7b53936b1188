// Zalvo through the VST3 interface: one object that is the component, its audio processor
// and its edit controller. It owns the effect and hands it each value as a VST 2.4 host
// would (as a float), so both interfaces give the same bits.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Vst3Interfaces.h"
#include "Zalvo.h"

// The class identifier hosts store in every saved project: it never changes.
constexpr vst3::Uid kZalvoVst3ClassId =
    vst3::makeUid(0x6B6F7264, 0x5A616C76, 0x6F2D5633, 0x45512D31);

// The five controls keep their VST 2.4 indices as identifiers; bypass follows them.
constexpr vst3::ParamId kBypassParam = kBypass.id;
constexpr std::int32_t kVst3ParamCount = kParamCount + 1;

class ZalvoVst3 {
public:
    // A new instance answering `iid`, or null with the reason.
    static vst3::Result create(const char* iid, void** object);

    // Every interface pointer we hand out is one of these: its first word is the method
    // table, the second leads back to the object.
    struct Face {
        const void* methods;
        ZalvoVst3* owner;
    };

    vst3::Result queryInterface(const char* iid, void** object);
    std::uint32_t addRef();
    std::uint32_t release();

    vst3::Result initialize(vst3::Unknown* context);
    vst3::Result terminate();
    vst3::Result getControllerClassId(char* classId);
    vst3::Result setIoMode(std::int32_t mode);
    std::int32_t getBusCount(std::int32_t type, std::int32_t dir);
    vst3::Result getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index,
                            vst3::BusInfo* bus);
    vst3::Result getRoutingInfo(vst3::RoutingInfo* in, vst3::RoutingInfo* out);
    vst3::Result activateBus(std::int32_t type, std::int32_t dir, std::int32_t index,
                             vst3::Bool8 state);
    vst3::Result setActive(vst3::Bool8 state);
    vst3::Result setState(vst3::Stream* stream);
    vst3::Result getState(vst3::Stream* stream);

    vst3::Result setBusArrangements(vst3::SpeakerArrangement* inputs, std::int32_t numIns,
                                    vst3::SpeakerArrangement* outputs, std::int32_t numOuts);
    vst3::Result getBusArrangement(std::int32_t dir, std::int32_t index,
                                   vst3::SpeakerArrangement* arrangement);
    vst3::Result canProcessSampleSize(std::int32_t symbolicSampleSize);
    std::uint32_t getLatencySamples();
    vst3::Result setupProcessing(vst3::ProcessSetup* setup);
    vst3::Result setProcessing(vst3::Bool8 state);
    vst3::Result process(vst3::ProcessData* data);
    std::uint32_t getTailSamples();
    std::uint32_t getProcessContextRequirements();

    vst3::Result setComponentState(vst3::Stream* stream);
    vst3::Result setControllerState(vst3::Stream* stream);
    vst3::Result getControllerState(vst3::Stream* stream);
    std::int32_t getParameterCount();
    vst3::Result getParameterInfo(std::int32_t index, vst3::ParameterInfo* info);
    vst3::Result getParamStringByValue(vst3::ParamId id, vst3::ParamValue value, vst3::Utf16* text);
    vst3::Result getParamValueByString(vst3::ParamId id, vst3::Utf16* text,
                                       vst3::ParamValue* value);
    vst3::ParamValue normalizedParamToPlain(vst3::ParamId id, vst3::ParamValue value);
    vst3::ParamValue plainParamToNormalized(vst3::ParamId id, vst3::ParamValue plain);
    vst3::ParamValue getParamNormalized(vst3::ParamId id);
    vst3::Result setParamNormalized(vst3::ParamId id, vst3::ParamValue value);
    vst3::Result setComponentHandler(vst3::Unknown* handler);
    void* createView(const char* name);

    // On the C heap, as the VST 2.4 instances: no C++ run time, and null when memory runs out.
    static void* operator new(std::size_t size) noexcept { return std::malloc(size); }
    static void operator delete(void* memory) noexcept { std::free(memory); }

private:
    ZalvoVst3();
    ~ZalvoVst3() = default;
    ZalvoVst3(const ZalvoVst3&) = delete;
    ZalvoVst3& operator=(const ZalvoVst3&) = delete;

    void applyChange(vst3::ParamId id, vst3::ParamValue value);
    template <typename Sample>
    vst3::Result processAudio(vst3::ProcessData& data);

    Face component;
    Face processor;
    Face controller;
    Face requirements;
    std::atomic<std::uint32_t> references{1};

    Zalvo effect;

    // The controller's copy of every value: what the host shows and saves with a project.
    std::atomic<double> controllerValues[kVst3ParamCount];
    static_assert(std::atomic<double>::is_always_lock_free);
};
