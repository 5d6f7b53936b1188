#include "Lv2Host.h"

#include <dlfcn.h>

#include <cstring>

std::unique_ptr<Lv2Library> Lv2Library::open(const std::string& path, std::string& error)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        error = "The LV2 library " + path + " cannot be loaded (" +
                (reason ? reason : "unknown reason") + "); build it first.";
        return nullptr;
    }
    std::unique_ptr<Lv2Library> library(new Lv2Library(handle));
    library->entry = reinterpret_cast<EntryProc>(dlsym(handle, "lv2_descriptor"));
    library->descriptor = library->entry ? library->entry(0) : nullptr;
    if (!library->descriptor || !library->descriptor->URI ||
        std::strcmp(library->descriptor->URI, kLv2Uri) != 0) {
        error = "The LV2 library " + path + " does not describe " + kLv2Uri + " as its first plug-in.";
        return nullptr;
    }
    return library;
}

Lv2Library::~Lv2Library() { dlclose(handle); }

std::unique_ptr<Lv2Instance> Lv2Instance::create(const LV2_Descriptor* descriptor, double rate,
                                                 std::string& error)
{
    static const LV2_Feature* const kNoFeatures[] = {nullptr};
    LV2_Handle handle = descriptor->instantiate(descriptor, rate, "/nowhere/", kNoFeatures);
    if (!handle) {
        error = "The plug-in refused an instance at " + std::to_string(rate) + " Hz.";
        return nullptr;
    }
    std::unique_ptr<Lv2Instance> instance(new Lv2Instance(descriptor, handle));
    for (const ParameterInfo& parameter : kParameters) {
        instance->controls[parameter.index] = parameter.defaultValue;
        instance->connect(controlPort(parameter.index), &instance->controls[parameter.index]);
    }
    instance->connect(kPortLatency, &instance->latency);
    return instance;
}

Lv2Instance::Lv2Instance(const LV2_Descriptor* descriptor, LV2_Handle handle)
    : descriptor(descriptor), handle(handle), controls()
{
}

Lv2Instance::~Lv2Instance()
{
    if (active)
        deactivate();
    descriptor->cleanup(handle);
}

void Lv2Instance::activate()
{
    descriptor->activate(handle);
    active = true;
}

void Lv2Instance::deactivate()
{
    descriptor->deactivate(handle);
    active = false;
}

void Lv2Instance::connect(std::uint32_t port, void* data) const
{
    descriptor->connect_port(handle, port, data);
}

void Lv2Instance::run(const float* inLeft, const float* inRight, float* outLeft,
                      float* outRight, std::uint32_t frames) const
{
    connect(kPortInLeft, const_cast<float*>(inLeft));
    connect(kPortInRight, const_cast<float*>(inRight));
    connect(kPortOutLeft, outLeft);
    connect(kPortOutRight, outRight);
    runConnected(frames);
}

void Lv2Instance::runConnected(std::uint32_t frames) const { descriptor->run(handle, frames); }
