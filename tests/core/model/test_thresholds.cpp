/*
 * Tests the threshold helpers: model lists of mask:warning:critical entries, and the precedence
 * between a model list, the limits a host's agent reports and the caller's own setting. It also
 * covers settings taken from the server configuration and the Celsius/Fahrenheit conversions for
 * display. Drives are built by DriveOf with only a model name and a host pointer, which is all the
 * lookups read here.
 */
#include "qt_print.h"
#include "core/model/host_data.h"
#include "core/model/thresholds.h"
#include "core/server/settings.h"

#include <gtest/gtest.h>

using namespace kvl;

namespace {

TDriveRecord DriveOf(const char *model, THostData *host)
{
    TDriveRecord drive;
    drive.Model = QString::fromUtf8(model);
    drive.Host = host;
    return drive;
}

TEST(Thresholds, ModelListLookup)
{
    const QString list = QStringLiteral("NORVIK NS*:45:55,\"Tarrow, TH*:47:57\",Odd::60,bad entry,:1:2,*:40:50");
    // Entries are comma-separated, and quotes keep a comma inside a mask. A mask ending in "*"
    // matches any model with that prefix, regardless of case. An entry with an empty mask or
    // without colons is skipped, and an empty field makes the search go on to later entries.
    const struct { const char *model; int which; int value; } cases[] = {
        {"Norvik NS500 SSD", ThresholdWarning, 45},
        {"norvik ns250 ssd", ThresholdCritical, 55},
        {"Tarrow, TH2000-7K", ThresholdWarning, 47}, // a quoted entry keeps its comma
        // the warning field is empty: the search goes on to "*"
        {"Odd", ThresholdWarning, 40},
        {"Odd", ThresholdCritical, 60},
        // a mask without "*" must equal the whole model
        {"Oddity", ThresholdCritical, 50},
        {"Anything", ThresholdWarning, 40},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LookupModelThreshold(list, QString::fromUtf8(c.model), c.which), c.value) << c.model;
    // With no "*" entry to fall back on, an empty or non-numeric field, or an empty list, gives
    // -1.
    EXPECT_EQ(LookupModelThreshold(QStringLiteral("Odd::60"), QStringLiteral("Odd"), ThresholdWarning), -1);
    EXPECT_EQ(LookupModelThreshold(QStringLiteral("Odd:x:60"), QStringLiteral("Odd"), ThresholdWarning), -1);
    EXPECT_EQ(LookupModelThreshold(QString(), QStringLiteral("Odd"), ThresholdWarning), -1);
}

struct TempCase {
    const char *name;
    bool modelList;
    bool clientThresholds;
    int agentRed;       // -1: the agent reports none
    // Unit in which both the setting and the expected result are given.
    int tempUnit;
    int setting;        // RedTemp in the display unit
    int expected;
};

class RedTemp : public ::testing::TestWithParam<TempCase> {};

TEST_P(RedTemp, FollowsTheOrderOfPrecedence)
{
    // An enabled model list wins, then the agent's limit when ClientThresholds allows it, then the
    // setting. Limits in Celsius are converted to the display unit: 55 C is 55 * 9 / 5 + 32 = 131
    // F.
    const TempCase &c = GetParam();
    TThresholdSettings settings;
    settings.EnableModelSpecificThresholds = c.modelList;
    settings.ModelSpecificThresholdsC = QStringLiteral("Other*:30:35,Norvik*:45:55");
    settings.ClientThresholds = c.clientThresholds;
    THostData host;
    host.RedTempC = c.agentRed;
    const TDriveRecord drive = DriveOf("Norvik NS500 SSD", &host);
    EXPECT_EQ(GetRedTempThreshold(c.setting, &drive, c.tempUnit, settings), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, RedTemp, ::testing::Values(
    TempCase{"agent", false, true, 58, TempUnitCelsius, 50, 58},
    TempCase{"agentFahrenheit", false, true, 55, TempUnitFahrenheit, 122, 131},
    TempCase{"agentNone", false, true, -1, TempUnitCelsius, 50, 50},
    TempCase{"agentRefused", false, false, 58, TempUnitCelsius, 50, 50},
    TempCase{"modelBeforeAgent", true, true, 58, TempUnitCelsius, 50, 55},
    TempCase{"modelFahrenheit", true, true, 58, TempUnitFahrenheit, 122, 131}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Thresholds, WarningLimitsAndFallThrough)
{
    TThresholdSettings settings;
    settings.EnableModelSpecificThresholds = true;
    settings.EnableModelSpecificHealthThresholds = true;
    settings.ModelSpecificThresholdsC = QStringLiteral("Norvik*:45:55");
    // The critical health field is left empty, so the red health limit must come from the agent
    // instead.
    settings.ModelSpecificHealthThresholds = QStringLiteral("Norvik*:95:");
    THostData host;
    host.YellowTempC = 44;
    host.RedTempC = 54;
    host.YellowHealth = 70;
    host.RedHealth = 30;
    const TDriveRecord norvik = DriveOf("Norvik NS500 SSD", &host);
    const TDriveRecord tarrow = DriveOf("Tarrow TH2000-7K", &host);
    const TDriveRecord noHost = DriveOf("Tarrow TH2000-7K", nullptr);

    // The listed model's 45 overrides the agent's 44, and 45 C is shown as 113 F.
    EXPECT_EQ(GetYellowTempThreshold(40, &norvik, TempUnitCelsius, settings), 45);
    EXPECT_EQ(GetYellowTempThreshold(104, &norvik, TempUnitFahrenheit, settings), 113);
    EXPECT_EQ(GetYellowTempThreshold(40, &tarrow, TempUnitCelsius, settings), 44); // not listed: the agent
    EXPECT_EQ(GetYellowHealthThreshold(90, &norvik, settings), 95);
    EXPECT_EQ(GetRedHealthThreshold(50, &norvik, settings), 30); // empty critical field: the agent
    // Without a host, or without a drive, the passed setting is returned unchanged.
    EXPECT_EQ(GetRedHealthThreshold(50, &noHost, settings), 50);
    EXPECT_EQ(GetRedHealthThreshold(50, nullptr, settings), 50);
    EXPECT_EQ(GetYellowTempThreshold(40, nullptr, TempUnitCelsius, settings), 40);
}

TEST(Thresholds, LevelOfAHealthAndATemperature)
{
    // the comparisons report loading makes with the default settings and no agent limits
    const TThresholdSettings settings;
    THostData host; // an agent that reports no limits
    const TDriveRecord drive = DriveOf("Any", &host);
    // A health at or below red is level 2, at or below yellow is level 1, and a negative health,
    // meaning unknown, is level 0.
    const auto healthLevel = [&](int health) {
        if (health >= 0 && health <= GetRedHealthThreshold(50, &drive, settings))
            return 2;
        return health >= 0 && health <= GetYellowHealthThreshold(90, &drive, settings) ? 1 : 0;
    };
    EXPECT_EQ(healthLevel(50), 2);
    EXPECT_EQ(healthLevel(51), 1);
    EXPECT_EQ(healthLevel(91), 0);

    const auto tempLevel = [&](int celsius, int unit, int yellow, int red) {
        // Comparisons are made in the display unit. 40 C is 104 F and reaches a yellow limit of
        // 104, while 39 C is 102.2, which gives 102 and stays below it.
        const int shown = ConvertTemp(celsius, unit);
        if (shown >= GetRedTempThreshold(red, &drive, unit, settings))
            return 2;
        return shown >= GetYellowTempThreshold(yellow, &drive, unit, settings) ? 1 : 0;
    };
    EXPECT_EQ(tempLevel(40, TempUnitCelsius, 40, 50), 1);
    EXPECT_EQ(tempLevel(40, TempUnitFahrenheit, 104, 122), 1);
    EXPECT_EQ(tempLevel(39, TempUnitFahrenheit, 104, 122), 0);
    EXPECT_EQ(tempLevel(50, TempUnitFahrenheit, 104, 122), 2);
}

TEST(Thresholds, TakenFromTheProgramSettings)
{
    TServerSettings server;
    // Only threshold fields are copied, and EnableModelSpecificThresholds, not set here, comes out
    // false.
    server.ClientThresholds = false;
    server.EnableModelSpecificHealthThresholds = true;
    server.ModelSpecificHealthThresholds = QStringLiteral("*:80:20");
    const TThresholdSettings settings = ThresholdSettingsOf(server);
    EXPECT_FALSE(settings.ClientThresholds);
    EXPECT_FALSE(settings.EnableModelSpecificThresholds);
    EXPECT_TRUE(settings.EnableModelSpecificHealthThresholds);
    EXPECT_EQ(settings.ModelSpecificHealthThresholds, QStringLiteral("*:80:20"));
}

TEST(Thresholds, DisplayConversions)
{
    EXPECT_EQ(ConvertTemp(40, TempUnitFahrenheit), 104);
    // 100 C would be 212 F, but the result is 199. Converting back gives 30 F as 1 rather than
    // -1.1, and 250 F as 99, while -1 passes through both ways as the unknown marker.
    EXPECT_EQ(ConvertTemp(100, TempUnitFahrenheit), 199);
    EXPECT_EQ(ConvertTemp(-1, TempUnitFahrenheit), -1);
    EXPECT_EQ(ConvertTemp(40, TempUnitCelsius), 40);
    EXPECT_EQ(ConvertTempBack(104, TempUnitFahrenheit), 40);
    EXPECT_EQ(ConvertTempBack(30, TempUnitFahrenheit), 1);
    EXPECT_EQ(ConvertTempBack(250, TempUnitFahrenheit), 99);
    EXPECT_EQ(ConvertTempBack(-1, TempUnitFahrenheit), -1);
    EXPECT_DOUBLE_EQ(ConvertTempF(33.5, TempUnitFahrenheit), 92.0); // 60.3 rounds to 60
    EXPECT_DOUBLE_EQ(ConvertTempF(2.5, TempUnitFahrenheit), 36.0);   // 4.5 goes to the even 4
    EXPECT_DOUBLE_EQ(ConvertTempF(33.5, TempUnitCelsius), 33.5);
    EXPECT_DOUBLE_EQ(ConvertTempF(-1.0, TempUnitFahrenheit), -1.0);
}

} // namespace
