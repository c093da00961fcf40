/*
 * Checks the alert rules: which check-box picture of the alert matrix a point hits, the matrix
 * rows and their settings keys, how the four tray thresholds bound one another, the tray captions
 * and the band of a temperature. The hit cases run as one parameterised table over a fixed
 * geometry, and the other tests call the rule functions with literal values.
 */
#include "hostconfig/model/alert_rules.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using namespace kvl;

namespace {

// Goes through UTF-8 so that the degree signs in the caption literals compare correctly.
QString Q(const char *text)
{
    return QString::fromUtf8(text);
}

// Rows 18 pixels high from y 2; action columns of 61 pixels from x 190 and a last one of
// 40: the pictures lie at x 212-227, 273-288, 334-349 and 385-400.
TAlertMatrixGeometry Geometry()
{
    TAlertMatrixGeometry g;
    g.FirstRowTop = 2;
    // The row height is the gap between the two row tops, which is 18 here.
    g.SecondRowTop = 20;
    g.ColumnLeft = {190, 251, 312, 373};
    g.ColumnWidth = {61, 61, 61, 40};
    return g;
}

struct THitCase {
    const char *Name;
    int X, Y;
    int Row, Action;  // -1: no box
};

class AlertMatrixHit : public testing::TestWithParam<THitCase> {};

TEST_P(AlertMatrixHit, OnlyThePictureOfARowWithBoxes)
{
    const THitCase &c = GetParam();
    const TAlertMatrixHit hit = AlertMatrixHitTest(Geometry(), c.X, c.Y);
    EXPECT_EQ(hit.Row, c.Row) << c.Name;
    EXPECT_EQ(hit.Action, c.Action) << c.Name;
}

// Rows follow from (y - 2) / 18. So y 40 gives row 2, y 56 row 3 and y 150 row 8. y 25 and y 75
// fall in rows 1 and 4, the heading rows, and y 164 falls in row 9, past the last row.
INSTANTIATE_TEST_SUITE_P(
    Table, AlertMatrixHit,
    testing::Values(THitCase{"first row, sound, left edge", 212, 2, 0, ActionSound},
                    THitCase{"first row, sound, right edge", 227, 19, 0, ActionSound},
                    THitCase{"just left of the sound picture", 211, 5, -1, -1},
                    THitCase{"just right of the sound picture", 228, 5, -1, -1},
                    THitCase{"between message and panic", 300, 40, -1, -1},
                    THitCase{"message", 280, 40, 2, ActionMessage},
                    THitCase{"panic on the health alert row", 349, 56, 3, ActionPanic},
                    THitCase{"shut down, narrow column", 385, 150, 8, ActionShutdown},
                    THitCase{"heading: health", 220, 25, -1, -1},
                    THitCase{"heading: temperature", 390, 75, -1, -1},
                    THitCase{"caption column", 50, 5, -1, -1},
                    THitCase{"above the first row", 220, 1, -1, -1},
                    THitCase{"below the last row", 220, 164, -1, -1}),
    [](const testing::TestParamInfo<THitCase> &info) {
        // gtest accepts only letters, digits and underscores in parameter names, so the spaces,
        // commas and colons of each description become underscores.
        std::string name = info.param.Name;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(AlertMatrix, NoRowsWithoutARowHeight)
{
    TAlertMatrixGeometry g = Geometry();
    g.SecondRowTop = g.FirstRowTop;
    // With no row height, no point may count as a hit.
    EXPECT_FALSE(AlertMatrixHitTest(g, 220, 5).IsHit());
}

TEST(AlertMatrix, RowsAndTheirKeys)
{
    const auto &rows = AlertMatrixRows();
    EXPECT_TRUE(rows[1].Heading);
    EXPECT_TRUE(rows[4].Heading);
    EXPECT_STREQ(rows[0].Keys[ActionMessage].Key, "Alertsend");
    EXPECT_STREQ(rows[6].Keys[ActionMessage].Key, "Overtempsend");
    EXPECT_STREQ(rows[6].Keys[ActionSound].Key, "Overtemp");
    EXPECT_STREQ(rows[7].Keys[ActionMessage].Key, "Criticalvaluesend");
    EXPECT_STREQ(rows[2].Keys[ActionShutdown].Section, "Shutdown");
    EXPECT_STREQ(rows[2].Keys[ActionShutdown].Key, "YelCond");
    EXPECT_STREQ(rows[8].Keys[ActionPanic].Section, "Panic");
    EXPECT_STREQ(rows[8].Keys[ActionPanic].Key, "LowSpace");
}

TEST(TrayRules, EachThresholdStaysOnItsSideOfItsPartner)
{
    // Excellent above 40: bad below at most 39.
    TTrayLimits limits = TrayLimits(40, 50, 40, 25);
    // Each bound sits one step past its partner. The third argument 40 caps CondThreshold at 39,
    // the fourth 25 lifts AboveCond to 26, the second 50 caps BelowTemp at 49 and the first 40
    // lifts RedThreshold to 41.
    EXPECT_EQ(limits.CondThreshold.Maximum, 39);
    EXPECT_EQ(limits.CondThreshold.Minimum, 0);
    EXPECT_EQ(limits.AboveCond.Minimum, 26);
    EXPECT_EQ(limits.AboveCond.Maximum, 100);
    EXPECT_EQ(limits.BelowTemp.Maximum, 49);
    EXPECT_EQ(limits.RedThreshold.Minimum, 41);
    EXPECT_EQ(limits.RedThreshold.Maximum, 199);
    // At the ends the ranges never turn over.
    limits = TrayLimits(0, 1, 100, 0);
    EXPECT_EQ(limits.BelowTemp.Maximum, 0);
    EXPECT_EQ(limits.RedThreshold.Minimum, 1);
    // Here the step would leave the range, so the bound stays at the end: 199 + 1 stays 199, 0 - 1
    // stays 0 and 100 + 1 stays 100.
    limits = TrayLimits(199, 199, 0, 100);
    EXPECT_EQ(limits.RedThreshold.Minimum, 199);
    EXPECT_EQ(limits.CondThreshold.Maximum, 0);
    EXPECT_EQ(limits.AboveCond.Minimum, 100);
}

TEST(TrayRules, Captions)
{
    EXPECT_EQ(ThresholdCaption(Q("Below"), 40, Q("%")), Q("Below 40 %"));
    EXPECT_EQ(ThresholdCaption(Q("Above"), 122, Q("°F")), Q("Above 122 °F"));
    // \1 and \2 take the lower and upper value, each followed by a space and the unit, wherever
    // they stand in the pattern.
    EXPECT_EQ(BetweenCaption(Q("Between \\1 and \\2"), 104, 122, Q("°F")), Q("Between 104 °F and 122 °F"));
    EXPECT_EQ(BetweenCaption(Q("\\2 > x > \\1"), 25, 50, Q("%")), Q("50 % > x > 25 %"));
}

TEST(TrayRules, BandOfATemperature)
{
    // The lower threshold itself counts as Between, and the upper one as Above.
    EXPECT_EQ(TrayBandOf(39, 40, 50), TTrayBand::Below);
    EXPECT_EQ(TrayBandOf(40, 40, 50), TTrayBand::Between);
    EXPECT_EQ(TrayBandOf(49, 40, 50), TTrayBand::Between);
    EXPECT_EQ(TrayBandOf(50, 40, 50), TTrayBand::Above);
    // Thresholds stored the wrong way round: below wins.
    EXPECT_EQ(TrayBandOf(55, 60, 50), TTrayBand::Below);
    EXPECT_STREQ(TrayBandKeyPrefix(TTrayBand::Between), "Betw");
}

} // namespace
