// The block driver through the class: state that persists, both entries, block boundaries;
// and the signal cases shared with the library-level tests, once for every kernel.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SignalCases.h"
#include "SignalFixtures.h"
#include "Zalvo.h"
#include "ZalvoTestAccess.h"

namespace {

// Values go to parameters 0, 1, 2 and so on in list order, the bands first and Out last. A shorter
// list leaves the remaining controls as they were, and an empty one changes nothing, which is how
// the centre cases run on the defaults.
void setControls(Zalvo& zalvo, std::initializer_list<float> values)
{
    int index = 0;
    for (float value : values)
        zalvo.setParameter(index++, value);
}

// The shared signal cases' subject: an instance of the class running one kernel.
template <SignalKernel Kernel>
class ClassSubject {
public:
    static constexpr SignalKernel kKernel = Kernel;
    static bool runsHere() { return signalKernelRuns(Kernel); }

    static std::unique_ptr<ClassSubject> start(float rate, std::initializer_list<float> controls)
    {
        auto subject = std::make_unique<ClassSubject>();
        ZalvoTestAccess::setKernel(subject->zalvo, Kernel);
        // The seeds must be in place before the first frame, because the shared cases work out the
        // expected dither from kSeedL and kSeedR.
        ZalvoTestAccess::seed(subject->zalvo, kSeedL, kSeedR);
        subject->zalvo.setSampleRate(rate);
        setControls(subject->zalvo, controls);
        return subject;
    }

    // Both overloads are needed: runSubject passes `auto**` buffers, so the pointer type alone
    // picks the 32-bit or the 64-bit entry.
    void process(float** inputs, float** outputs, int frames)
    {
        zalvo.process(inputs, outputs, frames);
    }
    void process(double** inputs, double** outputs, int frames)
    {
        zalvo.process(inputs, outputs, frames);
    }
    std::vector<std::uint64_t> state() const { return ZalvoTestAccess::state(zalvo); }

private:
    Zalvo zalvo;
};

// Declared without a body, since only decltype uses it. The index pack turns the kernel table into
// a type list: two entries would give Types<ClassSubject<id 0>, ClassSubject<id 1>>. A kernel
// added to the table is thus tested with no edit here.
template <std::size_t... Index>
testing::Types<ClassSubject<kSignalKernels[Index].id>...> subjectsOf(
    std::index_sequence<Index...>);
using EveryKernel = decltype(subjectsOf(std::make_index_sequence<std::size(kSignalKernels)>()));

// GoogleTest asks for a name per type, so a failure shows the kernel's name instead of its
// position in the list.
struct KernelNames {
    template <typename Subject>
    static std::string GetName(int)
    {
        return findSignalKernel(Subject::kKernel)->name;
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Class, SignalCases, EveryKernel, KernelNames);

// Leaves the kernel and the controls as the constructor set them. The guard test below repeats the
// default seeds as literals, so change both together.
std::unique_ptr<Zalvo> makeZalvo(float rate, std::uint32_t seedL = 0x2468ace1u,
                                 std::uint32_t seedR = 0x13579bdfu)
{
    auto zalvo = std::make_unique<Zalvo>();
    zalvo->setSampleRate(rate);
    ZalvoTestAccess::seed(*zalvo, seedL, seedR);
    return zalvo;
}

// The history stays in the instance, so a second call continues the signal where the first one
// stopped.
Stereo run(Zalvo& zalvo, const Stereo& in, int blockSize, const char* plan = "d")
{
    return runBlocks(in, blockSize, plan, [&zalvo](auto** inputs, auto** outputs, int n) {
        zalvo.process(inputs, outputs, n);
    });
}

TEST(Driver, FrameCountOfZeroOrLessTouchesNothing)
{
    auto zalvo = makeZalvo(44100.0f);
    setControls(*zalvo, {0.2f, 0.9f, 0.7f, 0.1f, 0.8f});
    // Signal comes first so that the state holds some history; a call that cleared it could go
    // unnoticed on a fresh instance.
    run(*zalvo, noiseInput(300, 1.4), 64, "fd");
    // A new rate and new controls alone change no state either.
    zalvo->setSampleRate(96000.0f);
    setControls(*zalvo, {1.0f, 0.0f, 0.3f, 0.6f, 0.5f});
    const auto before = ZalvoTestAccess::state(*zalvo);

    for (int frames : {0, -1, -4096}) {
        // The 7s are markers: each channel has one sample, and processing even a single frame
        // would overwrite them.
        float fIn[2] = {0.5f, 0.5f}, fOut[2] = {7.0f, 7.0f};
        double dIn[2] = {0.5, 0.5}, dOut[2] = {7.0, 7.0};
        float* fIns[2] = {&fIn[0], &fIn[1]};
        float* fOuts[2] = {&fOut[0], &fOut[1]};
        double* dIns[2] = {&dIn[0], &dIn[1]};
        double* dOuts[2] = {&dOut[0], &dOut[1]};
        zalvo->process(fIns, fOuts, frames);
        zalvo->process(dIns, dOuts, frames);
        EXPECT_EQ(fOut[0], 7.0f);
        EXPECT_EQ(fOut[1], 7.0f);
        EXPECT_EQ(dOut[0], 7.0);
        EXPECT_EQ(dOut[1], 7.0);
        EXPECT_EQ(ZalvoTestAccess::state(*zalvo), before) << frames << " frames";
    }
}

// Silence is replaced by the noise state of the frame, read before the frame advances it.
TEST(Driver, GuardFeedsTheCurrentNoiseStateIntoTheStages)
{
    const int frames = 300;
    Stereo silence, replacement;
    std::uint32_t noiseL = 0x2468ace1u, noiseR = 0x13579bdfu;
    for (int n = 0; n < frames; ++n) {
        // Zeros of both signs must be replaced alike.
        silence.l.push_back(n % 2 ? 0.0 : -0.0);
        silence.r.push_back(0.0);
        // Even a state of 1 gives 1.18e-17, far above the guard's limit of 1.18e-23, so the fed
        // instance takes these samples as they are.
        replacement.l.push_back(noiseL * 1.18e-17);
        replacement.r.push_back(noiseR * 1.18e-17);
        noiseL = writtenNextNoise(noiseL);
        noiseR = writtenNextNoise(noiseR);
    }
    auto guarded = makeZalvo(44100.0f);
    auto fed = makeZalvo(44100.0f);
    // Bands at 0 reshape the signal, so the outputs match only if the replacement enters before
    // the stages. At the centre the stages would pass it on almost unchanged.
    for (Zalvo* zalvo : {guarded.get(), fed.get()})
        setControls(*zalvo, {0.0f, 0.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_TRUE(run(*guarded, silence, 64) == run(*fed, replacement, 64));
}

TEST(Driver, DoubleOutputDoesNotDependOnTheSeedsWhileNothingIsGuarded)
{
    auto a = makeZalvo(96000.0f, 1000000u, 2000000u);
    auto b = makeZalvo(96000.0f, 3u, 4000000000u);
    for (Zalvo* zalvo : {a.get(), b.get()})
        setControls(*zalvo, {0.9f, 0.2f, 0.75f, 0.4f, 1.0f});
    // The 64-bit path adds no dither, so the seeds could reach the output only through the guard.
    // This input must therefore hold no sample below the limit.
    const Stereo in = noiseInput(4000, 1.1);
    EXPECT_TRUE(run(*a, in, 128) == run(*b, in, 128));
    // The xorshift step can be undone, so different seeds never meet; equal outputs above came
    // from unequal noise.
    EXPECT_NE(ZalvoTestAccess::noiseL(*a), ZalvoTestAccess::noiseL(*b));
    // Once the guard replaces samples, the seeds are heard.
    const Stereo zeros{std::vector<double>(64, 0.0), std::vector<double>(64, 0.0)};
    EXPECT_FALSE(run(*a, zeros, 64) == run(*b, zeros, 64));
}

// Values are read once at the start of a call: a change lands exactly on the block
// boundary, and is heard one frame later through the clipper's delay.
TEST(Driver, ChangesTakeEffectAtTheNextBlock)
{
    struct Change {
        const char* what;
        std::function<void(Zalvo&)> apply;
    };
    const Change changes[] = {
        {"High up", [](Zalvo& z) { z.setParameter(kHigh, 1.0f); }},
        {"Bass down", [](Zalvo& z) { z.setParameter(kBass, 0.0f); }},
        {"Out down", [](Zalvo& z) { z.setParameter(kOut, 0.3f); }},
        {"rate up", [](Zalvo& z) { z.setSampleRate(96000.0f); }},
    };
    const int n = 200;
    const Stereo in = noiseInput(2 * n, 0.5);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        auto blocks = makeZalvo(44100.0f);
        auto frames = makeZalvo(44100.0f);
        auto unchanged = makeZalvo(44100.0f);

        Stereo byBlocks = run(*blocks, in.slice(0, n), n);
        change.apply(*blocks);
        byBlocks.append(run(*blocks, in.slice(n, 2 * n), n));

        // Blocks of one frame make the driver read its values 200 times before the change and 200
        // times after it. Matching the single calls of 200 shows that only the moment of the
        // change counts.
        Stereo byFrames = run(*frames, in.slice(0, n), 1);
        change.apply(*frames);
        byFrames.append(run(*frames, in.slice(n, 2 * n), 1));

        const Stereo reference = run(*unchanged, in, 2 * n);
        EXPECT_TRUE(byBlocks == byFrames);
        EXPECT_EQ(ZalvoTestAccess::state(*blocks), ZalvoTestAccess::state(*frames));
        // The bound includes n: frame 200 still outputs what the clipper held from frame 199,
        // computed with the old values. Frame 201 is the first to differ.
        for (int k = 0; k <= n; ++k)
            ASSERT_EQ(byBlocks.l[k], reference.l[k]) << "frame " << k;
        EXPECT_NE(byBlocks.l[n + 1], reference.l[n + 1]);
        EXPECT_NE(byBlocks.r[n + 1], reference.r[n + 1]);
    }
}

}  // namespace
