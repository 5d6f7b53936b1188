// One instance run by a chosen kernel for a number of blocks, for counting the instructions
// it executes under an emulator (bench/count-instructions.sh), where time means nothing:
// 48 kHz, 256-frame blocks of 64-bit samples, every band shaped or every band at the centre.
// Usage: zalvo_kernel_instructions KERNEL shaped|centre BLOCKS
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Zalvo.h"
#include "ZalvoTestAccess.h"

namespace {

constexpr int kFrames = 256;
constexpr float kRate = 48000.0f;

const SignalKernelInfo* kernelNamed(const char* name)
{
    for (const SignalKernelInfo& kernel : kSignalKernels)
        if (std::strcmp(kernel.name, name) == 0)
            return &kernel;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    const SignalKernelInfo* kernel = argc == 4 ? kernelNamed(argv[1]) : nullptr;
    const bool shaped = argc == 4 && std::strcmp(argv[2], "shaped") == 0;
    const bool centre = argc == 4 && std::strcmp(argv[2], "centre") == 0;
    const int blocks = argc == 4 ? std::atoi(argv[3]) : 0;
    if (!kernel || !(shaped || centre) || blocks <= 0) {
        std::fprintf(stderr,
                     "usage: %s KERNEL shaped|centre BLOCKS, with KERNEL one this build has\n",
                     argv[0]);
        return 2;
    }
    static Zalvo effect;
    ZalvoTestAccess::setKernel(effect, kernel->id);
    effect.setSampleRate(kRate);
    const float bands[4] = {0.8f, 0.2f, 0.8f, 0.2f};  // both curves, every band
    for (int band = 0; band < 4; ++band)
        effect.setParameter(band, shaped ? bands[band] : 0.5f);
    effect.setParameter(kOut, 1.0f);
    std::vector<double> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    double* ins[2] = {inL.data(), inR.data()};
    double* outs[2] = {outL.data(), outR.data()};
    double sum = 0.0;
    for (int block = 0; block < blocks; ++block) {
        for (int i = 0; i < kFrames; ++i) {
            const double t = (block * kFrames + i) / static_cast<double>(kRate);
            inL[i] = 0.5 * std::sin(2.0 * M_PI * 220.0 * t);
            inR[i] = 0.5 * std::sin(2.0 * M_PI * 330.0 * t);
        }
        effect.process(ins, outs, kFrames);
        sum += outL[kFrames - 1] + outR[kFrames - 1];
    }
    std::printf("%.17g\n", sum);
    return 0;
}
