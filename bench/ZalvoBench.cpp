// What one instance costs: nanoseconds per stereo frame for each kernel, both entries, four
// rates, three kinds of settings (and the slow worst case at one rate) and three block sizes,
// with the reference measured in the same run. The machine is shared and noisy, so every
// figure is a median of repetitions and every speed-up is a ratio of medians from this run.
// Ends with a compact table.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Zalvo.h"
#include "ZalvoTestAccess.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace {

struct Setting {
    const char* name;
    float band[4];  // High, HMid, LMid, Bass
    double level;   // of the test signal
};

// Centre: no curve runs. Curves: every band shaped, both kinds of curve. Mixed: half.
// Worst: every band at 0 on quiet input, so that each stage's expansion squares the signal
// down into the subnormal range, where the processor is slow (and flushing would change
// the result); measured at one rate.
const Setting kSettings[] = {
    {"centre", {0.5f, 0.5f, 0.5f, 0.5f}, 1.0},
    {"curves", {0.9f, 0.1f, 0.9f, 0.1f}, 1.0},
    {"mixed", {0.5f, 0.8f, 0.5f, 0.3f}, 1.0},
    {"worst", {0.0f, 0.0f, 0.0f, 0.0f}, 1e-5},
};
constexpr int kWorst = 3;
constexpr int kWorstRate = 1;  // 48 kHz
const float kRates[] = {44100.0f, 48000.0f, 96000.0f, 192000.0f};
const int kBlocks[] = {32, 512, 4096};
constexpr int kLongBlock = 1;  // 512 frames: the figures the others are set against

const char* kEntries[] = {"64-bit", "32-bit"};  // double and float samples

// A programme-like test signal: two tones and a little noise, different per channel.
template <typename Sample>
std::vector<Sample> signal(int frames, double frequency, float rate, double level)
{
    std::vector<Sample> samples(frames);
    std::uint32_t noise = 12345;
    for (int i = 0; i < frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = i / static_cast<double>(rate);
        const double value = 0.5 * std::sin(2.0 * M_PI * frequency * t) +
                             0.2 * std::sin(2.0 * M_PI * 7.3 * frequency * t) +
                             0.05 * (static_cast<double>(noise) / 4294967296.0 - 0.5);
        samples[i] = static_cast<Sample>(level * value);
    }
    return samples;
}

template <typename Sample>
void measure(benchmark::State& state, SignalKernel kernel, float rate, const Setting& setting,
             int frames)
{
    auto effect = std::make_unique<Zalvo>();
    ZalvoTestAccess::setKernel(*effect, kernel);
    effect->setSampleRate(rate);
    for (int band = 0; band < 4; ++band)
        effect->setParameter(band, setting.band[band]);
    effect->setParameter(kOut, 1.0f);
    std::vector<Sample> inL = signal<Sample>(frames, 220.0, rate, setting.level);
    std::vector<Sample> inR = signal<Sample>(frames, 330.0, rate, setting.level);
    std::vector<Sample> outL(frames), outR(frames);
    Sample* ins[2] = {inL.data(), inR.data()};
    Sample* outs[2] = {outL.data(), outR.data()};
    for (auto _ : state) {
        if constexpr (sizeof(Sample) == sizeof(float))
            effect->process(ins, outs, frames);
        else
            effect->process(ins, outs, frames);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

// The core's clock as it runs now (it is not the time-stamp counter's: that one keeps a
// fixed rate whatever the core does), from a chain of rotations, one cycle each and each
// waiting for the one before; and the counter's rate, both in cycles per nanosecond.
struct Clocks {
    double core;
    double counter;  // 0 where there is no time-stamp counter
};

Clocks measureClocks(std::uint32_t seed)
{
    constexpr long kSteps = 1l << 28;
    const auto start = std::chrono::steady_clock::now();
#if defined(__x86_64__) || defined(__i386__)
    const unsigned long long counterStart = __rdtsc();
#endif
    std::uint32_t x = seed;  // a register's width on both widths: one instruction a step
    for (long i = 0; i < kSteps; ++i)
        x = (x << 1) | (x >> 31);
    benchmark::DoNotOptimize(x);
    Clocks clocks{0.0, 0.0};
#if defined(__x86_64__) || defined(__i386__)
    const unsigned long long counterEnd = __rdtsc();
#endif
    const double ns = std::chrono::duration<double, std::nano>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    clocks.core = kSteps / ns;
#if defined(__x86_64__) || defined(__i386__)
    clocks.counter = static_cast<double>(counterEnd - counterStart) / ns;
#endif
    return clocks;
}

using Key = std::tuple<int, int, int, int>;  // entry, rate, setting, block (indices)

struct Case {
    Key key;
    int kernel;
};

// Keeps the median of every case as the console reporter prints it.
class TableReporter : public benchmark::ConsoleReporter {
public:
    explicit TableReporter(const std::map<std::string, Case>& cases) : cases(cases) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name != "median" || run.error_occurred)
                continue;
            const auto found = cases.find(run.run_name.function_name);
            if (found == cases.end())
                continue;
            const int frames = kBlocks[std::get<3>(found->second.key)];
            // Real time per iteration, in nanoseconds (the time unit is set to ns).
            medians[found->second.key][found->second.kernel] = run.GetAdjustedRealTime() / frames;
        }
    }

    void printTable() const
    {
        std::printf("\nZalvo%d: ns per stereo frame, median; (x) = speed-up over the reference "
                    "in this run;\nRT = real-time factor of one instance with the best kernel; "
                    "entry 64-bit = double samples, 32-bit = float samples\n",
                    static_cast<int>(sizeof(void*) * 8));
        std::printf("%-7s %7s %-7s %5s | %10s", "entry", "rate", "setting", "block",
                    kSignalKernels[0].name);
        for (std::size_t k = 1; k < std::size(kSignalKernels); ++k)
            std::printf(" | %17s", kSignalKernels[k].name);
        std::printf(" | %8s\n", "RT");
        for (const auto& [key, byKernel] : medians) {
            const auto [entry, rate, setting, block] = key;
            const auto reference = byKernel.find(0);
            if (reference == byKernel.end())
                continue;
            std::printf("%-7s %7.0f %-7s %5d | %10.1f", kEntries[entry], kRates[rate],
                        kSettings[setting].name, kBlocks[block], reference->second);
            double best = reference->second;
            for (int k = 1; k < static_cast<int>(std::size(kSignalKernels)); ++k) {
                const auto found = byKernel.find(k);
                if (found == byKernel.end()) {
                    std::printf(" | %17s", "-");
                    continue;
                }
                std::printf(" | %8.1f (%5.2fx)", found->second, reference->second / found->second);
                best = std::min(best, found->second);
            }
            std::printf(" | %7.0fx\n", 1e9 / (kRates[rate] * best));
        }
    }

    // The same medians in core cycles per frame at the clock measured after the run, the
    // time-stamp counter's rate beside it; a short block's row also gives its cost per
    // frame against the 512-frame block's.
    void printCycles(const Clocks& clocks) const
    {
        std::printf("\nZalvo%d: core cycles per stereo frame, median, at the core clock measured "
                    "after the run, %.2f GHz (time-stamp counter %.2f GHz: %.2f core cycles a "
                    "tick);\n[r] = per frame against the same case's 512-frame block\n",
                    static_cast<int>(sizeof(void*) * 8), clocks.core, clocks.counter,
                    clocks.counter > 0.0 ? clocks.core / clocks.counter : 0.0);
        std::printf("%-7s %7s %-7s %5s", "entry", "rate", "setting", "block");
        for (const SignalKernelInfo& kernel : kSignalKernels)
            std::printf(" | %15s", kernel.name);
        std::printf("\n");
        for (const auto& [key, byKernel] : medians) {
            const auto [entry, rate, setting, block] = key;
            std::printf("%-7s %7.0f %-7s %5d", kEntries[entry], kRates[rate],
                        kSettings[setting].name, kBlocks[block]);
            const auto long512 = medians.find(Key{entry, rate, setting, kLongBlock});
            for (int k = 0; k < static_cast<int>(std::size(kSignalKernels)); ++k) {
                const auto found = byKernel.find(k);
                if (found == byKernel.end()) {
                    std::printf(" | %15s", "-");
                    continue;
                }
                const double cycles = found->second * clocks.core;
                const auto against =
                    long512 == medians.end() ? long512->second.end() : long512->second.find(k);
                if (block != kLongBlock && long512 != medians.end() &&
                    against != long512->second.end())
                    std::printf(" | %7.1f [%4.2f]", cycles, found->second / against->second);
                else
                    std::printf(" | %15.1f", cycles);
            }
            std::printf("\n");
        }
    }

private:
    const std::map<std::string, Case>& cases;
    std::map<Key, std::map<int, double>> medians;
};

}  // namespace

int main(int argc, char** argv)
{
    std::map<std::string, Case> cases;
    for (int entry = 0; entry < 2; ++entry)
        for (int k = 0; k < static_cast<int>(std::size(kSignalKernels)); ++k) {
            if (!kSignalKernels[k].runsHere())
                continue;
            for (int rate = 0; rate < 4; ++rate)
                for (int setting = 0; setting < 4; ++setting)
                    for (int block = 0; block < 3; ++block) {
                        if (setting == kWorst && rate != kWorstRate)
                            continue;
                        const std::string name =
                            std::string(kEntries[entry]) + "/" + kSignalKernels[k].name +
                            "/" + std::to_string(static_cast<int>(kRates[rate])) + "/" +
                            kSettings[setting].name + "/" + std::to_string(kBlocks[block]);
                        cases[name] = Case{Key{entry, rate, setting, block}, k};
                        const SignalKernel kernel = kSignalKernels[k].id;
                        const float r = kRates[rate];
                        const Setting& s = kSettings[setting];
                        const int frames = kBlocks[block];
                        auto* b = entry == 0
                                      ? benchmark::RegisterBenchmark(
                                            name.c_str(),
                                            [=, &s](benchmark::State& st) {
                                                measure<double>(st, kernel, r, s, frames);
                                            })
                                      : benchmark::RegisterBenchmark(
                                            name.c_str(), [=, &s](benchmark::State& st) {
                                                measure<float>(st, kernel, r, s, frames);
                                            });
                        b->Unit(benchmark::kNanosecond);
                    }
        }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TableReporter reporter(cases);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    reporter.printCycles(measureClocks(static_cast<std::uint32_t>(argc) | 0x5a5a0000u));
    benchmark::Shutdown();
    return 0;
}
