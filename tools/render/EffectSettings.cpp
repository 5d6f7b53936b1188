/*
 * Carries settings into a running effect and reads its state back out, all through the instance's
 * dispatch and setParameter. Programs travel as opaque chunks: applySettings puts one in, while
 * the other two functions ask for the current one, to learn its size or to save it.
 */
#include "EffectSettings.h"

namespace {
// The chunk request's index says whether a program (1) or a whole bank (0) is meant.
constexpr VstInt32 kProgramChunk = 1;
constexpr VstInt32 kBankChunk = 0;
}  // namespace

void applySettings(const PluginInstance& instance, const EffectSettings& settings)
{
    if (settings.preset) {
        const Preset& preset = *settings.preset;
        // Copied because the preset is const and dispatch is handed a writable pointer.
        std::string chunk(preset.chunk.begin(), preset.chunk.end());
        instance.dispatch(effSetChunk, preset.isProgram ? kProgramChunk : kBankChunk,
                          static_cast<VstIntPtr>(chunk.size()), chunk.data());
        if (preset.isProgram) {
            std::string name = preset.programName;
            instance.dispatch(effSetProgramName, 0, 0, name.data());
        }
    }
    // Must follow the preset, whose chunk would otherwise overwrite the single controls. Controls
    // not given keep their present value.
    for (int i = 0; i < kControlCount; ++i)
        if (settings.controls[i])
            instance.setParameter(i, *settings.controls[i]);
}

PresetTarget presetTargetOf(const PluginInstance& instance)
{
    const AEffect* effect = instance.effect();
    void* data = nullptr;
    const VstIntPtr size = instance.dispatch(effGetChunk, kProgramChunk, 0, &data);
    return {effect->uniqueID, effect->numParams, static_cast<VstInt32>(size)};
}

std::vector<unsigned char> currentProgramFile(const PluginInstance& instance)
{
    void* data = nullptr;
    const VstIntPtr size = instance.dispatch(effGetChunk, kProgramChunk, 0, &data);
    std::vector<unsigned char> chunk;
    // With no data or no positive size the chunk stays empty.
    if (data && size > 0)
        chunk.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    const AEffect* effect = instance.effect();
    return programFileBytes(effect->uniqueID, effect->version, effect->numParams,
                            instance.text(effGetProgramName), chunk);
}
