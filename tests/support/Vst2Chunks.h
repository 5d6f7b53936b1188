// The VST 2.4 library as the reference for the other interfaces' states: the values an
// instance holds after one chunk and then another.
#pragma once

#include <array>
#include <vector>

#include "ChunkBytes.h"
#include "PluginHost.h"

inline std::array<float, kChunkValues> valuesAfterChunks(PluginInstance& reference,
                                                         std::vector<unsigned char> first,
                                                         std::vector<unsigned char> then)
{
    reference.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(first.size()), first.data());
    reference.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(then.size()), then.data());
    std::array<float, kChunkValues> values{};
    for (int index = 0; index < kChunkValues; ++index)
        values[index] = reference.getParameter(index);
    return values;
}
