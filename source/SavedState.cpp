/*
 * Writes the effect's values followed by a six-byte bypass tail, and on loading applies the values
 * first, then the switch that restoredBypass picks.
 */
#include "SavedState.h"

namespace {

constexpr unsigned char kTailTag[4] = {'Z', 'v', 'b', 'y'};
constexpr unsigned char kTailVersion = 1;

}  // namespace

void saveStateWithBypass(const Zalvo& effect, unsigned char (&bytes)[kSavedStateSize])
{
    unsigned char chunk[Zalvo::kStateSize];
    effect.saveState(chunk);
    for (int i = 0; i < Zalvo::kStateSize; ++i)
        bytes[i] = chunk[i];
    unsigned char* tail = bytes + Zalvo::kStateSize;
    for (int i = 0; i < 4; ++i)
        tail[i] = kTailTag[i];
    tail[4] = kTailVersion;
    tail[5] = effect.bypass() ? 1 : 0;
}

void loadStateWithBypass(Zalvo& effect, const unsigned char (&chunk)[Zalvo::kStateSize],
                         const unsigned char* tail, int tailCount)
{
    effect.loadState(chunk);
    effect.setBypass(restoredBypass(tail, tailCount, effect.bypass()));
}

bool restoredBypass(const unsigned char* tail, int count, bool current)
{
    // The pointer is not read here, so it may be null when the count is 0.
    if (count <= 0)
        return false;
    // The length test comes first: a tail of 4 bytes returns before tail[4] would be read past its
    // end.
    if (count < kStateTailSize || tail[4] != kTailVersion || tail[5] > 1)
        return current;
    for (int i = 0; i < 4; ++i)
        if (tail[i] != kTailTag[i])
            return current;
    return tail[5] == 1;
}
