#pragma once
// The rules of the alert and tray-icon pages that need no widget: the rows of the alert
// matrix and the keys behind its boxes, which box a click lands on, the limits the four
// coupled threshold fields put on each other, their captions, and the colour band of a
// temperature.
#include <QString>
#include <array>

namespace kvl {

// The four action columns of the matrix, in display order.
enum TAlertAction { ActionSound, ActionMessage, ActionPanic, ActionShutdown, AlertActionCount };

inline constexpr int AlertMatrixRowCount = 9;
inline constexpr int AlertMatrixImageWidth = 16;

// Rows whose caption carries a threshold value.
enum TAlertMatrixRowIndex {
    MatrixRowYellowHealth = 2,
    MatrixRowRedHealth = 3,
    MatrixRowYellowTemp = 5,
    MatrixRowRedTemp = 6,
};

struct TAlertKey {
    const char *Section = nullptr;
    const char *Key = nullptr;
};

struct TAlertMatrixRow {
    int CaptionId = 0;         // numbered text of a fixed caption; 0 for a threshold row
    bool Heading = false;      // a group heading: no boxes
    bool Indented = false;
    std::array<TAlertKey, AlertActionCount> Keys{};  // the "Yes"/"No" key of each box
};

const std::array<TAlertMatrixRow, AlertMatrixRowCount> &AlertMatrixRows();

// Where the matrix is on screen: the tops of its first two rows and each action column's
// left edge and width, in the same co-ordinates as the click.
struct TAlertMatrixGeometry {
    int FirstRowTop = 0;
    int SecondRowTop = 0;
    std::array<int, AlertActionCount> ColumnLeft{};
    std::array<int, AlertActionCount> ColumnWidth{};
};

struct TAlertMatrixHit {
    int Row = -1;
    int Action = -1;
    bool IsHit() const { return Row >= 0 && Action >= 0; }
};

// The box under a click: only the 16-pixel picture, centred in its column, of a row with
// boxes counts. Between columns, on a heading and outside the rows there is none.
TAlertMatrixHit AlertMatrixHitTest(const TAlertMatrixGeometry &geometry, int x, int y);

// --- tray-icon page ---
inline constexpr int MaxTrayTemperature = 199;
inline constexpr int MaxTrayHealth = 100;

struct TCoupledSpinRange {
    int Minimum = 0;
    int Maximum = 0;
};

// Each threshold stays on its side of its partner: the lower one at most the upper one
// minus 1, the upper one at least the lower one plus 1.
struct TTrayLimits {
    TCoupledSpinRange BelowTemp;     // TrayIcon BelowTemp
    TCoupledSpinRange RedThreshold;  // KVL RedThreshold
    TCoupledSpinRange AboveCond;     // TrayIcon AboveCond (excellent above)
    TCoupledSpinRange CondThreshold; // Email CondThreshold (bad below)
};
TTrayLimits TrayLimits(int belowTemp, int redThreshold, int aboveCond, int condThreshold);

// "Between \1 and \2" with both values and their unit filled in.
QString BetweenCaption(const QString &pattern, int low, int high, const QString &unit);
// A word, a blank, the value and its unit: "Below 40 %", "Above 50 °C".
QString ThresholdCaption(const QString &word, int value, const QString &unit);

enum class TTrayBand { Below, Between, Above };
// Below the lower threshold; at or above the red one; else between.
TTrayBand TrayBandOf(int temperature, int belowTemp, int redThreshold);
// The band's name in the TrayIcon keys ("Below", "Betw", "Above").
const char *TrayBandKeyPrefix(TTrayBand band);

} // namespace kvl
