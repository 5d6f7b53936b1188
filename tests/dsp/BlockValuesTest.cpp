// Per-block values: sample-rate scale, clipper span, coefficients, drives and the guards
// for rates and controls that hosts should never send.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "BlockValues.h"
#include "Printed.h"

namespace {

// Checks deriveBlockValues, which turns a sample rate and five controls into the values one audio
// block runs with. atRate varies the rate with the controls held, and withControl varies the
// controls with the rate held, so a failing row points to one half of the derivation.
// Rate-dependent values are mostly compared as twelve-digit text, while drives, weights and gain
// must match exactly. The tests for hostile input compare whole results with those of an accepted
// input through expectSameValues.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The four band controls at 0.5 give drive 1, wet 0 and dry 1, so only the rate-dependent values
// differ between calls.
BlockValues atRate(float rate) { return deriveBlockValues(rate, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f); }

BlockValues withControl(float value)
{
    return deriveBlockValues(44100.0f, value, value, value, value, value);
}

// NaN never equals itself, so a pass also shows that none of these fields is NaN. A zero of either
// sign counts as equal.
void expectSameValues(const BlockValues& got, const BlockValues& expected)
{
    EXPECT_EQ(got.sampleScale, expected.sampleScale);
    EXPECT_EQ(got.clipSpan, expected.clipSpan);
    EXPECT_EQ(got.coeffBase, expected.coeffBase);
    EXPECT_EQ(got.hMidCoeff, expected.hMidCoeff);
    EXPECT_EQ(got.lMidCoeff, expected.lMidCoeff);
    EXPECT_EQ(got.bassCoeff, expected.bassCoeff);
    EXPECT_EQ(got.highDrive, expected.highDrive);
    EXPECT_EQ(got.hMidDrive, expected.hMidDrive);
    EXPECT_EQ(got.lMidDrive, expected.lMidDrive);
    EXPECT_EQ(got.bassDrive, expected.bassDrive);
    EXPECT_EQ(got.highWet, expected.highWet);
    EXPECT_EQ(got.highDry, expected.highDry);
    EXPECT_EQ(got.outGain, expected.outGain);
}

// The strings hold "%.12g" text, which drops trailing zeros: a scale of exactly 1 is written "1".
struct RateRow {
    float rate;
    const char* sampleScale;
    int clipSpan;
    const char* coeffBase;
    const char* hMid;
    const char* lMid;
    const char* bass;
};

TEST(BlockValues, RateTable)
{
    // In these rows coeffBase equals sqrt(scale) + scale / 2: at 705600 the scale is 16, giving 4
    // + 8 = 12. The span is the scale rounded down and held between 1 and 16, so 17.41 at 768000
    // still gives 16.
    const RateRow rows[] = {
        {22050, "0.5", 1, "0.957106781187", "0.355250568985", "0.0552321399492", "0.00990898525315"},
        {44100, "1", 1, "1.5", "0.260319016233", "0.0404727749686", "0.00726106449409"},
        {48000, "1.08843537415", 1, "1.58749874899", "0.24759571659", "0.0384946357963", "0.00690617417291"},
        {88200, "2", 2, "2.41421356237", "0.154213316787", "0.0239761234419", "0.00430146385477"},
        {96000, "2.1768707483", 2, "2.56385760128", "0.141547524523", "0.0220069251578", "0.00394817758385"},
        {192000, "4.3537414966", 4, "4.26343287213", "0.0534788912058", "0.00831456403249", "0.00149168387211"},
        {705600, "16", 16, "12", "0.000636702398944", "9.89905128229e-05", "1.77595061981e-05"},
        {768000, "17.4149659864", 16, "12.8806072409", "0.000384513032541", "5.97816850406e-05", "1.0725201595e-05"},
    };
    for (const RateRow& row : rows) {
        SCOPED_TRACE(row.rate);
        const BlockValues block = atRate(row.rate);
        // A product with the rounded reciprocal, not a division by 44100.
        EXPECT_EQ(block.sampleScale, static_cast<double>(row.rate) * 2.2675736961451248e-05);
        EXPECT_EQ(printed12(block.sampleScale), row.sampleScale);
        EXPECT_EQ(block.clipSpan, row.clipSpan);
        EXPECT_EQ(printed12(block.coeffBase), row.coeffBase);
        EXPECT_EQ(printed12(block.hMidCoeff), row.hMid);
        EXPECT_EQ(printed12(block.lMidCoeff), row.lMid);
        EXPECT_EQ(printed12(block.bassCoeff), row.bass);
    }
    // Twelve printed digits would hide an error in the last bits, so these three values are
    // compared exactly as well.
    EXPECT_EQ(atRate(44100).sampleScale, 1.0);
    EXPECT_EQ(atRate(44100).coeffBase, 1.5);
    EXPECT_EQ(atRate(705600).coeffBase, 12.0);
}

TEST(BlockValues, ClipSpanEdges)
{
    EXPECT_EQ(atRate(44099).clipSpan, 1);
    EXPECT_EQ(atRate(8000).clipSpan, 1);    // floor 0 is raised to 1
    // The product with the reciprocal must not land just under 3, or rounding down would give 2.
    EXPECT_EQ(atRate(132300).clipSpan, 3);  // exactly 3 x 44100
    EXPECT_EQ(atRate(705599).clipSpan, 15);
    EXPECT_EQ(atRate(3e38f).clipSpan, 16);  // clamped before it could overflow an int
}

// In the table wet is |drive - 1| and dry is 1 - wet, so the two weights sum to 1 on both sides of
// the centre.
struct DriveRow {
    float parameter;
    double drive;
    double wet;
    double dry;
};

TEST(BlockValues, DriveTable)
{
    // Up to 0.5 the drive is sqrt(2p), above it 2p; both give 1 at the centre. For 0.125 that is
    // sqrt(0.25) = 0.5. The long digits at 0.6 come from widening the float to double, and 1.5
    // shows that a control above 1 is not clamped: drive 3, wet 2, dry -1.
    const DriveRow rows[] = {
        {0.0f, 0.0, 1.0, 0.0},
        {0.125f, 0.5, 0.5, 0.5},
        {0.25f, 0.7071067811865476, 0.2928932188134524, 0.7071067811865476},
        {0.5f, 1.0, 0.0, 1.0},
        {0.6f, 1.2000000476837158, 0.20000004768371582, 0.7999999523162842},
        {0.75f, 1.5, 0.5, 0.5},
        {1.0f, 2.0, 1.0, 0.0},
        {1.5f, 3.0, 2.0, -1.0},
    };
    for (const DriveRow& row : rows) {
        SCOPED_TRACE(row.parameter);
        const BlockValues block = withControl(row.parameter);
        EXPECT_EQ(block.highDrive, row.drive);
        EXPECT_EQ(block.hMidDrive, row.drive);
        EXPECT_EQ(block.lMidDrive, row.drive);
        EXPECT_EQ(block.bassDrive, row.drive);
        EXPECT_EQ(block.highWet, row.wet);
        EXPECT_EQ(block.highDry, row.dry);
        EXPECT_EQ(block.outGain, static_cast<double>(row.parameter));  // linear, no curve
    }
}

TEST(BlockValues, EachControlFeedsItsOwnDrive)
{
    // Five different controls make a swapped argument visible. Out is 0.25, which a band would
    // turn into 0.7071 but the gain keeps as it is.
    const BlockValues block = deriveBlockValues(44100.0f, 0.0f, 0.125f, 0.75f, 1.0f, 0.25f);
    EXPECT_EQ(block.highDrive, 0.0);
    EXPECT_EQ(block.hMidDrive, 0.5);
    EXPECT_EQ(block.lMidDrive, 1.5);
    EXPECT_EQ(block.bassDrive, 2.0);
    EXPECT_EQ(block.outGain, 0.25);
}

// Rates that are not a positive number run as 44100; controls that are negative or not
// finite read as 0. Nothing derived may be NaN.
TEST(BlockValues, HostileRatesRunAsReferenceRate)
{
    const BlockValues reference = atRate(44100);
    for (float rate : {0.0f, -0.0f, -1.0f, -48000.0f, kNaN, kInf, -kInf}) {
        SCOPED_TRACE(rate);
        expectSameValues(atRate(rate), reference);
    }
    // Odd but positive rates are used as sent and stay finite.
    for (float rate : {1e-30f, 1.0f, 3e38f}) {
        SCOPED_TRACE(rate);
        const BlockValues block = atRate(rate);
        // A rate replaced by the reference would give a scale of 1 here; a rate of 1 must instead
        // give about 2.27e-05.
        EXPECT_EQ(block.sampleScale, static_cast<double>(rate) * kReferenceRateReciprocal);
        EXPECT_TRUE(std::isfinite(block.hMidCoeff) && std::isfinite(block.bassCoeff));
    }
}

TEST(BlockValues, HostileControlsReadAsZero)
{
    const BlockValues zero = withControl(0.0f);
    // The tiny -1e-30 shows that the sign decides, not the size. Out receives each value too, so
    // its guard is tested along with those of the bands.
    for (float value : {-0.25f, -1e-30f, -kInf, kInf, kNaN}) {
        SCOPED_TRACE(value);
        expectSameValues(withControl(value), zero);
    }
    // Negative zero is not less than zero, so a sign comparison alone lets it through. The weights
    // must still be those of control 0.
    const BlockValues negativeZero = withControl(-0.0f);
    EXPECT_EQ(negativeZero.highWet, 1.0);
    EXPECT_EQ(negativeZero.highDry, 0.0);
    EXPECT_FALSE(std::isnan(negativeZero.highDrive));
}

}  // namespace
