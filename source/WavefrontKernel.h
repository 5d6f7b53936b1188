// The frame loop run as a wavefront across the six stages, for any vector width.
//
// Stage k of frame n needs only stage k's filter memories after frame n - 1 and stage
// k - 1's output of frame n. So step t runs stage k on frame t - D k for every k at once,
// where D is Ops' depth: twelve independent chains (six stages, left and right), packed
// into vectors by `Ops`. Each step hands every stage's output on to the stage after it, which
// takes it D steps later; stage 0 takes the new frame, stage 5 gives the equaliser output of
// frame t - 5 D to the clipper and the dither, which run on both channels at once through the
// pair forms of the shared per-sample steps. With D = 2 a step never waits for the step just
// before it, so two are in flight. A block of n frames takes n + 5 D steps; in the first and
// the last 5 D some lanes hold no frame, and their filter updates are masked out, so that at
// the end of the block every field holds exactly what the frame-by-frame loop leaves there.
//
// Every operation is the one the frame-by-frame loop performs, in its order and on the same
// operands; only independent work is done side by side. (Two replacements give the same
// bits: Ops' quotients, and a sign-bit flip for the versine's product by -1.) `Ops` supplies
// the vector type and must come from an unnamed namespace: the whole kernel is then private
// to the file that builds it with its instruction set, and kernels for different processors
// never mix. The per-sample steps it shares with the reference (clipper, noise, dither) have
// internal linkage for the same reason: every file compiles its own copy.
#pragma once

#include <cstdint>
#include <type_traits>

#include "BandShaping.h"
#include "BlockValues.h"
#include "NoiseSource.h"
#include "ReciprocalDivision.h"
#include "SamplePair.h"
#include "SignalKernels.h"
#include "SoftClipper.h"

namespace wavefront {

enum class Curve : unsigned char { none, sine, versine };


template <class Ops>
struct Kernel {
    using V = typename Ops::V;
    using Mask = typename Ops::Mask;  // lanes chosen: a vector of all-ones lanes, or bits
    static constexpr int kGroups = Ops::kGroups;  // vectors per step, 12 lanes in all
    static constexpr int kDepth = Ops::kDepth;     // steps from one stage to the next
    static constexpr int kSkew = kDepth * (kStageCount - 1);  // from a frame's entry to exit
    static constexpr int kChunk = 64;              // steps per pass (stack buffers)

    struct Smoother {
        V coeff;
        V keep;  // 1 - coeff
        V held[kGroups];
        V slope[kGroups];
    };

    struct Band {
        Curve curve;
        V wet;
        V dry;
    };

    // What the last step leaves for stage 5, which the loop keeps in the split records.
    struct LastStage {
        V hMidBand;
        V lMidBand;
        V bassBand;
        V slope[3];
    };

    static Curve curveOf(double drive)
    {
        if (drive > 1.0)
            return Curve::sine;
        if (drive < 1.0)
            return Curve::versine;
        return Curve::none;
    }

    static Band bandOf(double drive, double wet, double dry)
    {
        return Band{curveOf(drive), Ops::set1(wet), Ops::set1(dry)};
    }

    // True when no band runs a curve and every wet weight is 0: centreSum relies on both.
    static bool atCentre(const BlockValues& block, const SignalState& state)
    {
        const auto still = [](double drive, double wet) {
            return curveOf(drive) == Curve::none && wet == 0.0;
        };
        const auto splitStill = [&](const BandFilter& split) {
            return still(split.drive, wetWeightOf(split.drive));
        };
        return still(block.highDrive, block.highWet) && splitStill(state.hMidSplit) &&
               splitStill(state.lMidSplit) && splitStill(state.bassSplit);
    }

    using Bands = V[kGroups][4];  // High, HMid, LMid and Bass of every group

    [[gnu::always_inline]] static V blend(V shaped, V value, const Band& band)
    {
        return blendBand<Ops>(band.wet, shaped, band.dry, value);
    }

    // At the centre the dry weight is exactly 1, and 1 * value is value.
    [[gnu::always_inline]] static V centreBlend(V value, const Band& band)
    {
        return Ops::add(Ops::mul(band.wet, value), value);
    }

    // Groups as bits, bit g for group g.
    static constexpr unsigned kAllGroups = (1u << kGroups) - 1;

    static constexpr bool among(unsigned groups, int g) { return (groups >> g & 1) != 0; }

    // One band on the groups in `groups`, blended with its curve. The curve is the same for
    // the whole block, so one branch covers kGroups independent evaluations.
    template <bool TrueDivision>
    [[gnu::always_inline]] static void shapeBand(const Bands& bands, int b, const Band& band,
                                                 unsigned groups, Bands& mixed)
    {
        if (band.curve == Curve::sine) {
#pragma GCC unroll 6
            for (int g = 0; g < kGroups; ++g)
                if (among(groups, g))
                    mixed[g][b] =
                        blend(sineSaturate<Ops, TrueDivision>(bands[g][b]), bands[g][b], band);
        } else if (band.curve == Curve::versine) {
#pragma GCC unroll 6
            for (int g = 0; g < kGroups; ++g)
                if (among(groups, g))
                    mixed[g][b] = blend(versineExpand<Ops, TrueDivision>(bands[g][b]),
                                        bands[g][b], band);
        } else {
#pragma GCC unroll 6
            for (int g = 0; g < kGroups; ++g)
                if (among(groups, g))
                    mixed[g][b] = centreBlend(bands[g][b], band);
        }
    }

    // shapeAndSum of one group when no band runs a curve, so every wet weight is zero,
    // as a plain sum. For a finite band 0 * band + band is the band itself (zeros keep
    // their sign), so when every band is finite the sums agree bit for bit. When one is
    // not, the blend gives NaN and the plain sum gives NaN or an infinity: either way the
    // sum is not finite, which runSteps reports, and the pass is run again with the blends.
    [[gnu::always_inline]] static V centreSum(const V (&bands)[4])
    {
        return Ops::add(Ops::add(Ops::add(bands[0], bands[1]), bands[2]), bands[3]);
    }

    template <class Test>
    static bool everyLane(V v, Test test)
    {
        double lanes[sizeof(V) / sizeof(double)];
        __builtin_memcpy(lanes, &v, sizeof v);
        for (double lane : lanes)
            if (!test(lane))
                return false;
        return true;
    }

    // ((High + HMid) + LMid) + Bass, each band blended with its curve, on the groups in
    // `groups` (the others keep their outputs).
    template <bool TrueDivision>
    [[gnu::always_inline]] static void shapeAndSum(const Bands& bands, const Band (&band)[4],
                                                   unsigned groups, V (&out)[kGroups])
    {
        Bands mixed = {};  // only the groups in `groups` are read: zeros keep GCC from warning
#pragma GCC unroll 4
        for (int b = 0; b < 4; ++b)
            shapeBand<TrueDivision>(bands, b, band[b], groups, mixed);
#pragma GCC unroll 6
        for (int g = 0; g < kGroups; ++g)
            if (among(groups, g))
                out[g] = Ops::add(Ops::add(Ops::add(mixed[g][0], mixed[g][1]), mixed[g][2]),
                                  mixed[g][3]);
    }

    // Two bands with the same curve: where Ops packs them (kPacksBandPairs), the four
    // vectors of the pair's two groups go into three (packBandPair), the fourth's lanes in
    // the lanes the three leave empty, so that the curve runs three times instead of four,
    // and unpackBandPair takes the fourth back out. Each lane's operations are the ones it
    // would have had unpacked, on the same operands.
    static constexpr int kPairs = 6;  // candidate pairs (first, second), first < second
    static constexpr int kPairBands[kPairs][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {0, 3}, {1, 2}};

    // The pairs a block packs, at most two and disjoint, and each one's weights for the
    // vectors that hold lanes of both bands.
    struct BandPairs {
        unsigned chosen;  // bit p for pair p
        unsigned bands;   // bit b for every band in a chosen pair
        V wet[kPairs];
        V dry[kPairs];
    };

    // Written in place: a block at the centre, which packs none, sets two words.
    static void choosePairs(const Band (&band)[4], BandPairs& pairs)
    {
        pairs.chosen = 0;
        pairs.bands = 0;
        for (int p = 0; p < kPairs; ++p) {
            const int first = kPairBands[p][0];
            const int second = kPairBands[p][1];
            const unsigned both = 1u << first | 1u << second;
            if (band[first].curve == Curve::none || band[first].curve != band[second].curve ||
                (pairs.bands & both) != 0)
                continue;
            pairs.chosen |= 1u << p;
            pairs.bands |= both;
            pairs.wet[p] = Ops::pairedLanes(band[first].wet, band[second].wet);
            pairs.dry[p] = Ops::pairedLanes(band[first].dry, band[second].dry);
        }
    }

    struct State;

    // The chosen pairs from pair P on, shaped and blended into `mixed`.
    template <int P = 0>
    [[gnu::always_inline]] static void shapePairs(const Bands& bands, const State& st,
                                                  Bands& mixed)
    {
        constexpr int i = kPairBands[P][0];
        constexpr int j = kPairBands[P][1];
        if (st.pairs.chosen >> P & 1) {
            V packed[3];
            Ops::packBandPair(bands[0][i], bands[1][i], bands[0][j], bands[1][j], packed);
            V shaped[3];
            if (st.band[i].curve == Curve::sine) {
#pragma GCC unroll 3
                for (int k = 0; k < 3; ++k)
                    shaped[k] = sineSaturate<Ops, false>(packed[k]);
            } else {
#pragma GCC unroll 3
                for (int k = 0; k < 3; ++k)
                    shaped[k] = versineExpand<Ops, false>(packed[k]);
            }
            V m[3];
            m[0] = blendBand<Ops>(st.pairs.wet[P], shaped[0], st.pairs.dry[P], packed[0]);
            m[1] = blendBand<Ops>(st.pairs.wet[P], shaped[1], st.pairs.dry[P], packed[1]);
            m[2] = blend(shaped[2], packed[2], st.band[j]);
            mixed[0][i] = m[0];
            mixed[1][i] = m[1];
            mixed[0][j] = m[2];
            mixed[1][j] = Ops::unpackBandPair(m);
        }
        if constexpr (P + 1 < kPairs)
            shapePairs<P + 1>(bands, st, mixed);
    }

    // shapeAndSum of the steps that need no mask, with the block's pairs packed. The lanes
    // a packed vector gives a group beyond its own stages hold the other band's values;
    // the last sum leaves them zero, as every group's empty lanes are.
    [[gnu::always_inline]] static void shapeAndSumPaired(const Bands& bands, const State& st,
                                                         V (&out)[kGroups])
    {
        static_assert(kGroups == 2, "pairs the lanes of two groups");
        Bands mixed = {};
        shapePairs(bands, st, mixed);
#pragma GCC unroll 4
        for (int b = 0; b < 4; ++b)
            if ((st.pairs.bands >> b & 1) == 0)
                shapeBand<false>(bands, b, st.band[b], kAllGroups, mixed);
#pragma GCC unroll 6
        for (int g = 0; g < kGroups; ++g)
            out[g] = Ops::sumOfStageLanes(
                Ops::add(Ops::add(mixed[g][0], mixed[g][1]), mixed[g][2]), mixed[g][3]);
    }

    // One filter update of a group's lanes from its memories: returns the new held values
    // and leaves the new slopes in newSlope.
    [[gnu::always_inline]] static V updated(const Smoother& f, V x, V held, V slope, V& newSlope)
    {
        return smootherUpdate<Ops>(x, held, slope, f.coeff, f.keep, newSlope);
    }

    // One filter update on every lane of group g; returns the new held values.
    [[gnu::always_inline]] static V update(Smoother& f, int g, V x, V& newSlope)
    {
        const V newHeld = updated(f, x, f.held[g], f.slope[g], newSlope);
        f.held[g] = newHeld;
        f.slope[g] = newSlope;
        return newHeld;
    }

    struct Fields {
        Smoother split[3];  // hMid, lMid, bass
        Band band[4];       // High, HMid, LMid, Bass
        V stageOut[kDepth][kGroups];  // of the last kDepth steps, by step number modulo kDepth
        LastStage last;
    };

    // The band pairs after the fields, and only where Ops packs them: the other kernels'
    // state and code stay as they were without them.
    struct WithPairs {
        BandPairs pairs;
    };
    struct NoPairs {};

    struct State : Fields, std::conditional_t<Ops::kPacksBandPairs, WithPairs, NoPairs> {};

    // `out` holds the stage outputs of step t - kDepth and receives those of step t.
    template <bool Centre>
    [[gnu::always_inline]] static void step(State& st, const double* entering, V (&out)[kGroups],
                                            V& sums)
    {
        Bands bands;
        // Each group reads outputs of step t - kDepth, and at the centre its own output is
        // written as soon as it is known: the first group's input (which may come from the
        // last group) is taken before any, then the groups run last first.
        const V firstInput = Ops::stageInput(out, 0, entering);
#pragma GCC unroll 6
        for (int g = kGroups - 1; g >= 0; --g) {
            const V x = g == 0 ? firstInput : Ops::stageInput(out, g, entering);
            V slope[3];
            const V low1 = update(st.split[0], g, x, slope[0]);
            const V low2 = update(st.split[1], g, low1, slope[1]);
            const V low3 = update(st.split[2], g, low2, slope[2]);
            bands[g][0] = Ops::sub(x, low1);
            bands[g][1] = Ops::sub(low1, low2);
            bands[g][2] = Ops::sub(low2, low3);
            bands[g][3] = low3;
            // With no curve each group's sum follows its split at once, so the bands need
            // not wait in memory for the other groups' (fewer values live, fewer spills).
            if (Centre) {
                out[g] = centreSum(bands[g]);
                sums = Ops::add(sums, out[g]);  // not finite once any sum is not
            }
        }
        if (!Centre)
            shapeAndSum<false>(bands, st.band, kAllGroups, out);
    }

    // One group's memories of all three filters, for the centre's plain steps.
    struct GroupMemory {
        V held[3];
        V slope[3];
    };

    // One group's three filter updates on its memories from input x, and its bands. Masked,
    // only the lanes `valid` chooses take the new memories.
    template <bool Masked>
    [[gnu::always_inline]] static void groupBands(GroupMemory& m, const State& st, Mask valid,
                                                  V x, V (&bands)[4])
    {
        V low[3];
        V v = x;
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            V slope;
            low[k] = updated(st.split[k], v, m.held[k], m.slope[k], slope);
            m.held[k] = Masked ? Ops::select(valid, low[k], m.held[k]) : low[k];
            m.slope[k] = Masked ? Ops::select(valid, slope, m.slope[k]) : slope;
            v = low[k];
        }
        bands[0] = Ops::sub(x, low[0]);
        bands[1] = Ops::sub(low[0], low[1]);
        bands[2] = Ops::sub(low[1], low[2]);
        bands[3] = low[2];
    }

    // A step's filter updates on memories kept by group, groups G down to 0 of those in
    // `groups` (the others are left as they are), each written out as its own code: the
    // compiler then keeps most memories in registers and reads the coefficients from memory,
    // where a loop over the groups (as in step) leaves it spilling the memories from one step
    // to the next. Masked, only the lanes `valid` chooses take the new memories. At the
    // centre each group's sum follows its split; otherwise the bands are left for
    // shapeAndSum.
    template <bool Masked, bool Centre, int G = kGroups - 1>
    [[gnu::always_inline]] static void stepByGroup(GroupMemory (&memory)[kGroups],
                                                   const State& st, unsigned groups,
                                                   const Mask (&valid)[kGroups], V firstInput,
                                                   const double* entering, V (&out)[kGroups],
                                                   Bands& bands, V& sums)
    {
        if (among(groups, G)) {
            const V x = G == 0 ? firstInput : Ops::stageInput(out, G, entering);
            groupBands<Masked>(memory[G], st, valid[G], x, bands[G]);
            if (Centre) {
                out[G] = centreSum(bands[G]);
                sums = Ops::add(sums, out[G]);
            }
        }
        if constexpr (G > 0)
            stepByGroup<Masked, Centre, G - 1>(memory, st, groups, valid, firstInput, entering,
                                               out, bands, sums);
    }

    static void loadMemories(const State& st, GroupMemory (&memory)[kGroups])
    {
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k)
#pragma GCC unroll 6
            for (int g = 0; g < kGroups; ++g) {
                memory[g].held[k] = st.split[k].held[g];
                memory[g].slope[k] = st.split[k].slope[g];
            }
    }

    static void storeMemories(const GroupMemory (&memory)[kGroups], State& st)
    {
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k)
#pragma GCC unroll 6
            for (int g = 0; g < kGroups; ++g) {
                st.split[k].held[g] = memory[g].held[k];
                st.split[k].slope[g] = memory[g].slope[k];
            }
    }

    using StageOutputs = V[kDepth][kGroups];

    // The stage outputs of the last kDepth steps, into or out of a loop's locals. The loops
    // on memories in locals keep them there too, and the plain steps' loop does where Ops
    // asks (kStageOutputsInLocals): read back from State two steps after they were stored,
    // they cost i386's AVX-512 kernel some 9 % at the centre (4096 frames: 10.7 against 9.8
    // ns a frame), with the loop's instructions the same but for registers and stack slots.
    static void copyStageOutputs(const StageOutputs& from, StageOutputs& to)
    {
#pragma GCC unroll 2
        for (int d = 0; d < kDepth; ++d)
#pragma GCC unroll 6
            for (int g = 0; g < kGroups; ++g)
                to[d][g] = from[d][g];
    }

    // Two unmasked steps at the centre at once, t and t + 1, where Ops asks for them (with a
    // depth of 2 and the memories kept by group): out[0] holds the stage outputs of step
    // t - 2 and receives those of t, out[1] those of t - 1 and t + 1. Step t + 1 reads
    // nothing step t writes but the filter memories, so the two are written filter by
    // filter side by side: the processor, which looks only so far ahead, then finds twice
    // the independent work in the same stretch of code, and the stage outputs stay in
    // registers (measured with AVX-512: the centre 3 to 5 % faster).
    [[gnu::always_inline]] static void plainCentrePair(GroupMemory (&memory)[kGroups],
                                                       const State& st,
                                                       const double (*entering)[2],
                                                       double (*leaving)[2],
                                                       V (&out)[2][kGroups], V& sums)
    {
        V x[2][kGroups];
        V low[2][kGroups][3];
#pragma GCC unroll 2
        for (int d = 0; d < 2; ++d)
#pragma GCC unroll 6
            for (int g = 0; g < kGroups; ++g)
                x[d][g] = Ops::stageInput(out[d], g, entering[d]);
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k)
#pragma GCC unroll 2
            for (int d = 0; d < 2; ++d)
#pragma GCC unroll 6
                for (int g = kGroups - 1; g >= 0; --g) {
                    GroupMemory& m = memory[g];
                    V slope;
                    low[d][g][k] = updated(st.split[k], k == 0 ? x[d][g] : low[d][g][k - 1],
                                           m.held[k], m.slope[k], slope);
                    m.held[k] = low[d][g][k];
                    m.slope[k] = slope;
                }
#pragma GCC unroll 2
        for (int d = 0; d < 2; ++d) {
#pragma GCC unroll 6
            for (int g = kGroups - 1; g >= 0; --g) {
                const V(&l)[3] = low[d][g];
                const V bands[4] = {Ops::sub(x[d][g], l[0]), Ops::sub(l[0], l[1]),
                                    Ops::sub(l[1], l[2]), l[2]};
                out[d][g] = centreSum(bands);
                sums = Ops::add(sums, out[d][g]);
            }
            Ops::lastStage(out[d][kGroups - 1], leaving[d]);
        }
    }

    // An unmasked step at the centre with a depth of 1, on memories kept by group: `out`
    // holds the stage outputs of the step before and receives this step's. Every group's
    // input is taken first, so that the groups can run first to last: each then reads an
    // output made three groups earlier in the code, where last to first (as stepByGroup
    // must, writing in place) it reads the one just made. The processor, which looks only
    // so far ahead, waits less for it (measured with AVX2 on 32-frame blocks at the centre:
    // 2 to 3 % faster).
    [[gnu::always_inline]] static void plainCentreStepInOrder(GroupMemory (&memory)[kGroups],
                                                              const State& st,
                                                              const double* entering,
                                                              V (&out)[kGroups], V& sums)
    {
        V x[kGroups];
#pragma GCC unroll 6
        for (int g = 0; g < kGroups; ++g)
            x[g] = Ops::stageInput(out, g, entering);
#pragma GCC unroll 6
        for (int g = 0; g < kGroups; ++g) {
            V bands[4];
            groupBands<false>(memory[g], st, Mask{}, x[g], bands);
            out[g] = centreSum(bands);
            sums = Ops::add(sums, out[g]);
        }
    }

    // Steps begin..end - 1 of the pass that starts at `first`, at the centre and with no
    // mask, on memories in locals that the stores to `out` and `leaving` cannot reach.
    static void plainCentreSteps(State& st, int first, int begin, int end,
                                 const double (*entering)[2], double (*leaving)[2], V& sums)
    {
        GroupMemory memory[kGroups];
        loadMemories(st, memory);
        const Mask none[kGroups] = {};
        V total = sums;  // in a register, whether or not this is inlined
        StageOutputs stageOut;
        copyStageOutputs(st.stageOut, stageOut);
        int t = begin;
        if constexpr (Ops::kCentreStepsInPairs) {
            static_assert(kDepth == 2, "step t + 1 must not read what step t writes");
            V out[2][kGroups];  // of the steps t - 2 and t - 1
#pragma GCC unroll 2
            for (int d = 0; d < 2; ++d)
#pragma GCC unroll 6
                for (int g = 0; g < kGroups; ++g)
                    out[d][g] = stageOut[static_cast<unsigned>(t + d) % kDepth][g];
            for (; t + 2 <= end; t += 2)
                plainCentrePair(memory, st, entering + (t - first), leaving + (t - first), out,
                                total);
#pragma GCC unroll 2
            for (int d = 0; d < 2; ++d)
#pragma GCC unroll 6
                for (int g = 0; g < kGroups; ++g)
                    stageOut[static_cast<unsigned>(t + d) % kDepth][g] = out[d][g];
        }
        for (; t < end; ++t) {
            V(&out)[kGroups] = stageOut[static_cast<unsigned>(t) % kDepth];
            if constexpr (kDepth == 1) {
                plainCentreStepInOrder(memory, st, entering[t - first], out, total);
            } else {
                Bands bands;
                const V firstInput = Ops::stageInput(out, 0, entering[t - first]);
                stepByGroup<false, true>(memory, st, kAllGroups, none, firstInput,
                                         entering[t - first], out, bands, total);
            }
            Ops::lastStage(out[kGroups - 1], leaving[t - first]);
        }
        copyStageOutputs(stageOut, st.stageOut);
        sums = total;
        storeMemories(memory, st);
    }

    // shapeAndSum at the ends of a piece. Where Ops can, and the lanes holding a frame in
    // two groups fit one vector, the curves run on them packed into it, once instead of
    // twice: every lane's operations are the same wherever it lies.
    [[gnu::always_inline]] static void shapeAndSumAtEnds(const Bands& bands, const Band (&band)[4],
                                                         unsigned groups,
                                                         const Mask (&valid)[kGroups],
                                                         V (&out)[kGroups])
    {
        if constexpr (Ops::kPacksTwoGroups) {
            static_assert(kGroups == 2, "packs the lanes of two groups");
            if (groups == kAllGroups && Ops::fitOne(valid[0], valid[1])) {
                Bands packed;
#pragma GCC unroll 4
                for (int b = 0; b < 4; ++b)
                    packed[0][b] = Ops::pack(valid[0], bands[0][b], valid[1], bands[1][b]);
                V packedOut[kGroups];
                shapeAndSum<false>(packed, band, 1u, packedOut);
                Ops::unpack(packedOut[0], valid[0], valid[1], out[0], out[1]);
                return;
            }
        }
        shapeAndSum<false>(bands, band, groups, out);
    }

    // Steps begin..end - 1 of the pass that starts at `first`, where some lanes hold no
    // frame of the piece: the few at its ends, in a loop of their own out of line (which
    // keeps the common steps' loops alone, and the code small: a short block runs each
    // piece of it once), on memories and stage outputs in locals. A group that holds no
    // frame is skipped: its updates would be masked out, and its stale outputs reach only
    // lanes that hold no frame either.
    template <bool Centre>
    [[gnu::noinline]] static void maskedSteps(State& st, int first, int begin, int end,
                                              int frames, const double (*entering)[2],
                                              double (*leaving)[2], V& sums)
    {
        GroupMemory memory[kGroups];
        loadMemories(st, memory);
        StageOutputs stageOut;
        copyStageOutputs(st.stageOut, stageOut);
        V total = sums;  // in a register
        for (int t = begin; t < end; ++t) {
            unsigned groups = 0;
            Mask valid[kGroups];
#pragma GCC unroll 6
            for (int g = 0; g < kGroups; ++g) {
                valid[g] = Ops::validLanes(g, t, frames);
                if (Ops::holdsAFrame(g, t, frames))
                    groups |= 1u << g;
            }
            V(&out)[kGroups] = stageOut[static_cast<unsigned>(t) % kDepth];
            Bands bands = {};  // as in shapeAndSum
            const V firstInput = Ops::stageInput(out, 0, entering[t - first]);
            stepByGroup<true, Centre>(memory, st, groups, valid, firstInput, entering[t - first],
                                      out, bands, total);
            if (!Centre)
                shapeAndSumAtEnds(bands, st.band, groups, valid, out);
            Ops::lastStage(out[kGroups - 1], leaving[t - first]);
            if (among(groups, kGroups - 1)) {  // a piece always ends on a masked step
                st.last.hMidBand = bands[kGroups - 1][1];
                st.last.lMidBand = bands[kGroups - 1][2];
                st.last.bassBand = bands[kGroups - 1][3];
                for (int k = 0; k < 3; ++k)
                    st.last.slope[k] = memory[kGroups - 1].slope[k];
            }
        }
        sums = total;
        storeMemories(memory, st);
        copyStageOutputs(stageOut, st.stageOut);
    }

    // Steps begin..end - 1 of the pass that starts at `first`, unmasked, with the block's
    // pairs of bands packed, on memories and stage outputs in locals. GCC's scheduling before
    // register allocation is left out here (where it is on, see CMakeLists.txt): it
    // interleaves the curves, where one after another, as written, they keep to the
    // registers and the processor, which looks only so far ahead, finds the independent
    // work sooner (measured with AVX-512, every band shaped, 512 frames: 7.9 against 7.6
    // times the reference; interleaving three curves in the source, 7.45).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("no-schedule-insns")
#endif
    [[gnu::noinline]] static void pairedSteps(State& st, int first, int begin, int end,
                                              const double (*entering)[2], double (*leaving)[2])
    {
        GroupMemory memory[kGroups];
        loadMemories(st, memory);
        StageOutputs stageOut;
        copyStageOutputs(st.stageOut, stageOut);
        const Mask none[kGroups] = {};
        V sums = Ops::zero();  // unused: sums are kept at the centre only
        for (int t = begin; t < end; ++t) {
            V(&out)[kGroups] = stageOut[t % kDepth];
            Bands bands;
            const V firstInput = Ops::stageInput(out, 0, entering[t - first]);
            stepByGroup<false, false>(memory, st, kAllGroups, none, firstInput,
                                      entering[t - first], out, bands, sums);
            shapeAndSumPaired(bands, st, out);
            Ops::lastStage(out[kGroups - 1], leaving[t - first]);
        }
        copyStageOutputs(stageOut, st.stageOut);
        storeMemories(memory, st);
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

    // Steps first..end - 1 of a pass; Centre when no band runs a curve, and then false if
    // a sum was not finite (see centreSum). Kept out of line: the register allocator does
    // markedly better on the loops alone. The steps that need no mask run in a loop of
    // their own.
    template <bool Centre>
    [[gnu::noinline]] static bool runSteps(State& st, int first, int end, int frames,
                                           const double (*entering)[2], double (*leaving)[2])
    {
        V sums = Ops::zero();
        const int plainFirst = first > kSkew ? first : kSkew;
        const int plainEnd = end < frames ? end : frames;
        int t = plainFirst < end ? plainFirst : end;
        if (first < t)
            maskedSteps<Centre>(st, first, first, t, frames, entering, leaving, sums);
        if (Centre && Ops::kCentreMemoriesByGroup && t < plainEnd) {
            plainCentreSteps(st, first, t, plainEnd, entering, leaving, sums);
            t = plainEnd;
        }
        if constexpr (!Centre && Ops::kPacksBandPairs) {
            if (t < plainEnd && st.pairs.chosen != 0) {
                pairedSteps(st, first, t, plainEnd, entering, leaving);
                t = plainEnd;
            }
        }
        if (t < plainEnd) {
            constexpr bool kInLocals = Ops::kStageOutputsInLocals;
            StageOutputs locals;
            if constexpr (kInLocals)
                copyStageOutputs(st.stageOut, locals);
            StageOutputs& stageOut = kInLocals ? locals : st.stageOut;
            for (; t < plainEnd; ++t) {
                V(&out)[kGroups] = stageOut[t % kDepth];
                step<Centre>(st, entering[t - first], out, sums);
                Ops::lastStage(out[kGroups - 1], leaving[t - first]);
            }
            if constexpr (kInLocals)
                copyStageOutputs(locals, st.stageOut);
        }
        if (t < end)
            maskedSteps<Centre>(st, first, t, end, frames, entering, leaving, sums);
        return everyLane(sums, [](double sum) { return __builtin_isfinite(sum); });
    }

    // What a pass changes and a pass run again needs as it was: the filter memories and
    // the stage outputs. (The coefficients and weights stay as they are; the last stage's
    // values are written again at the same steps.) Only these are kept before a pass at
    // the centre: copying the whole state cost some 4 % of the centre's time.
    struct Memories {
        V held[3][kGroups];
        V slope[3][kGroups];
        V stageOut[kDepth][kGroups];
    };

    static Memories memoriesOf(const State& st)
    {
        Memories m;
        for (int k = 0; k < 3; ++k)
            for (int g = 0; g < kGroups; ++g) {
                m.held[k][g] = st.split[k].held[g];
                m.slope[k][g] = st.split[k].slope[g];
            }
        for (int d = 0; d < kDepth; ++d)
            for (int g = 0; g < kGroups; ++g)
                m.stageOut[d][g] = st.stageOut[d][g];
        return m;
    }

    static void restore(State& st, const Memories& m)
    {
        for (int k = 0; k < 3; ++k)
            for (int g = 0; g < kGroups; ++g) {
                st.split[k].held[g] = m.held[k][g];
                st.split[k].slope[g] = m.slope[k][g];
            }
        for (int d = 0; d < kDepth; ++d)
            for (int g = 0; g < kGroups; ++g)
                st.stageOut[d][g] = m.stageOut[d][g];
    }

    static void loadSplit(Smoother& f, const BandFilter& split)
    {
        f.coeff = Ops::set1(split.coeff);
        f.keep = Ops::set1(1.0 - split.coeff);
        Ops::gather(split.memory, f.held, f.slope);
    }

    // term(Begin) + ... + term(End - 1), summed in pairs, so that no sum waits for more
    // than log2(End - Begin) others.
    template <int Begin, int End, class Term, class Add>
    [[gnu::always_inline]] static auto sumInPairs(Term term, Add add)
    {
        if constexpr (End - Begin == 1) {
            return term(Begin);
        } else {
            constexpr int middle = Begin + (End - Begin) / 2;
            return add(sumInPairs<Begin, middle>(term, add), sumInPairs<middle, End>(term, add));
        }
    }

    // What a store collects to tell whether every number it stored is finite: v - v is 0
    // where v is finite and NaN where it is an infinity or NaN, and a sum of such
    // differences is finite exactly when each is (it cannot overflow, as a sum of the values
    // could). In vectors every lane counts, so the lanes of the memories that hold no field
    // must hold finite values (zeros); of the last stage only the lanes stored are counted.
    // A split's differences are summed in pairs: one sum after another would hold the end
    // of every block for the whole chain's latency.
    struct Finiteness {
        V lanes = Ops::zero();
        double values = 0.0;

        void add(const Smoother& f)
        {
            const auto difference = [&f](int i) {
                const V v = i < kGroups ? f.held[i] : f.slope[i - kGroups];
                return Ops::sub(v, v);
            };
            lanes = Ops::add(lanes, sumInPairs<0, 2 * kGroups>(
                                        difference, [](V a, V b) { return Ops::add(a, b); }));
        }
        void add(double a, double b) { values += (a - a) + (b - b); }
        void add(double v) { values += v - v; }
        bool finite() const
        {
            return __builtin_isfinite(values) &&
                   everyLane(lanes, [](double lane) { return __builtin_isfinite(lane); });
        }
    };

    static void storeSplit(const Smoother& f, V band, V slope, BandFilter& split,
                           Finiteness& stored)
    {
        Ops::scatter(f.held, f.slope, split.memory);
        stored.add(f);
        double values[2];
        Ops::lastStage(band, values);
        split.bandL = values[0];
        split.bandR = values[1];
        stored.add(values[0], values[1]);
        Ops::lastStage(slope, values);
        split.slope = values[1];  // the right channel's update comes last
        stored.add(values[1]);
    }

    // A block runs in pieces of at most kPiece frames, so that the step count (frames + kSkew)
    // always fits an int; a piece ends with the fields exactly as a block would.
    // Returns whether every number the last piece stored is finite: each piece stores the
    // same fields, so the last one's tell for the block.
    template <typename Sample>
    static bool run(const BlockValues& block, SignalState& state,
                    const KernelBuffers<Sample>& io)
    {
        constexpr int kPiece = 1 << 20;
        bool finite = true;
        for (int offset = 0, left = io.frames; left > 0;) {
            const int frames = left < kPiece ? left : kPiece;
            finite = runPiece(block, state,
                              KernelBuffers<Sample>{io.inL + offset, io.inR + offset,
                                                    io.outL + offset, io.outR + offset, frames});
            offset += frames;
            left -= frames;
        }
        return finite;
    }

    // Frame t's input, left and right, widened exactly as casts do.
    template <typename Sample>
    static DoublePair inputPair(const KernelBuffers<Sample>& io, int t)
    {
        return pairOf(static_cast<double>(io.inL[t]), static_cast<double>(io.inR[t]));
    }

    // Frames first to first + kChunk - 1 into `entering` as they are, with `also` run once
    // every four frames; true when the guard replaces none of them.
    template <typename Sample, class Also>
    static bool enterAsTheyAre(const KernelBuffers<Sample>& io, int first,
                               double (*entering)[2], Also also)
    {
        if constexpr (Ops::kTwoFrames) {
            auto replaced = Ops::noneReplaced();
            for (int t = first; t < first + kChunk; t += 4) {
                Ops::enterFourFrames(io.inL + t, io.inR + t, entering[t - first], replaced);
                also();
            }
            return Ops::noLane(replaced);
        } else {
            PairMask replaced = noLanes();
            for (int t = first; t < first + kChunk; ++t) {
                const DoublePair in = inputPair(io, t);
                storePair(entering[t - first], in);
                replaced = eitherLane(replaced, guardReplacesPair(in));
                if (t % 4 == 3)
                    also();
            }
            return !anyLane(replaced);
        }
    }

    // The guard of frames first to first + kChunk - 1, given the state of the first: their
    // noiseValues are made here, and out of line, since in audio the guard rarely has work.
    template <typename Sample>
    [[gnu::noinline]] static void guardChunk(const KernelBuffers<Sample>& io, int first,
                                             NoisePair noise, double (*entering)[2])
    {
        DoublePair values[kNoiseRunFrames + 1];
        static_assert(kChunk == kNoiseRunFrames, "a full chunk takes one run of noise values");
        noiseValuesOfRun(noise, values);
        if constexpr (Ops::kTwoFrames) {
            for (int t = first; t < first + kChunk; t += 2)
                Ops::guardFrames(io.inL + t, io.inR + t, values + (t - first), entering[t - first]);
        } else {
            for (int t = first; t < first + kChunk; ++t) {
                storePair(entering[t - first], guardInputPair(inputPair(io, t), values[t - first]));
            }
        }
    }

    // Frames first to entered - 1 into `entering` as they are, two at a time where Ops can;
    // true when the guard replaces none of them.
    template <typename Sample>
    static bool enterPartAsItIs(const KernelBuffers<Sample>& io, int first, int entered,
                                double (*entering)[2])
    {
        int t = first;
        bool unguarded = true;
        if constexpr (Ops::kTwoFrames) {
            auto replaced = Ops::noneReplaced();
            for (; t + 2 <= entered; t += 2)
                Ops::enterFrames(io.inL + t, io.inR + t, entering[t - first], replaced);
            unguarded = Ops::noLane(replaced);
        }
        PairMask replaced = noLanes();
        for (; t < entered; ++t) {
            const DoublePair in = inputPair(io, t);
            storePair(entering[t - first], in);
            replaced = eitherLane(replaced, guardReplacesPair(in));
        }
        return unguarded && !anyLane(replaced);
    }

    // Frames first to entered - 1 (fewer than kChunk: where the piece ends) into `entering`,
    // given the state of the first, mostly without one noise step after another: with
    // dither the terms of a run of 32 or 64 frames are made (those beyond `entered` go
    // unused), without it the state jumps; the frames are guarded only where the guard has work. Returns the
    // state of frame `entered`.
    template <typename Sample>
    static NoisePair enterPart(const KernelBuffers<Sample>& io, int first, int entered,
                               double (*entering)[2], NoisePair noise, DoublePair* termOf)
    {
        constexpr bool kDither = sizeof(Sample) == sizeof(float);
        DoublePair values[kNoiseRunFrames + 1];
        NoisePair after;
        if constexpr (kDither) {
            // Terms of frames first to entered; a short block takes a run of half the length.
            if (entered - first <= kShortNoiseRunFrames) {
                NoiseRun<true, kShortNoiseJumpFrames> run(noise, termOf + first);
                while (!run.done())
                    run.step();
                termOf[first + kShortNoiseRunFrames] = ditherTerms(run.next());
            } else {
                NoiseRun<true> run(noise, termOf + first);
                while (!run.done())
                    run.step();
            }
            after = stateOfDitherTerms(termOf[entered]);
        } else {
            after = advanceNoiseBy(noise, entered - first);
        }
        if (!enterPartAsItIs(io, first, entered, entering)) {
            noiseValuesOfRun(noise, values);
            for (int t = first; t < entered; ++t)
                storePair(entering[t - first], guardInputPair(inputPair(io, t), values[t - first]));
        }
        return after;
    }

    // What a piece carries from chunk to chunk besides the stages: the clipper, the noise
    // state of the next frame to enter, and with dither the terms of the states the frames
    // still in the stages will leave with.
    struct Flow {
        ClipPair clip;
        NoisePair enter;
        // The guard reads the state of the frame entering, the dither the state advanced for
        // the frame leaving, kSkew frames behind: terms keeps the ditherTerms of the last
        // kChunk + kSkew frames' states, so that the state runs through one chain.
        DoublePair terms[kSkew + kChunk];  // of frame f's state at f - first + kSkew - 1
    };

    // A piece: the fields into vectors, chunks of kChunk steps each in three passes (enter,
    // stages, leave), the vectors back into the fields. The passes are simple loops that
    // overlap well, and the stages never wait for the per-channel code. Every input is read
    // before any output of a later frame is written: buffers may be shared.
    template <typename Sample>
    static bool runPiece(const BlockValues& block, SignalState& state,
                         const KernelBuffers<Sample>& io)
    {
        constexpr bool kDither = sizeof(Sample) == sizeof(float);
        State st;
        Flow flow;
        loadFields(block, state, st, flow);
        const bool centre = atCentre(block, state);
        const int frames = io.frames;
        const int steps = frames + kSkew;
        for (int first = 0; first < steps; first += kChunk) {
            const int end = first + kChunk < steps ? first + kChunk : steps;
            double entering[kChunk][2];
            double leaving[kChunk][2];
            if (kDither && first > 0)
                for (int k = 0; k < kSkew; ++k)
                    flow.terms[k] = flow.terms[kChunk + k];
            DoublePair* const termOf = flow.terms + kSkew - 1 - first;  // of frame t's state
            enter(io, first, end, entering, flow.enter, termOf);
            runStages(st, state, centre, first, end, frames, entering, leaving);
            leave(block.outGain, leaving, termOf, io, first, end, flow.clip);
        }
        return storeFields(block, st, flow, state);
    }

    // The filters and the stage outputs as a piece starts.
    [[gnu::always_inline]] static void loadStages(const SignalState& state, State& st)
    {
        loadSplit(st.split[0], state.hMidSplit);
        loadSplit(st.split[1], state.lMidSplit);
        loadSplit(st.split[2], state.bassSplit);
        for (auto& out : st.stageOut)
            for (V& v : out)
                v = Ops::zero();
    }

    [[gnu::always_inline]] static void loadFields(const BlockValues& block, const SignalState& state, State& st,
                           Flow& flow)
    {
        loadStages(state, st);
        const auto splitBand = [](const BandFilter& split) {
            const double wet = wetWeightOf(split.drive);
            return bandOf(split.drive, wet, 1.0 - wet);
        };
        st.band[0] = bandOf(block.highDrive, block.highWet, block.highDry);
        st.band[1] = splitBand(state.hMidSplit);
        st.band[2] = splitBand(state.lMidSplit);
        st.band[3] = splitBand(state.bassSplit);
        if constexpr (Ops::kPacksBandPairs)
            choosePairs(st.band, st.pairs);
        flow.clip = ClipPair{pairOf(state.clipHeldL, state.clipHeldR), state.overPosL,
                             state.overNegL, state.overPosR, state.overNegR};
        flow.enter = noisePairOf(state.noiseL, state.noiseR);
    }

    // The vectors back into the fields; returns whether every number stored is finite, told
    // from the values in registers: reading the fields again right after these scalar
    // stores would wait for each of them (a wider load is not forwarded from them).
    [[gnu::always_inline]] static bool storeFields(const BlockValues& block, const State& st,
                                                   const Flow& flow, SignalState& state)
    {
        Finiteness stored;
        storeSplit(st.split[0], st.last.hMidBand, st.last.slope[0], state.hMidSplit, stored);
        storeSplit(st.split[1], st.last.lMidBand, st.last.slope[1], state.lMidSplit, stored);
        storeSplit(st.split[2], st.last.bassBand, st.last.slope[2], state.bassSplit, stored);
        state.clipHeldL = leftOf(flow.clip.held);
        state.clipHeldR = rightOf(flow.clip.held);
        stored.add(state.clipHeldL, state.clipHeldR);  // and every clipper slot, which holds the same
        fillClipSlots(state.clipHeldL, block.clipSpan, state.clipSlotsL);
        fillClipSlots(state.clipHeldR, block.clipSpan, state.clipSlotsR);
        state.overPosL = flow.clip.overPosL;
        state.overNegL = flow.clip.overNegL;
        state.overPosR = flow.clip.overPosR;
        state.overNegR = flow.clip.overNegR;
        state.noiseL = noiseLane(flow.enter, 0);
        state.noiseR = noiseLane(flow.enter, 1);
        return stored.finite();
    }

    // Enter: the guard of the frames entering at steps first..end - 1 (zeros once the piece
    // has no more), the noise state `noise` run on past them, and with dither their states'
    // terms into termOf.
    // Fast path: a full chunk enters as it is, with its states' terms made in runs spread
    // over the entering (they overlap its loads and stores), or without dither by a jump.
    // Exact fallback: where the guard replaces a sample, which in audio is rare, the chunk
    // is guarded again with its noise values (guardChunk). A shorter chunk: enterPart.
    template <typename Sample>
    [[gnu::always_inline]] static void enter(const KernelBuffers<Sample>& io, int first, int end,
                      double (*entering)[2], NoisePair& noise, DoublePair* termOf)
    {
        const int entered = end < io.frames ? end : io.frames;
        if (entered - first == kChunk) {
            const NoisePair chunkNoise = noise;
            bool unguarded;
            if constexpr (sizeof(Sample) == sizeof(float)) {
                NoiseRun<true> run(noise, termOf + first);
                unguarded = enterAsTheyAre(io, first, entering, [&run] { run.step(); });
                noise = run.next();
                termOf[first + kChunk] = ditherTerms(noise);
            } else {
                unguarded = enterAsTheyAre(io, first, entering, [] {});
                noise = jumpNoiseRun(noise);
            }
            if (!unguarded)
                guardChunk(io, first, chunkNoise, entering);
        } else if (entered > first) {
            noise = enterPart(io, first, entered, entering, noise, termOf);
        }
        for (int t = entered > first ? entered : first; t < end; ++t)
            storePair(entering[t - first], zeroPair());
    }

    // Stages: steps first..end - 1 of the wavefront, stage 5's outputs into `leaving`.
    // Fast path: at the centre, the sums without the blends (centreSum).
    // Exact fallback: where a sum is not finite there, the steps again with the blends, from
    // the filter memories and stage outputs kept before.
    // The first chunk of a piece starts from the fields, which are written only at the
    // piece's end, so its fallback reloads them instead of keeping a copy beforehand.
    [[gnu::always_inline]] static void runStages(State& st, const SignalState& fields,
                                                 bool centre, int first, int end, int frames,
                                                 const double (*entering)[2],
                                                 double (*leaving)[2])
    {
        if (centre) {
            if (first == 0) {
                if (runSteps<true>(st, first, end, frames, entering, leaving))
                    return;
                loadStages(fields, st);
            } else {
                const Memories start = memoriesOf(st);
                if (runSteps<true>(st, first, end, frames, entering, leaving))
                    return;
                restore(st, start);
            }
        }
        runSteps<false>(st, first, end, frames, entering, leaving);
    }

    // Whether Ops stores the clipper's plain path four frames at a time (leaveQuietFrames),
    // without dither: only kernels that take two frames at a time can say.
    static constexpr bool leavesFourFrames()
    {
        if constexpr (Ops::kTwoFrames)
            return Ops::kLeavesFourFrames;
        else
            return false;
    }

    // The frames of steps t to t + Frames - 1 through the clipper's plain path, four to a
    // vector, without dither; unless a sample lies beyond the threshold, t moves past them
    // and held takes the last sample, and true is returned. Otherwise the caller takes them
    // frame by frame, writing over the stores made here.
    template <int Frames, typename Sample>
    [[gnu::always_inline]] static bool leaveQuietRun(double outGain, const double (*leaving)[2],
                                                     const KernelBuffers<Sample>& io, int first,
                                                     int& t, DoublePair& held)
    {
        DoublePair after = held;
        if (Ops::template leaveQuietFrames<Frames>(after, leaving + (t - first), outGain,
                                                   io.outL + (t - kSkew), io.outR + (t - kSkew)))
            return false;
        held = after;
        t += Frames;
        return true;
    }

    // Leave: clipper, dither (32-bit samples) and store of the frames leaving at steps
    // first..end - 1, those of frames this piece entered.
    // Fast paths: while no flag is set and no sample lies beyond the threshold, the clipper
    // is output = held, held = s (see clipStepPair), taken in runs of kQuietFrames without a
    // branch per frame; the dither takes its own path (addDitherPairOwnPath).
    // Exact fallbacks: from the first run with a sample beyond, the clipper frame by frame
    // (clipStepPair); where a lane needs the exact dither step (rare: a subnormal, infinite
    // or NaN float), the chunk's output made again, clipper included, from the clipper as
    // it was (ditherAgain).
    template <typename Sample>
    [[gnu::always_inline]] static void leave(double outGain, const double (*leaving)[2], const DoublePair* termOf,
                      const KernelBuffers<Sample>& io, int first, int end, ClipPair& clip)
    {
        constexpr bool kDither = sizeof(Sample) == sizeof(float);
        const DoublePair gain = splatPair(outGain);
        const ClipPair chunkClip = clip;
        DitherPowers<2> powers;                               // of frames one by one
        DitherPowers<Ops::kTwoFrames ? 4 : 2> framePowers;  // two at once (emitFrames)
        const auto emit = [&](int t, DoublePair out) {
            if constexpr (kDither)
                storeChannels(addDitherPairOwnPath(out, termOf[t - kSkew + 1], powers),
                              io.outL + (t - kSkew), io.outR + (t - kSkew));
            else
                storeChannels(finiteOrZeroPair(out), io.outL + (t - kSkew), io.outR + (t - kSkew));
        };
        constexpr int kQuietFrames = 16;
        const int firstLeaving = first > kSkew ? first : kSkew;
        int t = firstLeaving;
        if constexpr (!kDither && leavesFourFrames()) {
            if (!anyFlag(clip)) {
                while (t + kQuietFrames <= end &&
                       leaveQuietRun<kQuietFrames>(outGain, leaving, io, first, t, clip.held)) {
                }
                if (t + kQuietFrames > end)  // no sample beyond so far: the rest by fours
                    while (t + 4 <= end && leaveQuietRun<4>(outGain, leaving, io, first, t, clip.held)) {
                    }
            }
        } else if (!anyFlag(clip))
            for (; t + kQuietFrames <= end; t += kQuietFrames) {
                DoublePair held = clip.held;
                PairMask beyond = noLanes();
                for (int k = t; k < t + kQuietFrames; k += 2) {
                    const DoublePair s = mulPair(loadPair(leaving[k - first]), gain);
                    const DoublePair next = mulPair(loadPair(leaving[k + 1 - first]), gain);
                    beyond = eitherLane(beyond, eitherLane(beyondThreshold(s),
                                                           beyondThreshold(next)));
                    if constexpr (Ops::kTwoFrames) {
                        Ops::emitFrames(held, s, &termOf[k - kSkew + 1], framePowers,
                                        io.outL + (k - kSkew), io.outR + (k - kSkew));
                    } else {
                        emit(k, held);
                        emit(k + 1, s);
                    }
                    held = next;
                }
                if (anyLane(beyond))
                    break;
                clip.held = held;
            }
        for (; t < end; ++t)
            emit(t, clipStepPair(loadPair(leaving[t - first]), outGain, clip));
        if (kDither && (anySpecial(powers) || anySpecial(framePowers)))
            ditherAgain(chunkClip, outGain, leaving, termOf + 1, io, first, firstLeaving, end);
    }

    // The output of steps begin..end - 1 of the chunk from `first` made again, from the
    // clipper as it was at the chunk's start, with the exact dither; out of line, since it
    // is rarely needed. termOf[f] is the term of output frame f's state advanced.
    template <typename Sample>
    [[gnu::noinline]] static void ditherAgain(ClipPair clip, double outGain,
                                              const double (*leaving)[2], const DoublePair* termOf,
                                              const KernelBuffers<Sample>& io, int first,
                                              int begin, int end)
    {
        for (int t = begin; t < end; ++t) {
            const DoublePair out = clipStepPair(loadPair(leaving[t - first]), outGain, clip);
            const auto finish = [](DoublePair sum) { return finiteOrZeroPair(sum); };
            storeChannels(addDitherPair(out, termOf[t - kSkew], finish), io.outL + (t - kSkew),
                          io.outR + (t - kSkew));
        }
    }
};

}  // namespace wavefront
