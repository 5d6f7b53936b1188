// What the library check must refuse: a DLL that exports a third name, needs the shared
// C++ run time and a window-system DLL, runs a constructor as it is loaded and keeps a
// 32-byte value aligned on the stack.
#include <windows.h>

#include <string>

extern "C" __declspec(dllexport) void* VSTPluginMain(void*) { return nullptr; }
static const std::string prefix = std::string(8, '>');

extern "C" __declspec(dllexport) int extraEntry(const char* text)
{
    MessageBeep(MB_OK);
    return static_cast<int>((prefix + text).size());
}

extern "C" __declspec(dllexport) void alignedSpill()
{
#ifdef __x86_64__
    __asm__ volatile("vmovaps %%ymm0, -32(%%rsp)" ::: "memory");
#else
    __asm__ volatile("vmovaps %%ymm0, -32(%%esp)" ::: "memory");
#endif
}
