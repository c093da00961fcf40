/*
 * Builds the fixed table of alert-matrix rows and answers the tray and alert pages' questions
 * without any widget. AlertMatrixRows holds the nine rows in display order and is built once.
 * AlertMatrixHitTest indexes that same table, so a click on a heading row finds no box.
 * TrayLimits, the caption helpers and TrayBandOf depend only on their arguments, so they can be
 * called again after any threshold changes.
 */
#include "hostconfig/model/alert_rules.h"

#include <algorithm>

namespace kvl {

namespace {

// The keys are stored in TAlertAction order (sound, message, panic, shutdown), which is also the
// column index that the hit test returns.
TAlertMatrixRow BoxRow(int captionId, bool indented, TAlertKey sound, TAlertKey message, TAlertKey panic,
                       TAlertKey shutdown)
{
    TAlertMatrixRow row;
    row.CaptionId = captionId;
    row.Indented = indented;
    row.Keys = {sound, message, panic, shutdown};
    return row;
}

// Rows whose four keys share one name across the sections.
TAlertMatrixRow SameKeyRow(int captionId, bool indented, const char *key)
{
    return BoxRow(captionId, indented, {"Sound", key}, {"Email", key}, {"Panic", key}, {"Shutdown", key});
}

TAlertMatrixRow HeadingRow(int captionId)
{
    TAlertMatrixRow row;
    row.CaptionId = captionId;
    row.Heading = true;
    return row;
}

} // namespace

// Rows 2, 3, 5 and 6 have caption 0 because their captions carry threshold values, matching
// TAlertMatrixRowIndex. Rows 1 and 4 are headings and have no keys.
const std::array<TAlertMatrixRow, AlertMatrixRowCount> &AlertMatrixRows()
{
    // The e-mail column of three rows has key names of its own.
    static const std::array<TAlertMatrixRow, AlertMatrixRowCount> rows = {
        BoxRow(169, false, {"Sound", "Alert"}, {"Email", "Alertsend"}, {"Panic", "Alert"}, {"Shutdown", "Alert"}),
        HeadingRow(328),
        SameKeyRow(0, true, "YelCond"),
        SameKeyRow(0, true, "LowCond"),
        HeadingRow(170),
        SameKeyRow(0, true, "YelTemp"),
        BoxRow(0, true, {"Sound", "Overtemp"}, {"Email", "Overtempsend"}, {"Panic", "Overtemp"},
               {"Shutdown", "Overtemp"}),
        BoxRow(171, false, {"Sound", "Criticalvalue"}, {"Email", "Criticalvaluesend"}, {"Panic", "Criticalvalue"},
               {"Shutdown", "Criticalvalue"}),
        SameKeyRow(270, false, "LowSpace"),
    };
    return rows;
}

TAlertMatrixHit AlertMatrixHitTest(const TAlertMatrixGeometry &geometry, int x, int y)
{
    // The row height is the distance between the first two row tops, and every row is treated as
    // that tall. A zero or negative height, or a click above the first row, finds nothing.
    const int rowHeight = geometry.SecondRowTop - geometry.FirstRowTop;
    const int offset = y - geometry.FirstRowTop;
    if (rowHeight <= 0 || offset < 0)
        return {};
    // Example: with FirstRowTop 20 and SecondRowTop 38, a click at y 60 gives offset 40 and row 2.
    const int row = offset / rowHeight;
    if (row >= AlertMatrixRowCount || AlertMatrixRows()[size_t(row)].Heading)
        return {};
    for (int action = 0; action < AlertActionCount; ++action) {
        // The picture is centred in its column: a column left of 100 and a width of 40 give a left
        // edge of 112, so the hit spans x 112 to 127 inclusive.
        const int left = geometry.ColumnLeft[size_t(action)]
                         + (geometry.ColumnWidth[size_t(action)] - AlertMatrixImageWidth) / 2;
        if (x >= left && x <= left + AlertMatrixImageWidth - 1)
            return {row, action};
    }
    return {};
}

// Each field's range depends only on its partner: BelowTemp 40 and RedThreshold 50 give BelowTemp
// 0..49 and RedThreshold 41..199. Clamping keeps every computed bound inside 0..199 (1..199 for
// the red minimum) and the health bounds inside 0..100, even when a partner is out of range.
TTrayLimits TrayLimits(int belowTemp, int redThreshold, int aboveCond, int condThreshold)
{
    TTrayLimits limits;
    limits.BelowTemp = {0, std::clamp(redThreshold - 1, 0, MaxTrayTemperature)};
    limits.RedThreshold = {std::clamp(belowTemp + 1, 1, MaxTrayTemperature), MaxTrayTemperature};
    limits.AboveCond = {std::clamp(condThreshold + 1, 0, MaxTrayHealth), MaxTrayHealth};
    limits.CondThreshold = {0, std::clamp(aboveCond - 1, 0, MaxTrayHealth)};
    return limits;
}

QString BetweenCaption(const QString &pattern, int low, int high, const QString &unit)
{
    QString text = pattern;
    // Every occurrence of a placeholder is replaced, and a pattern without one keeps its text as
    // it is.
    text.replace(QStringLiteral("\\1"), QString::number(low) + QLatin1Char(' ') + unit);
    text.replace(QStringLiteral("\\2"), QString::number(high) + QLatin1Char(' ') + unit);
    return text;
}

QString ThresholdCaption(const QString &word, int value, const QString &unit)
{
    return word + QLatin1Char(' ') + QString::number(value) + QLatin1Char(' ') + unit;
}

TTrayBand TrayBandOf(int temperature, int belowTemp, int redThreshold)
{
    // The lower band is tested first, so if belowTemp lies above redThreshold, a temperature under
    // belowTemp is still Below.
    if (temperature < belowTemp)
        return TTrayBand::Below;
    return temperature >= redThreshold ? TTrayBand::Above : TTrayBand::Between;
}

const char *TrayBandKeyPrefix(TTrayBand band)
{
    switch (band) {
    case TTrayBand::Below:
        return "Below";
    case TTrayBand::Between:
        return "Betw";
    // Any band other than Below or Between maps to "Above".
    default:
        return "Above";
    }
}

} // namespace kvl
