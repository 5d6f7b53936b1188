// The two curves, the blend of one band and the recombination of a stage.
#include <gtest/gtest.h>

#include <cmath>

#include "BandShaping.h"
#include "BlockValues.h"

namespace {

TEST(BandShaping, CurveValues)
{
    struct Row {
        double x;
        double expected;
    };
    constexpr double kFlat = 0.999999943741051;  // the series at pi/2
    const Row sine[] = {
        {0.0, 0.0},   {0.25, 0.3826834323650889}, {0.5, 0.7071067811796194},
        {0.75, 0.9238795311678745}, {1.0, kFlat}, {2.0, kFlat}, {1e6, kFlat},
    };
    const Row versine[] = {
        {0.0, 0.0},   {0.5, 0.12241743811013626}, {1.0, 0.45969769620811285},
        {2.0, 0.8440564373897708}, {4.0, 1.4161552028218696}, {10.0, 2.0017636684303346},
        {20.0, 1.358024691358023}, {100.0, 1297.7954144620812},
    };
    for (const Row& row : sine)
        EXPECT_EQ(sineSaturate(row.x), row.expected) << "sine at " << row.x;
    for (const Row& row : versine)
        EXPECT_EQ(versineExpand(row.x), row.expected) << "versine at " << row.x;
    EXPECT_FALSE(std::signbit(versineExpand(0.0)));  // zero takes the positive sign
}

// shapeBand with the drive and weights that a control gives, as the driver derives them.
double shapedAt(float control, double value)
{
    const BlockValues block = deriveBlockValues(44100.0f, control, 0.5f, 0.5f, 0.5f, 1.0f);
    return shapeBand(value, block.highDrive, block.highWet, block.highDry);
}

TEST(BandShaping, BlendByDistanceFromCentre)
{
    struct Row {
        float control;
        double value;
        double expected;
    };
    const Row rows[] = {
        {1.0f, 0.5, 0.7071067811796194},   {1.0f, 0.25, 0.3826834323650889},
        {1.0f, 1.0, 0.999999943741051},    {1.0f, 2.0, 0.999999943741051},
        {0.0f, 0.5, 0.12241743811013626},  {0.0f, 1.0, 0.45969769620811285},
        {0.0f, 2.0, 0.8440564373897708},   {0.0f, 4.0, 1.4161552028218696},
        {0.75f, 0.5, 0.6035533905898097},  {0.75f, 1.0, 0.9999999718705255},
        {0.25f, 0.5, 0.3894086280802482},  {0.25f, 1.0, 0.8417491191100703},
        {0.125f, 0.5, 0.31120871905506814},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.control << " / " << row.value);
        EXPECT_EQ(shapedAt(row.control, row.value), row.expected);
    }
}

TEST(BandShaping, CentrePassesEveryValueBitForBit)
{
    for (double value : {0.5, -0.3, 1.0, 7.25, 1e-30, -1e300, 0.1})
        EXPECT_EQ(shapedAt(0.5f, value), value);
}

TEST(BandShaping, CurvesAndBlendAreOdd)
{
    const double values[] = {1e-20, 0.001, 0.1, 0.3, 0.5, 0.7, 0.99, 1.0,
                             1.01,  1.7,   3.0, 9.91, 24.6, 50.0, 1e3};
    for (double x : values) {
        SCOPED_TRACE(x);
        EXPECT_EQ(sineSaturate(-x), -sineSaturate(x));
        EXPECT_EQ(versineExpand(-x), -versineExpand(x));
        for (float control : {0.0f, 0.1f, 0.25f, 0.4f, 0.6f, 0.75f, 0.9f, 1.0f, 1.5f})
            EXPECT_EQ(shapedAt(control, -x), -shapedAt(control, x)) << "control " << control;
    }
}

// The stage output is ((High + HMid) + LMid) + Bass, each band shaped by its own drive.
TEST(BandShaping, ShapeAndSumAddsInBandOrderPerChannel)
{
    BandFilter hMid{}, lMid{}, bass{};
    hMid.drive = 2.0;   // saturate
    lMid.drive = 0.0;   // expand
    bass.drive = 0.5;   // half expanded
    hMid.bandL = 0.4, lMid.bandL = 0.3, bass.bandL = 0.9;
    hMid.bandR = -0.1, lMid.bandR = 1e-3, bass.bandR = -2.0;
    const double highL = 0.2, highR = 0.6;
    double outL, outR;
    shapeAndSum(highL, highR, 1.5, 0.5, 0.5, hMid, lMid, bass, outL, outR);

    // Worked out apart from this code, from the curves' written steps in the same order.
    const double expectedL = 1.5261522765121314;
    const double expectedR = -0.8739536865846994;
    EXPECT_EQ(outL, expectedL);
    EXPECT_EQ(outR, expectedR);
    EXPECT_EQ(hMid.bandL, 0.4);  // the records keep the unshaped bands
}

}  // namespace
