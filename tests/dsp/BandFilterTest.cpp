// The smoothing filter and the three-way split of one stage.
#include <gtest/gtest.h>

#include "BandFilter.h"
#include "BlockValues.h"
#include "Printed.h"

namespace {

struct Splits {
    BandFilter hMid{};
    BandFilter lMid{};
    BandFilter bass{};

    explicit Splits(float rate)
    {
        const BlockValues block = deriveBlockValues(rate, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f);
        hMid.coeff = block.hMidCoeff;
        lMid.coeff = block.lMidCoeff;
        bass.coeff = block.bassCoeff;
    }
    void split(int stage, double inL, double inR, double& highL, double& highR)
    {
        splitStage(stage, inL, inR, hMid, lMid, bass, highL, highR);
    }
};

TEST(BandFilter, ImpulseResponseOfOneSmoother)
{
    Splits splits(44100.0f);
    BandFilter& record = splits.hMid;
    const double c = record.coeff;
    const char* expected[] = {"0.260319016233", "0.288829539031", "0.201110413995",
                              "0.119318979688", "0.0650640612036", "0.0336201244008"};
    double held = 0.0;
    double slope = 0.0;
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        const double out = updateSmoother(n == 0 ? 1.0 : 0.0, held, slope, c, record);
        EXPECT_EQ(out, held);
        EXPECT_EQ(slope, record.slope);
        EXPECT_EQ(printed12(out), expected[n]);
        if (n == 0) {
            EXPECT_EQ(out, c);
        } else if (n == 1) {
            EXPECT_EQ(out, (c * 0.5 + c) * (1.0 - c));  // 1.5 c (1 - c), rounded in this order
        }
    }
}

TEST(BandFilter, FirstFrameSplitAt44100)
{
    Splits splits(44100.0f);
    const double c1 = splits.hMid.coeff, c2 = splits.lMid.coeff, c3 = splits.bass.coeff;
    double highL, highR;
    splits.split(0, 1.0, -1.0, highL, highR);

    EXPECT_EQ(printed12(highL), "0.739680983767");
    EXPECT_EQ(printed12(splits.hMid.bandL), "0.249783183269");
    EXPECT_EQ(printed12(splits.lMid.bandL), "0.0104593316014");
    EXPECT_EQ(printed12(splits.bass.bandL), "7.65013626508e-05");
    // Each split's stage-0 slope becomes c x / 2 of its own input.
    EXPECT_EQ(splits.hMid.memory[1], ((1.0 * c1) * 0.5));
    EXPECT_EQ(splits.lMid.memory[1], ((c1 * c2) * 0.5));
    EXPECT_EQ(splits.bass.memory[1], (((c1 * c2) * c3) * 0.5));

    // The right channel saw the mirror input and none of the left's values.
    EXPECT_EQ(highR, -highL);
    EXPECT_EQ(splits.hMid.bandR, -splits.hMid.bandL);
    EXPECT_EQ(splits.lMid.bandR, -splits.lMid.bandL);
    EXPECT_EQ(splits.bass.bandR, -splits.bass.bandL);
    for (const BandFilter* record : {&splits.hMid, &splits.lMid, &splits.bass}) {
        EXPECT_EQ(record->memory[2], -record->memory[0]);
        EXPECT_EQ(record->memory[3], -record->memory[1]);
        for (int i = kMemoriesPerStage; i < kStageCount * kMemoriesPerStage; ++i)
            EXPECT_EQ(record->memory[i], 0.0) << "stage 0 touched entry " << i;
    }
}

TEST(BandFilter, EachStageUsesOnlyItsOwnMemories)
{
    Splits splits(48000.0f);
    double highL, highR;
    splits.split(3, 0.5, 0.25, highL, highR);
    for (const BandFilter* record : {&splits.hMid, &splits.lMid, &splits.bass})
        for (int i = 0; i < kStageCount * kMemoriesPerStage; ++i)
            EXPECT_EQ(record->memory[i] != 0.0, i / kMemoriesPerStage == 3) << "entry " << i;
}

// A held value settles every filter on it: High, HMid and LMid go to 0, Bass to the value.
// The settled point sits a few units in the last place per step, divided by the small
// Bass coefficient (0.007), off the value: hence 1e-14 rather than exact.
TEST(BandFilter, ConstantInputSettlesOnTheBassBand)
{
    Splits splits(44100.0f);
    const double value = 0.3;
    double highL = 1.0, highR = 1.0;
    for (int n = 0; n < 20000; ++n)
        splits.split(0, value, -value, highL, highR);
    EXPECT_NEAR(highL, 0.0, 1e-14);
    EXPECT_NEAR(splits.hMid.bandL, 0.0, 1e-14);
    EXPECT_NEAR(splits.lMid.bandL, 0.0, 1e-14);
    EXPECT_NEAR(splits.bass.bandL, value, 1e-14);
    EXPECT_EQ(splits.bass.bandR, -splits.bass.bandL);
    for (const BandFilter* record : {&splits.hMid, &splits.lMid, &splits.bass}) {
        EXPECT_NEAR(record->memory[0], value, 1e-14);
        EXPECT_NEAR(record->memory[1], 0.0, 1e-14);
    }
}

}  // namespace
