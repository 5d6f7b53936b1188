// The method tables of ZalvoVst3's interfaces, and the door every method passes through.
// Included once, by ZalvoVst3.cpp.
#pragma once

#include "FloatEnvironment.h"
#include "HostEntry.h"
#include "ZalvoVst3.h"

namespace {

// Each interface method lands here first: the interface pointer leads to the object, and
// the work runs in the default floating-point environment with the host's given back after.
template <auto Method>
struct Door;

// The specialization takes the return type and argument list from the method pointer itself, so a
// table entry's C signature follows the method's declaration. For getBusCount it makes a static
// function taking (void*, int32, int32) and returning int32. If a method's signature changes, its
// entry no longer fits the table's field and compilation stops.
template <typename R, typename... Args, R (ZalvoVst3::*Method)(Args...)>
struct Door<Method> {
    HOST_ENTRY static R ZALVO_VST3_CALL call(void* self, Args... args)
    {
        // This is a local built before the call, so it outlives the evaluation of the return
        // value. Nothing here reads self after the method returns.
        const FloatEnvironmentGuard environment;
        // self is the address of a Face, not of the object. Reading owner is what lets one door
        // serve all four faces.
        return (static_cast<ZalvoVst3::Face*>(self)->owner->*Method)(args...);
    }
};

// This order is part of the binary interface. The same three entries head each table below, so a
// pointer to any of the interfaces can be used as the base one.
constexpr vst3::UnknownMethods kUnknownMethods = {
    Door<&ZalvoVst3::queryInterface>::call,
    Door<&ZalvoVst3::addRef>::call,
    Door<&ZalvoVst3::release>::call,
};

// Entries are matched by position. setState and getState have the same signature, so swapping them
// would still compile.
constexpr vst3::ComponentMethods kComponentMethods = {
    kUnknownMethods,
    Door<&ZalvoVst3::initialize>::call,
    Door<&ZalvoVst3::terminate>::call,
    Door<&ZalvoVst3::getControllerClassId>::call,
    Door<&ZalvoVst3::setIoMode>::call,
    Door<&ZalvoVst3::getBusCount>::call,
    Door<&ZalvoVst3::getBusInfo>::call,
    Door<&ZalvoVst3::getRoutingInfo>::call,
    Door<&ZalvoVst3::activateBus>::call,
    Door<&ZalvoVst3::setActive>::call,
    Door<&ZalvoVst3::setState>::call,
    Door<&ZalvoVst3::getState>::call,
};

constexpr vst3::AudioProcessorMethods kAudioProcessorMethods = {
    kUnknownMethods,
    Door<&ZalvoVst3::setBusArrangements>::call,
    Door<&ZalvoVst3::getBusArrangement>::call,
    Door<&ZalvoVst3::canProcessSampleSize>::call,
    Door<&ZalvoVst3::getLatencySamples>::call,
    Door<&ZalvoVst3::setupProcessing>::call,
    Door<&ZalvoVst3::setProcessing>::call,
    Door<&ZalvoVst3::process>::call,
    Door<&ZalvoVst3::getTailSamples>::call,
};

constexpr vst3::ContextRequirementsMethods kContextRequirementsMethods = {
    kUnknownMethods,
    Door<&ZalvoVst3::getProcessContextRequirements>::call,
};

// initialize and terminate are the same doors as in the component's table, so a host that
// initializes both halves reaches one object twice.
constexpr vst3::EditControllerMethods kEditControllerMethods = {
    kUnknownMethods,
    Door<&ZalvoVst3::initialize>::call,
    Door<&ZalvoVst3::terminate>::call,
    Door<&ZalvoVst3::setComponentState>::call,
    Door<&ZalvoVst3::setControllerState>::call,
    Door<&ZalvoVst3::getControllerState>::call,
    Door<&ZalvoVst3::getParameterCount>::call,
    Door<&ZalvoVst3::getParameterInfo>::call,
    Door<&ZalvoVst3::getParamStringByValue>::call,
    Door<&ZalvoVst3::getParamValueByString>::call,
    Door<&ZalvoVst3::normalizedParamToPlain>::call,
    Door<&ZalvoVst3::plainParamToNormalized>::call,
    Door<&ZalvoVst3::getParamNormalized>::call,
    Door<&ZalvoVst3::setParamNormalized>::call,
    Door<&ZalvoVst3::setComponentHandler>::call,
    Door<&ZalvoVst3::createView>::call,
};

}  // namespace
