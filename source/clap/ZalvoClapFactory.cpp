// The module's one plug-in and its factory. The id is stored in every saved project and
// never changes.
#include <cstring>

#include "FloatEnvironment.h"
#include "HostEntry.h"
#include "ZalvoClap.h"

using namespace clap;

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "equalizer", "distortion", "stereo",
                                     nullptr};

HOST_ENTRY std::uint32_t ZALVO_CLAP_CALL pluginCount(const PluginFactory*) { return 1; }

HOST_ENTRY const PluginDescriptor* ZALVO_CLAP_CALL descriptor(const PluginFactory*,
                                                              std::uint32_t index)
{
    return index == 0 ? &ZalvoClap::kDescriptor : nullptr;
}

// No call to the host here: it may use the instance only once init has been called.
HOST_ENTRY const Plugin* ZALVO_CLAP_CALL createPlugin(const PluginFactory*, const Host* host,
                                                      const char* pluginId)
{
    const FloatEnvironmentGuard environment;  // the effect draws its first values here
    if (!host || !compatible(host->clapVersion) || !pluginId ||
        std::strcmp(pluginId, ZalvoClap::kDescriptor.id) != 0)
        return nullptr;
    return ZalvoClap::create(host);
}

constexpr PluginFactory kFactory = {pluginCount, descriptor, createPlugin};

}  // namespace

const PluginDescriptor ZalvoClap::kDescriptor = {
    kVersion,
    "com.kordavelle.zalvo",
    "Zalvo",
    "kordavelle",
    "",
    "",
    "",
    "1.0.0",
    "A stereo four-band saturating equaliser",
    kFeatures,
};

const PluginFactory* clapPluginFactory() { return &kFactory; }
