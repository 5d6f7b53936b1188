// The host's streams, read and written whole: a stream may move fewer bytes per call than
// asked.
#pragma once

#include <cstdint>

#include "Vst3Interfaces.h"

namespace {

// Reads up to `size` bytes of the host's stream; gives how many arrived.
std::int32_t readStream(vst3::Stream* stream, unsigned char* bytes, std::int32_t size)
{
    std::int32_t total = 0;
    while (total < size) {
        std::int32_t got = 0;
        if (stream->methods->read(stream, bytes + total, size - total, &got) != vst3::kOk ||
            got <= 0 || got > size - total)
            break;
        total += got;
    }
    return total;
}

bool writeStream(vst3::Stream* stream, unsigned char* bytes, std::int32_t size)
{
    std::int32_t total = 0;
    while (total < size) {
        std::int32_t put = 0;
        if (stream->methods->write(stream, bytes + total, size - total, &put) != vst3::kOk ||
            put <= 0 || put > size - total)
            return false;
        total += put;
    }
    return true;
}

}  // namespace
