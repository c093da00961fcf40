#pragma once
// The program's three notification-area icons after every summary: the status icon, and
// the hottest temperature and the lowest health drawn as numbers into two more icons.
// The decisions (what to draw, when to redraw, add, change or remove an icon, what to
// log) live here; the window draws the pictures and talks to the notification area
// through ITrayIconArea, which tests replace.
#include "core/model/fleet_summary.h"
#include "core/server/settings.h"

#include <QString>
#include <array>

namespace kvl {

enum class TMonitoringState;

enum TTrayIconId { TrayIconStatus = 1, TrayIconTemp = 2, TrayIconHealth = 3 };

// The longest tip the notification area keeps.
inline constexpr int TrayTipLength = 124;
// The tip cut to its first TrayTipLength characters; a character is never split.
QString SetTrayTip(const QString &text);

// What a number icon shows; the status icon shows the program's picture (Image -1).
struct TTrayIconPicture {
    int Image = -1; // 0 temperature, 1 health
    QString Text;   // the number, a blank and the unit
    quint32 Background = 0; // 0x00BBGGRR
    quint32 TextColor = 0;
    bool operator==(const TTrayIconPicture &) const = default;
};

inline constexpr quint32 TrayUnknownBackground = 0xD0D0D0;
inline constexpr quint32 TrayUnknownText = 0x333333;

class ITrayIconArea {
public:
    virtual ~ITrayIconArea() = default;
    // Each call gives false on failure, with the system's error code in LastError.
    virtual bool AddIcon(int id, const TTrayIconPicture &picture, const QString &tip) = 0;
    virtual bool ModifyIcon(int id, const TTrayIconPicture &picture, const QString &tip) = 0;
    virtual bool DeleteIcon(int id) = 0;
    virtual int LastError() const = 0;
};

class TTrayNumberIcons {
public:
    // Failed calls are logged into logFile.
    TTrayNumberIcons(ITrayIconArea &area, QString logFile);

    // The steps of the summary that concern the icons: both number icons, then the
    // status icon with its tip, which ends with the state of monitoring.
    void Update(const TDataModel &model, const TDriveCells &cells, const TServerSettings &settings,
                const TFleetSummary &summary, TMonitoringState monitoring, const QString &hostsCaption,
                const QString &onlineCaption);
    void UpdateAndManageTrayIcons(const TDataModel &model, const TDriveCells &cells, const TServerSettings &settings,
                                  const TFleetSummary &summary);
    void ModifyTempIcon(int celsius, const TDriveRecord *drive, const TDriveCells &cells,
                        const TServerSettings &settings, const QString &worstText);
    void ModifyHealthIcon(int health, const TDriveRecord *drive, const TDriveCells &cells,
                          const TServerSettings &settings, const QString &worstText);
    void UpdateStatusIcon(const QString &tip, bool trayIconGeneral);
    void RemoveTrayIcons();

    bool MainIconShown = false;
    bool TempIconShown = false;
    bool HealthIconShown = false;
    int LastTrayTemp = -1;
    int LastTrayTempState = 1;
    int LastTrayHealth = -1;
    QString MainTip;

private:
    void Manage(int id, bool wanted, bool &shown, const TTrayIconPicture &picture, const QString &tip,
                const char *del, const char *mod, const char *add);
    void Log(const char *prefix);

    ITrayIconArea &m_area;
    QString m_logFile;
};

} // namespace kvl
