#pragma once
// Window state kept in the settings file between runs: the main window (section GUI) and
// the statistics window (section Windows). Plain values; the windows apply them.
#include "core/server/settings.h"

#include <QDate>
#include <QDateTime>
#include <array>
#include <vector>

namespace kvl {

struct TColumnState {
    static constexpr int Unset = -100; // width and position apply only above this

    int Width = Unset;
    int Pos = Unset;
    bool Visible = true;
};

class TWindowState {
public:
    static constexpr int UnsetGeometry = -1000; // each of X, Y, XL, YL applies only above this
    static constexpr int DefaultVisibleColumns = 12;

    int X = UnsetGeometry;  // left
    int Y = UnsetGeometry;  // top
    int XL = UnsetGeometry; // width
    int YL = UnsetGeometry; // height
    bool Max = false;
    int LRW = 130;   // width of the left panel
    bool Left = true; // the left panel is shown
    int UDH = 400;   // height of the drive list panel
    QString SearchHistory; // the search box's items, comma-separated
    std::array<bool, 4> LPanel{true, true, true, true}; // LPanel1 to LPanel4 expanded
    int Filter = 0;
    int SortCol = 0;
    int SortOrder = 1; // 1 ascending, -1 descending
    std::vector<TColumnState> Columns; // drive list column i
    int ProjectLogSort = 1;
    int ProjectLogColumn = 1;
    QString LastUserMessageSentToClient;
    // Not kept in the file: the values of the last Load that could not be read, as
    // TServerSettings::Unreadable.
    QStringList Unreadable;

    // Reads section GUI for a drive list of columnCount columns; a sort column outside
    // them becomes 0.
    void Load(const IniFile &ini, int columnCount);
    // Writes section GUI. While maximised the position and size are left as stored, so
    // that the size from before maximising comes back.
    void Save(IniFile &ini) const;

    static TWindowState LoadFromFile(int columnCount, const QString &path = SettingsFilePath());
    Status SaveToFile(const QString &path = SettingsFilePath()) const;
};

class TStatsWindowState {
public:
    static constexpr int UnsetGeometry = -9999; // applies only above this
    enum TViewOpt { ViewMostRecent = 0, ViewBetweenDates = 1 }; // any other value: the whole history

    int StatsLeftPos = UnsetGeometry;
    int StatsTopPos = UnsetGeometry;
    int StatsWidth = UnsetGeometry;
    int StatsHeight = UnsetGeometry;
    bool StatsViewMarks = true;
    QDate StatsViewOptDate1; // default: seven days before now
    QDate StatsViewOptDate2; // default: now
    int StatsViewOptMostRecent = 2;
    int StatsViewOpt = ViewMostRecent;

    void Load(const IniFile &ini, const QDateTime &now);
    void Save(IniFile &ini) const;

    static TStatsWindowState LoadFromFile(const QDateTime &now, const QString &path = SettingsFilePath());
    Status SaveToFile(const QString &path = SettingsFilePath()) const;
};

} // namespace kvl
