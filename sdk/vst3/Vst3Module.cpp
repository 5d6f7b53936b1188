// The module's visible doors. On Linux hosts call ModuleEntry once after loading and
// ModuleExit before unloading, on Windows InitDll and ExitDll (both optional there); the
// pairs may nest. GetPluginFactory may come in between as often as a host likes: it always
// hands out the same factory, with a reference added.
#include <atomic>

#include "HostEntry.h"
#include "Vst3Interfaces.h"

// Defined by the plug-in: its one factory, alive as long as the library is loaded.
vst3::Factory* moduleFactory();

namespace {

std::atomic<int> entries{0};

bool enter()
{
    entries.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// An exit without an entry is the host's mistake; it is answered, and nothing else happens.
bool leave()
{
    int count = entries.load(std::memory_order_relaxed);
    while (count > 0 && !entries.compare_exchange_weak(count, count - 1))
        ;
    return count > 0;
}

}  // namespace

extern "C" {

#if defined(_WIN32)
HOST_ENTRY bool ZALVO_VST3_CALL InitDll() { return enter(); }
HOST_ENTRY bool ZALVO_VST3_CALL ExitDll() { return leave(); }
#else
__attribute__((visibility("default"))) HOST_ENTRY bool ZALVO_VST3_CALL ModuleEntry(void*)
{
    return enter();
}
__attribute__((visibility("default"))) HOST_ENTRY bool ZALVO_VST3_CALL ModuleExit()
{
    return leave();
}
#endif

__attribute__((visibility("default"))) HOST_ENTRY vst3::Factory* ZALVO_VST3_CALL GetPluginFactory()
{
    vst3::Factory* factory = moduleFactory();
    factory->methods->unknown.addRef(factory);
    return factory;
}

}  // extern "C"
