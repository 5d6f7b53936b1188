// What the library check must refuse: a DLL that exports a third name and needs the shared
// C++ run time and a window-system DLL.
#include <windows.h>

#include <string>

extern "C" __declspec(dllexport) void* VSTPluginMain(void*) { return nullptr; }
extern "C" __declspec(dllexport) int extraEntry(const char* text)
{
    MessageBeep(MB_OK);
    return static_cast<int>(std::string(text).size());
}
