// The host side of the LV2 boundary, for the tests: open the library as a host does, find
// the descriptor through lv2_descriptor, and drive instances only through its functions,
// with the controls and the latency report in port memory of the host's own.
#pragma once

#include <lv2/core/lv2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Lv2Plugin.h"

class Lv2Library {
public:
    using EntryProc = const LV2_Descriptor* (*)(std::uint32_t);

    // Opens path and finds Zalvo's descriptor; null with one sentence in error otherwise.
    static std::unique_ptr<Lv2Library> open(const std::string& path, std::string& error);
    ~Lv2Library();
    Lv2Library(const Lv2Library&) = delete;
    Lv2Library& operator=(const Lv2Library&) = delete;

    EntryProc entry = nullptr;
    const LV2_Descriptor* descriptor = nullptr;

private:
    explicit Lv2Library(void* handle) : handle(handle) {}
    void* handle;
};

class Lv2Instance {
public:
    // Instantiates at `rate` with no features and connects the controls (at the defaults
    // the bundle states) and the latency port; null with a sentence in error otherwise.
    static std::unique_ptr<Lv2Instance> create(const LV2_Descriptor* descriptor, double rate,
                                               std::string& error);
    ~Lv2Instance();  // deactivates when active, then cleans up
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    void activate();
    void deactivate();
    void connect(std::uint32_t port, void* data) const;
    // Connects the four audio ports and runs one block.
    void run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
             std::uint32_t frames) const;
    void runConnected(std::uint32_t frames) const;

    const LV2_Descriptor* descriptor;
    LV2_Handle handle;
    float controls[kParamCount];
    float latency = -1.0f;

private:
    Lv2Instance(const LV2_Descriptor* descriptor, LV2_Handle handle);
    bool active = false;
};
