// What a sound file says about itself besides its samples, carried from the input to the
// output where the output's container holds it: the broadcast extension (the time reference
// that places a file on a timeline), the cart chunk, the title, artist and other strings,
// cue points, and the instrument data with its loops.
#pragma once

#include <sndfile.h>

// Must be called before any samples are written, as libsndfile lays out the header then.
void copyMetadata(SNDFILE* from, SNDFILE* to);
