// The library's only visible door. Hosts look up VSTPluginMain and fall back to main; both
// names reach the same function, and a version script hides every other symbol.
#include "AudioEffect.h"

// Defined by the effect: builds one instance or gives null.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(
    audioMasterCallback audioMaster)
{
    if (!audioMaster || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    AudioEffect* effect = createEffectInstance(audioMaster);
    return effect ? effect->getAeffect() : nullptr;
}

// C++ reserves the name main for the program's own entry, so the second name is given at
// the symbol level only.
extern "C" __attribute__((visibility("default"), alias("VSTPluginMain"))) AEffect*
pluginMainAlias(audioMasterCallback audioMaster) __asm__("main");
