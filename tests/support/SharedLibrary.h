// A plug-in file opened as a host opens it: dlopen on Linux, LoadLibrary on Windows. For the
// host sides' own sources only (it brings in windows.h).
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <string>

// The library's handle, or null with the loader's reason.
inline void* openLibrary(const std::string& path, std::string& reason)
{
#ifdef _WIN32
    void* handle = LoadLibraryA(path.c_str());
    if (!handle)
        reason = "error " + std::to_string(GetLastError());
#else
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* message = handle ? nullptr : dlerror();
    if (!handle)
        reason = message ? message : "unknown reason";
#endif
    return handle;
}

inline void* librarySymbol(void* handle, const char* name)
{
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

inline void closeLibrary(void* handle)
{
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}
