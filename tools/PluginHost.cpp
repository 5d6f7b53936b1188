#include "PluginHost.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdint>
#include <cstring>
#include <fstream>

namespace {

// The callback has no room for a context pointer before the record exists, so the log of
// the instance being created is passed through here; the entry asks its question on the
// creating thread, before it returns.
thread_local HostCallbackLog* creatingLog = nullptr;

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

#ifdef _WIN32
constexpr const char* kLibrarySuffix = ".dll";

std::uint32_t littleEndianAt(const unsigned char* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
}

// The machine field of the PE header tells a 32-bit library from a 64-bit one before the
// loader refuses it with a message no user can act on.
int libraryWidthOf(std::istream& file)
{
    unsigned char dos[64] = {};
    if (!file.read(reinterpret_cast<char*>(dos), sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return 0;
    unsigned char pe[6] = {};
    if (!file.seekg(littleEndianAt(dos + 0x3c)) || !file.read(reinterpret_cast<char*>(pe), sizeof pe) ||
        std::memcmp(pe, "PE\0\0", 4) != 0)
        return 0;
    const unsigned machine = pe[4] | (pe[5] << 8);
    return machine == 0x14c ? 32 : machine == 0x8664 ? 64 : 0;
}
#else
constexpr const char* kLibrarySuffix = ".so";

// The ELF class byte tells a 32-bit library from a 64-bit one before dlopen refuses it
// with a message no user can act on.
int libraryWidthOf(std::istream& file)
{
    unsigned char header[5] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header))
        return 0;
    if (std::memcmp(header, "\x7f" "ELF", 4) != 0)
        return 0;
    return header[4] == 1 ? 32 : header[4] == 2 ? 64 : 0;
}
#endif

constexpr int kOwnWidth = sizeof(void*) * 8;

void* openLibrary(const std::string& path, std::string& reason)
{
#ifdef _WIN32
    // No error dialog box for a library that cannot be loaded: the caller reports it.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(path.c_str());
    const DWORD code = GetLastError();
    SetErrorMode(previousMode);
    if (!module) {
        char message[256] = {};
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       message, sizeof message, nullptr);
        reason = "Windows error " + std::to_string(code) + (message[0] ? ": " : "") + message;
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
            reason.pop_back();
    }
    return reinterpret_cast<void*>(module);
#else
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* message = dlerror();
        reason = message ? message : "unknown reason";
    }
    return handle;
#endif
}

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::open(const std::string& path, std::string& error)
{
    std::ifstream probe(path, std::ios::binary);
    if (!probe) {
        error = "The plug-in library " + path + " does not exist or cannot be read; check the path.";
        return nullptr;
    }
    // The header is read through the one descriptor already open: with few descriptors left,
    // a second open would fail and a good library would look like a foreign file.
    const int width = libraryWidthOf(probe);
    if (width == 0) {
        error = "The file " + path + " is not a shared library; give the path of a VST 2.4 plug-in (" +
                kLibrarySuffix + ").";
        return nullptr;
    }
    if (width != kOwnWidth) {
        error = "The plug-in library " + path + " is built for " + std::to_string(width) +
                "-bit processors and this host is " + std::to_string(kOwnWidth) +
                "-bit; use the Zalvo" + std::to_string(kOwnWidth) + kLibrarySuffix + " library instead.";
        return nullptr;
    }
    std::string reason;
    void* handle = openLibrary(path, reason);
    if (!handle) {
        error = "The plug-in library " + path + " cannot be loaded (" + reason + ").";
        return nullptr;
    }
    return std::unique_ptr<PluginLibrary>(new PluginLibrary(handle, path));
}

#ifdef _WIN32
PluginLibrary::~PluginLibrary() { FreeLibrary(static_cast<HMODULE>(handle)); }

PluginLibrary::EntryProc PluginLibrary::entry(const char* name) const
{
    // Through an object pointer: FARPROC has no arguments, the entry has one.
    return reinterpret_cast<EntryProc>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name)));
}
#else
PluginLibrary::~PluginLibrary() { dlclose(handle); }

PluginLibrary::EntryProc PluginLibrary::entry(const char* name) const
{
    return reinterpret_cast<EntryProc>(dlsym(handle, name));
}
#endif

std::unique_ptr<PluginInstance> PluginInstance::create(PluginLibrary::EntryProc entry,
                                                       std::string& error, HostCallbackLog* log)
{
    if (!entry) {
        error = "The library exports neither VSTPluginMain nor main, so it is not a VST 2.4 plug-in.";
        return nullptr;
    }
    creatingLog = log;
    AEffect* record = entry(hostCallback);
    creatingLog = nullptr;
    if (!record) {
        error = "The plug-in's entry point gave no effect.";
        return nullptr;
    }
    if (record->magic != kEffectMagic) {
        error = "The library's entry point did not return a VST 2.4 effect record.";
        return nullptr;
    }
    record->resvd1 = reinterpret_cast<VstIntPtr>(log);
    return std::unique_ptr<PluginInstance>(new PluginInstance(record));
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
