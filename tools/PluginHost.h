// The host side of the plug-in boundary, as a workstation does it: open the library, call
// its entry with our callback, and talk to the effect only through its AEffect record.
// Shared by the renderer and the host-level tests.
#pragma once

#include <memory>
#include <string>

#include "AEffect.h"

class PluginLibrary {
public:
    // Opens path; on failure gives null and one sentence in error that names the file.
    static std::unique_ptr<PluginLibrary> open(const std::string& path, std::string& error);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    using EntryProc = AEffect* (*)(audioMasterCallback);
    // "VSTPluginMain" or "main"; null when the library does not export it.
    EntryProc entry(const char* name) const;
    const std::string& path() const { return libraryPath; }

private:
    PluginLibrary(void* handle, std::string path) : handle(handle), libraryPath(std::move(path)) {}
    void* handle;
    std::string libraryPath;
};

// What the host answers and what it has been asked; a test may change the version answer.
struct HostCallbackLog {
    VstIntPtr versionAnswer = kVstVersion;
    int calls = 0;
    int callsAfterEntry = 0;
    int wantMidiCalls = 0;
};

class PluginInstance {
public:
    // Calls the entry and checks the record; null with a sentence in error otherwise.
    static std::unique_ptr<PluginInstance> create(PluginLibrary::EntryProc entry,
                                                  std::string& error,
                                                  HostCallbackLog* log = nullptr);
    ~PluginInstance();  // switches the effect off and closes it
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    AEffect* effect() const { return record; }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f) const;

    // The usual start: open, rate, block size, switched on.
    void start(float sampleRate, VstInt32 blockSize);
    void setParameter(VstInt32 index, float value) const;
    float getParameter(VstInt32 index) const;
    std::string text(VstInt32 opcode, VstInt32 index = 0) const;
    void process(float** inputs, float** outputs, VstInt32 frames) const;
    void process(double** inputs, double** outputs, VstInt32 frames) const;
    // Closes now and gives the effect's answer (0 when already closed); the destructor then
    // does nothing.
    VstIntPtr close();

private:
    explicit PluginInstance(AEffect* record) : record(record) {}
    AEffect* record;
    bool running = false;
};
