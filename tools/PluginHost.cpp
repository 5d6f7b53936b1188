#include "PluginHost.h"

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <mutex>

namespace {

// The callback has no room for a context pointer before the record exists, so the log of
// the instance being created is passed through here; creation is serialised.
std::mutex creationMutex;
HostCallbackLog* creatingLog = nullptr;

VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    HostCallbackLog* log = effect && effect->resvd1
                               ? reinterpret_cast<HostCallbackLog*>(effect->resvd1)
                               : creatingLog;
    if (log) {
        ++log->calls;
        if (effect)
            ++log->callsAfterEntry;
        if (opcode == audioMasterWantMidi)
            ++log->wantMidiCalls;
    }
    if (opcode == audioMasterVersion)
        return log ? log->versionAnswer : kVstVersion;
    return 0;
}

// The ELF class byte tells a 32-bit library from a 64-bit one before dlopen refuses it
// with a message no user can act on.
int elfClassOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char header[5] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header))
        return 0;
    if (std::memcmp(header, "\x7f" "ELF", 4) != 0)
        return 0;
    return header[4] == 1 ? 32 : header[4] == 2 ? 64 : 0;
}

constexpr int kOwnWidth = sizeof(void*) * 8;

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::open(const std::string& path, std::string& error)
{
    std::ifstream probe(path, std::ios::binary);
    if (!probe) {
        error = "The plug-in library " + path + " does not exist or cannot be read; check the path.";
        return nullptr;
    }
    const int width = elfClassOf(path);
    if (width == 0) {
        error = "The file " + path + " is not a shared library; give the path of a VST 2.4 plug-in (.so).";
        return nullptr;
    }
    if (width != kOwnWidth) {
        error = "The plug-in library " + path + " is built for " + std::to_string(width) +
                "-bit processors and this host is " + std::to_string(kOwnWidth) +
                "-bit; use the Zalvo" + std::to_string(kOwnWidth) + ".so library instead.";
        return nullptr;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        error = "The plug-in library " + path + " cannot be loaded (" +
                (reason ? reason : "unknown reason") + ").";
        return nullptr;
    }
    return std::unique_ptr<PluginLibrary>(new PluginLibrary(handle, path));
}

PluginLibrary::~PluginLibrary() { dlclose(handle); }

PluginLibrary::EntryProc PluginLibrary::entry(const char* name) const
{
    return reinterpret_cast<EntryProc>(dlsym(handle, name));
}

std::unique_ptr<PluginInstance> PluginInstance::create(PluginLibrary::EntryProc entry,
                                                       std::string& error, HostCallbackLog* log)
{
    if (!entry) {
        error = "The library exports neither VSTPluginMain nor main, so it is not a VST 2.4 plug-in.";
        return nullptr;
    }
    AEffect* record = nullptr;
    {
        std::lock_guard<std::mutex> lock(creationMutex);
        creatingLog = log;
        record = entry(hostCallback);
        creatingLog = nullptr;
    }
    if (!record) {
        error = "The plug-in's entry point gave no effect.";
        return nullptr;
    }
    if (record->magic != kEffectMagic) {
        error = "The library's entry point did not return a VST 2.4 effect record.";
        return nullptr;
    }
    record->resvd1 = reinterpret_cast<VstIntPtr>(log);
    return std::unique_ptr<PluginInstance>(new PluginInstance(record, log));
}

PluginInstance::~PluginInstance() { close(); }

VstIntPtr PluginInstance::close()
{
    if (!record)
        return 0;
    if (running)
        dispatch(effMainsChanged, 0, 0);
    const VstIntPtr answer = dispatch(effClose);
    record = nullptr;
    return answer;
}

VstIntPtr PluginInstance::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt) const
{
    return record->dispatcher(record, opcode, index, value, ptr, opt);
}

void PluginInstance::start(float sampleRate, VstInt32 blockSize)
{
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(effSetBlockSize, 0, blockSize);
    dispatch(effMainsChanged, 0, 1);
    running = true;
}

void PluginInstance::setParameter(VstInt32 index, float value) const
{
    record->setParameter(record, index, value);
}

float PluginInstance::getParameter(VstInt32 index) const
{
    return record->getParameter(record, index);
}

std::string PluginInstance::text(VstInt32 opcode, VstInt32 index) const
{
    // Larger than any limit, so a plug-in that writes too much shows it instead of crashing.
    char buffer[256] = {};
    dispatch(opcode, index, 0, buffer);
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

void PluginInstance::process(float** inputs, float** outputs, VstInt32 frames) const
{
    record->processReplacing(record, inputs, outputs, frames);
}

void PluginInstance::process(double** inputs, double** outputs, VstInt32 frames) const
{
    record->processDoubleReplacing(record, inputs, outputs, frames);
}
