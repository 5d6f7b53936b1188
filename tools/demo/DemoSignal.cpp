// zalvo-demo-signal OUTPUT.wav: two bars of drums, bass and a chord, synthesised the same
// way every time (own noise generator, no clock, no library random numbers), as a 48 kHz
// stereo 24-bit WAV file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "SafeOutput.h"
#include "SoundFile.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 48000;
constexpr double kTempo = 120.0;             // beats per minute
constexpr int kBeats = 8;                    // two bars of four
constexpr double kBeatSeconds = 60.0 / kTempo;
constexpr double kPeak = 0.5;                // -6 dBFS, so the effect has room to work

// Deterministic white noise in -1..1.
class Noise {
public:
    double next()
    {
        // A 32-bit xorshift step. Zero maps to itself and would make every later value -1, so the
        // start must not be zero; from any other start the steps never reach it.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }

private:
    // The fixed start value makes each run draw the same sequence.
    uint32_t state = 0x2545F491u;
};

// Equal temperament from note 69 at 440 Hz, twelve notes to the octave: note 33 lies 36 below,
// three octaves down, at 55 Hz.
double midiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

struct Stereo {
    std::vector<double> left, right;
    explicit Stereo(size_t frames) : left(frames), right(frames) {}
    void add(size_t frame, double value, double pan)  // pan -1 left .. 1 right
    {
        // Frames past the end are dropped, so a voice may be started without checking that its
        // tail fits.
        if (frame >= left.size())
            return;
        // The squares of the two gains add up to 1, which keeps the power the same wherever a
        // voice is placed; at the centre each side gets about 0.707.
        left[frame] += value * std::sqrt(0.5 * (1 - pan));
        right[frame] += value * std::sqrt(0.5 * (1 + pan));
    }
};

void kick(Stereo& mix, size_t start)
{
    double phase = 0;
    for (size_t i = 0; i < kRate / 3; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The pitch falls from 155 Hz towards 45 Hz. Adding up the phase frame by frame keeps the
        // sweep smooth; a sine of frequency times t would jump ahead as the frequency changes.
        phase += 2 * kPi * (45.0 + 110.0 * std::exp(-t * 30.0)) / kRate;
        mix.add(start + i, 0.9 * std::sin(phase) * std::exp(-t * 9.0), 0.0);
    }
}

void snare(Stereo& mix, size_t start, Noise& noise)
{
    double previous = 0;
    for (size_t i = 0; i < kRate / 4; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double white = noise.next();
        const double bright = white - previous;  // first difference: a brighter noise
        previous = white;
        const double body = std::sin(2 * kPi * 185.0 * t) * std::exp(-t * 25.0);
        mix.add(start + i, 0.35 * body + 0.3 * bright * std::exp(-t * 18.0), 0.1);
    }
}

void hat(Stereo& mix, size_t start, Noise& noise, double level)
{
    double previous = 0;
    for (size_t i = 0; i < kRate / 20; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double white = noise.next();
        mix.add(start + i, level * (white - previous) * std::exp(-t * 90.0), 0.35);
        previous = white;
    }
}

// A rounded saw through a one-pole low-pass, plucked.
void bassNote(Stereo& mix, size_t start, size_t length, int note)
{
    const double hz = midiHz(note);
    double low = 0;
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The fraction of the cycle count, 0 up to 1, is stretched to -1 up to 1.
        const double saw = 2.0 * std::fmod(hz * t, 1.0) - 1.0;
        // This is the share of the remaining distance the filter covers per frame, not a
        // frequency: it falls from 0.12 to near 0.02, so the note starts bright and turns dull.
        const double cutoff = 0.02 + 0.1 * std::exp(-t * 12.0);
        low += cutoff * (saw - low);
        // The last 960 frames (20 ms) fade in a straight line from 959/960 to 1/960, so that the
        // note does not end in a click.
        const double release = i + kRate / 50 > length ? static_cast<double>(length - i) / (kRate / 50) : 1.0;
        mix.add(start + i, 0.55 * low * std::exp(-t * 1.5) * release, -0.05);
    }
}

// A soft chord of slightly detuned triangles, voices spread across the stereo field.
void chord(Stereo& mix, size_t start, size_t length, const std::vector<int>& notes)
{
    for (size_t v = 0; v < notes.size(); ++v) {
        // The second voice is in tune; the first is 0.15% flat, the third 0.15% and the fourth
        // 0.3% sharp.
        const double hz = midiHz(notes[v]) * (1.0 + 0.0015 * (static_cast<double>(v) - 1.0));
        // Four voices land at -0.6, -0.2, 0.2 and 0.6. The divisor is the number of notes less
        // one, so a chord needs at least two.
        const double pan = -0.6 + 1.2 * static_cast<double>(v) / (notes.size() - 1);
        for (size_t i = 0; i < length; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double triangle = 2.0 * std::fabs(2.0 * std::fmod(hz * t, 1.0) - 1.0) - 1.0;
            // Rises over 80 ms and falls over the last 200 ms (9600 frames); length - i stays at 1
            // or more, so the unsigned difference cannot wrap.
            const double envelope = std::min(1.0, t / 0.08) * std::min(1.0, (length - i) / (0.2 * kRate));
            mix.add(start + i, 0.09 * triangle * envelope, pan);
        }
    }
}

Stereo compose()
{
    const size_t beat = static_cast<size_t>(kBeatSeconds * kRate);
    const size_t frames = beat * kBeats + kRate / 2;  // half a second to ring out
    Stereo mix(frames);
    // Snare and hats draw from this one generator in turn, so adding, removing or reordering a hit
    // changes the noise of those after it.
    Noise noise;
    for (int b = 0; b < kBeats; ++b) {
        const size_t at = beat * b;
        // Kicks fall on the first and third beat of a bar and half a beat after the fourth, snares
        // on the second and fourth.
        if (b % 4 == 0 || b % 4 == 2)
            kick(mix, at);
        if (b % 4 == 3)
            kick(mix, at + beat / 2);
        if (b % 2 == 1)
            snare(mix, at, noise);
        hat(mix, at, noise, 0.22);
        hat(mix, at + beat / 2, noise, 0.14);
    }
    const int bassLine[kBeats] = {33, 33, 45, 33, 29, 29, 31, 31};  // A1 A1 A2 A1 F1 F1 G1 G1
    for (int b = 0; b < kBeats; ++b)
        bassNote(mix, beat * b, beat * 9 / 10, bassLine[b]);
    chord(mix, 0, beat * 4, {57, 60, 64, 69});      // A minor
    chord(mix, beat * 4, beat * 2, {53, 57, 60, 65}); // F major
    // The last chord is longer by the ring-out: it starts at frame 144000 and lasts 72000, which
    // ends exactly at the mix's 216000 frames.
    chord(mix, beat * 6, beat * 2 + kRate / 2, {55, 59, 62, 67});  // G major
    double peak = 0;
    for (size_t i = 0; i < frames; ++i)
        peak = std::max({peak, std::fabs(mix.left[i]), std::fabs(mix.right[i])});
    // One gain for both channels keeps the stereo balance while the loudest sample lands on kPeak.
    for (size_t i = 0; i < frames; ++i) {
        mix.left[i] *= kPeak / peak;
        mix.right[i] *= kPeak / peak;
    }
    return mix;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "Usage: zalvo-demo-signal OUTPUT.wav (writes the demo signal, "
                             "replacing OUTPUT.wav if it exists)\n");
        return 2;
    }
    SafeOutput::installSignalCleanup();
    const std::string path = argv[1];
    const Stereo mix = compose();
    std::vector<double> interleaved;
    for (size_t i = 0; i < mix.left.size(); ++i) {
        interleaved.push_back(mix.left[i]);
        interleaved.push_back(mix.right[i]);
    }
    SafeOutput target(path, "", true);
    std::string error;
    SoundFile file;
    // The file is opened only if the target is good, and the message below takes its text from
    // whichever of the two failed.
    if (!target.ok() || !file.openOutput(target.descriptor(), path, SF_FORMAT_WAV | SF_FORMAT_PCM_24, kRate, error)) {
        std::fprintf(stderr, "zalvo-demo-signal: %s\n", target.ok() ? error.c_str() : target.error().c_str());
        return 1;
    }
    const sf_count_t frames = static_cast<sf_count_t>(mix.left.size());
    // The count is in frames, half the number of interleaved values. The order matters: commit is
    // reached only after all frames are written and the file has closed without error.
    if (file.write(interleaved.data(), frames) != frames || !file.close(error) ||
        !target.commit()) {
        std::fprintf(stderr, "zalvo-demo-signal: Cannot write %s; check the folder and free space.\n", path.c_str());
        return 1;
    }
    return 0;
}
