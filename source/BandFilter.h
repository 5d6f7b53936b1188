// The band split: three two-memory smoothing filters in cascade turn one stage input into
// four bands that add back up to it.
#pragma once

#include "ScalarOps.h"

constexpr int kStageCount = 6;
constexpr int kMemoriesPerStage = 4;  // left held, left slope, right held, right slope

// One split's filters for all six stages and both channels, and the values the current
// stage hands on to the band shaping.
struct BandFilter {
    double memory[kStageCount * kMemoriesPerStage];
    double bandL;
    double bandR;
    double slope;  // scratch: the slope of the latest update
    double coeff;  // per block
    double drive;  // per block, read by the shaping

    // visit(name, field) for every field, in declared order (see SignalState).
    template <typename Self, typename Visit>
    static void forEachField(Self& split, Visit&& visit)
    {
        auto& [memory, bandL, bandR, slope, coeff, drive] = split;
        visit("memory", memory);
        visit("bandL", bandL);
        visit("bandR", bandR);
        visit("slope", slope);
        visit("coeff", coeff);
        visit("drive", drive);
    }
};

namespace {  // internal linkage, as for every per-sample step (see SoftClipper.h)

// One filter update from its memories held and slope: returns the new held value (the
// low-passed signal) and leaves the new slope in newSlope; keep is 1 - coeff. Written once
// over the operations, for the reference (ScalarOps) and the kernels' lanes.
template <class Ops>
[[gnu::always_inline]] inline typename Ops::V smootherUpdate(typename Ops::V x,
                                                             typename Ops::V held,
                                                             typename Ops::V slope,
                                                             typename Ops::V coeff,
                                                             typename Ops::V keep,
                                                             typename Ops::V& newSlope)
{
    // (((x - held) + slope) * coeff) * 0.5 and ((slope + held) * keep) + (coeff * x)
    newSlope = Ops::mul(Ops::mul(Ops::add(Ops::sub(x, held), slope), coeff), Ops::set1(0.5));
    return Ops::add(Ops::mul(Ops::add(slope, held), keep), Ops::mul(coeff, x));
}

// One update of one filter; returns the new held value (the low-passed signal).
inline double updateSmoother(double x, double& held, double& slope, double coeff,
                             BandFilter& split)
{
    double newSlope;
    held = smootherUpdate<ScalarOps>(x, held, slope, coeff, 1.0 - coeff, newSlope);
    split.slope = newSlope;
    slope = newSlope;
    return held;
}

// Splits stage `stage`'s input. Returns the High band; leaves HMid, LMid and Bass in the
// records' bandL/bandR.
[[gnu::always_inline]] inline void splitStage(int stage, double inL, double inR, BandFilter& hMidSplit,
                       BandFilter& lMidSplit, BandFilter& bassSplit, double& highL, double& highR)
{
    const int m = stage * kMemoriesPerStage;

    hMidSplit.bandL = inL;
    hMidSplit.bandR = inR;
    const double low1L = updateSmoother(inL, hMidSplit.memory[m], hMidSplit.memory[m + 1],
                                        hMidSplit.coeff, hMidSplit);
    const double low1R = updateSmoother(inR, hMidSplit.memory[m + 2], hMidSplit.memory[m + 3],
                                        hMidSplit.coeff, hMidSplit);
    hMidSplit.bandL = low1L;
    hMidSplit.bandR = low1R;
    highL = inL - low1L;
    highR = inR - low1R;

    lMidSplit.bandL = low1L;
    lMidSplit.bandR = low1R;
    const double low2L = updateSmoother(low1L, lMidSplit.memory[m], lMidSplit.memory[m + 1],
                                        lMidSplit.coeff, lMidSplit);
    const double low2R = updateSmoother(low1R, lMidSplit.memory[m + 2], lMidSplit.memory[m + 3],
                                        lMidSplit.coeff, lMidSplit);
    lMidSplit.bandL = low2L;
    lMidSplit.bandR = low2R;
    hMidSplit.bandL = low1L - low2L;
    hMidSplit.bandR = low1R - low2R;

    bassSplit.bandL = low2L;
    bassSplit.bandR = low2R;
    const double low3L = updateSmoother(low2L, bassSplit.memory[m], bassSplit.memory[m + 1],
                                        bassSplit.coeff, bassSplit);
    const double low3R = updateSmoother(low2R, bassSplit.memory[m + 2], bassSplit.memory[m + 3],
                                        bassSplit.coeff, bassSplit);
    bassSplit.bandL = low3L;
    bassSplit.bandR = low3R;
    lMidSplit.bandL = low2L - low3L;
    lMidSplit.bandR = low2R - low3R;
}

}  // namespace
