// Output gain, the limit and the soft clipper that works one sample behind.
#include <gtest/gtest.h>

#include <vector>

#include "Printed.h"
#include "SoftClipper.h"

namespace {

struct Clipper {
    double held = 0.0;
    double slots[kClipSlotCount] = {};
    bool overPos = false;
    bool overNeg = false;

    std::vector<double> run(const std::vector<double>& in, double gain = 1.0, int span = 1)
    {
        std::vector<double> out;
        for (double s : in)
            out.push_back(clipOutput(s, gain, span, held, slots, overPos, overNeg));
        return out;
    }
};

TEST(SoftClipper, ConstantOverSettlesJustBelowThreshold)
{
    const std::vector<double> expected = {0.0, 0.77083333655008, 0.9194794813126993,
                                          0.9481441424075092, 0.9536717852333119};
    for (double level : {1.0, 2.0, 4.0, 10.0}) {
        SCOPED_TRACE(level);
        Clipper clipper;
        const std::vector<double> out = clipper.run(std::vector<double>(200, level));
        EXPECT_EQ(std::vector<double>(out.begin(), out.begin() + 5), expected);
        EXPECT_EQ(out.back(), 0.9549923890749302);
        EXPECT_LT(out.back(), kClipThreshold);
    }
}

TEST(SoftClipper, OverIsReshapedTowardTheSampleAfterIt)
{
    const std::vector<double> in = {0.5, 0.9, 1.2, 0.3, -0.2, -1.5, -0.1, 0.0};
    const std::vector<const char*> expected = {"0", "0.5", "0.9", "0.78409524",
                                               "0.3", "-0.2", "-0.73191228", "-0.1"};
    Clipper clipper;
    const std::vector<double> out = clipper.run(in);
    for (std::size_t n = 0; n < in.size(); ++n) {
        char text[32];
        std::snprintf(text, sizeof text, "%.8g", out[n]);
        EXPECT_STREQ(text, expected[n]) << "frame " << n;
    }
    // Below the threshold the clipper is a pure one-sample delay.
    EXPECT_EQ(out[1], 0.5);
    EXPECT_EQ(out[5], -0.2);

    // The negative side mirrors the positive exactly.
    std::vector<double> mirrored;
    for (double s : in)
        mirrored.push_back(-s);
    Clipper mirror;
    const std::vector<double> mirroredOut = mirror.run(mirrored);
    for (std::size_t n = 0; n < in.size(); ++n)
        EXPECT_EQ(mirroredOut[n], -out[n]) << "frame " << n;
}

TEST(SoftClipper, ThresholdItselfIsNotAnOver)
{
    Clipper clipper;
    const std::vector<double> out =
        clipper.run({kClipThreshold, -kClipThreshold, kClipThreshold, 0.0});
    EXPECT_EQ(out, (std::vector<double>{0.0, kClipThreshold, -kClipThreshold, kClipThreshold}));
    EXPECT_FALSE(clipper.overPos);
    EXPECT_FALSE(clipper.overNeg);

    // A follow-up whose held value equals the arriving sample takes the held-value formula.
    Clipper equal;
    equal.run({0.5, 1.5});
    const double stored = 0.5 * kSampleWeight + kSampleOffset;
    EXPECT_EQ(equal.held, stored);
    EXPECT_EQ(equal.run({stored}).front(), stored * kHeldWeight + kHeldOffset);
}

TEST(SoftClipper, GainLimitAndSpanDoNotChangeTheSequence)
{
    const std::vector<double> hot = {4.0, -4.0, 3.0, -1.0, 0.2, 4.0, 4.0, -0.97, 0.5, -4.0, 0.0};
    const std::vector<double> reference = Clipper().run(hot);
    // The over in frame 0 is followed up by the limited sample of frame 1: -4 exactly.
    EXPECT_EQ(reference[1], -4.0 * kSampleWeight + kSampleOffset);

    std::vector<double> beyond;  // every +-4 pushed far beyond the limit
    for (double s : hot)
        beyond.push_back(s == 4.0 ? 1e300 : s == -4.0 ? -7.5 : s);
    EXPECT_EQ(Clipper().run(beyond), reference);

    std::vector<double> halved;  // the same after a gain of 0.5
    for (double s : hot)
        halved.push_back(s * 2.0);
    EXPECT_EQ(Clipper().run(halved, 0.5), reference);

    for (int span : {2, 4, 16})
        EXPECT_EQ(Clipper().run(hot, 1.0, span), reference) << "span " << span;
}

TEST(SoftClipper, ZeroGainSilencesFromTheSecondFrame)
{
    Clipper clipper;
    clipper.run({0.4, 0.7});
    const std::vector<double> out = clipper.run({0.9, -0.9, 0.5}, 0.0);
    EXPECT_EQ(out, (std::vector<double>{0.7, 0.0, 0.0}));

    Clipper over;  // the held-over sample went over: the follow-up still reshapes it
    over.run({0.2, 1.5});
    EXPECT_EQ(over.run({0.9}, 0.0).front(), 0.0 * kSampleWeight + kSampleOffset);
}

}  // namespace
