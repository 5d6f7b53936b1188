// The module's one visible name, clap_entry: a constant struct, not a function, that hosts
// read after loading the file. init and deinit hold nothing, so any number of them in any
// order is fine (hosts scan, then load again). The factory is the plug-in's.
#include <cstring>

#include "ClapAbi.h"
#include "HostEntry.h"

// Defined by the plug-in: its one factory, alive as long as the library is loaded.
const clap::PluginFactory* clapPluginFactory();

namespace {

HOST_ENTRY bool ZALVO_CLAP_CALL init(const char*) { return true; }
HOST_ENTRY void ZALVO_CLAP_CALL deinit() {}

HOST_ENTRY const void* ZALVO_CLAP_CALL getFactory(const char* factoryId)
{
    if (!factoryId || std::strcmp(factoryId, clap::kPluginFactoryId) != 0)
        return nullptr;
    return clapPluginFactory();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const clap::PluginEntry clap_entry = {
    clap::kVersion, init, deinit, getFactory};
