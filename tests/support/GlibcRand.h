// The plug-in draws its noise seeds from the C library's rand, whose sequence differs
// between C libraries (msvcrt's RAND_MAX is 32767, glibc's 2^31 - 1). The golden hashes hold
// for every library of every system, so on Windows the test host points the DLL's import of
// rand at glibc's sequence, computed here, as a host's hook would.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "PluginHost.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

// glibc's rand: the additive feedback generator x[n] = x[n-31] + x[n-3] (mod 2^32) over a
// state filled by a multiplicative generator from the seed, the first 310 values dropped,
// each result the value shifted right by one.
class GlibcRand {
public:
    explicit GlibcRand(std::uint32_t seedValue = 1) { seed(seedValue); }

    void seed(std::uint32_t seedValue)
    {
        std::int32_t word = static_cast<std::int32_t>(seedValue == 0 ? 1 : seedValue);
        state[0] = static_cast<std::uint32_t>(word);
        for (int i = 1; i < kDegree; ++i) {
            const std::int32_t hi = word / 127773;
            const std::int32_t lo = word % 127773;
            word = 16807 * lo - 2836 * hi;
            if (word < 0)
                word += 2147483647;
            state[i] = static_cast<std::uint32_t>(word);
        }
        front = kSeparation;
        rear = 0;
        for (int i = 0; i < 10 * kDegree; ++i)
            next();
    }

    int next()
    {
        state[front] += state[rear];
        const std::uint32_t result = state[front] >> 1;
        front = (front + 1) % kDegree;
        rear = (rear + 1) % kDegree;
        return static_cast<int>(result);
    }

private:
    static constexpr int kDegree = 31;
    static constexpr int kSeparation = 3;
    std::uint32_t state[kDegree];
    int front = 0;
    int rear = 0;
};

inline GlibcRand& pluginRand()
{
    static GlibcRand generator;
    return generator;
}

#ifdef _WIN32
inline int pluginRandNext() { return pluginRand().next(); }

// Points the module's import of msvcrt's rand at pluginRandNext: its slot in the import
// address table, found through the import directory of the loaded image.
inline bool redirectRand(HMODULE module)
{
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return false;
    for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        if (_stricmp(reinterpret_cast<const char*>(base + library->Name), "msvcrt.dll") != 0)
            continue;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::string(reinterpret_cast<const char*>(byName->Name)) != "rand")
                continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                                &protection))
                return false;
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(&pluginRandNext);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return true;
        }
    }
    return false;
}
#endif

// From here on the library holding `code` (any of its functions) draws glibc's sequence,
// on every system; true when it does.
inline bool useGlibcRandIn(const void* code, std::string& error)
{
#ifdef _WIN32
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const char*>(code), &module) ||
        !redirectRand(module)) {
        error = "The plug-in library imports no rand from msvcrt.dll, so its noise seeds cannot be set.";
        return false;
    }
#else
    (void)code;
    (void)error;
#endif
    return true;
}

// The same for the library behind a VST 2.4 entry.
inline bool useGlibcRand(PluginLibrary::EntryProc entry, std::string& error)
{
    return useGlibcRandIn(reinterpret_cast<const void*>(entry), error);
}

// Sets the sequence the plug-in draws its next seeds from, as srand does for glibc's rand.
inline void seedPluginRand(unsigned seed)
{
#ifdef _WIN32
    pluginRand().seed(seed);
#else
    std::srand(seed);
#endif
}
