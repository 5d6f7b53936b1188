// The module's three visible doors. Hosts call ModuleEntry once after loading and
// ModuleExit before unloading (the pairs may nest), and GetPluginFactory in between, as
// often as they like: it always hands out the same factory, with a reference added.
#include <atomic>

#include "HostEntry.h"
#include "Vst3Interfaces.h"

// Defined by the plug-in: its one factory, alive as long as the library is loaded.
vst3::Factory* moduleFactory();

namespace {
std::atomic<int> entries{0};
}

extern "C" {

__attribute__((visibility("default"))) HOST_ENTRY bool ZALVO_VST3_CALL ModuleEntry(void*)
{
    entries.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// An exit without an entry is the host's mistake; it is answered, and nothing else happens.
__attribute__((visibility("default"))) HOST_ENTRY bool ZALVO_VST3_CALL ModuleExit()
{
    int count = entries.load(std::memory_order_relaxed);
    while (count > 0 && !entries.compare_exchange_weak(count, count - 1))
        ;
    return count > 0;
}

__attribute__((visibility("default"))) HOST_ENTRY vst3::Factory* ZALVO_VST3_CALL GetPluginFactory()
{
    vst3::Factory* factory = moduleFactory();
    factory->methods->unknown.addRef(factory);
    return factory;
}

}  // extern "C"
