// The library's only visible door. Hosts look up VSTPluginMain and fall back to main; both
// names reach the same function, and a version script hides every other symbol.
#include "AudioEffect.h"
#include "FloatEnvironment.h"
#include "HostEntry.h"

// The instance's construction runs in the default floating-point environment like every
// other call; the host's callback is asked in the host's own.
extern "C" __attribute__((visibility("default"))) HOST_ENTRY AEffect* VSTPluginMain(
    audioMasterCallback audioMaster)
{
    if (!audioMaster || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    AudioEffect* effect = nullptr;
    {
        const FloatEnvironmentGuard environment;
        effect = createEffectInstance(audioMaster);
    }
    return effect ? effect->getAeffect() : nullptr;
}

// C++ reserves the name main for the program's own entry, so the second name is given at
// the symbol level only.
extern "C" __attribute__((visibility("default"), alias("VSTPluginMain"))) AEffect*
pluginMainAlias(audioMasterCallback audioMaster) __asm__("main");
