/*
 * Loads and saves the settings of the main window and of the statistics window through one
 * exchange template per window, run with either a settings reader or a writer, so each key's name
 * and order are given once for both directions. Load first resets the state to its defaults, so a
 * key missing from the file keeps its default, and then reads. Save writes the same keys. The file
 * forms open the settings file, or update it through a callback that calls Save.
 */
#include "core/server/window_state.h"

#include "core/server/settings_io.h"

namespace kvl {

namespace {

// Every key of section GUI that the window keeps; the position and size only when
// `geometry` is set.
template <typename W, typename Io>
void ExchangeWindowState(W &w, Io &io, bool geometry)
{
    const QString S = SectionGUI;
    if (geometry) {
        io.Int(S, QStringLiteral("X"), w.X);
        io.Int(S, QStringLiteral("Y"), w.Y);
        io.Int(S, QStringLiteral("XL"), w.XL);
        io.Int(S, QStringLiteral("YL"), w.YL);
    }
    io.Bool(S, QStringLiteral("Max"), w.Max);
    io.Int(S, QStringLiteral("LRW"), w.LRW);
    io.Bool(S, QStringLiteral("Left"), w.Left);
    io.Int(S, QStringLiteral("UDH"), w.UDH);
    io.Text(S, QStringLiteral("SearchHistory"), w.SearchHistory);
    // Panel keys are numbered from 1, as in LPanel1.
    for (int i = 0; i < int(w.LPanel.size()); ++i)
        io.Bool(S, QStringLiteral("LPanel%1").arg(i + 1), w.LPanel[i]);
    io.Int(S, QStringLiteral("Filter"), w.Filter);
    io.Int(S, QStringLiteral("SortCol"), w.SortCol);
    io.Int(S, QStringLiteral("SortOrder"), w.SortOrder);
    for (int i = 0; i < int(w.Columns.size()); ++i) {
        // Column keys are numbered from 0, as in MainLVColWidth0; only as many columns as Columns
        // holds are read or written, so Load sizes it first.
        io.Int(S, QStringLiteral("MainLVColWidth%1").arg(i), w.Columns[i].Width);
        io.Int(S, QStringLiteral("MainLVColPos%1").arg(i), w.Columns[i].Pos);
        io.Bool(S, QStringLiteral("MainLVColVisible%1").arg(i), w.Columns[i].Visible);
    }
    io.Int(S, QStringLiteral("ProjectLogSort"), w.ProjectLogSort);
    io.Int(S, QStringLiteral("ProjectLogColumn"), w.ProjectLogColumn);
    io.Text(S, QStringLiteral("LastUserMessageSentToClient"), w.LastUserMessageSentToClient);
}

template <typename W, typename Io>
void ExchangeStatsWindowState(W &w, Io &io)
{
    const QString S = SectionWindows;
    io.Int(S, QStringLiteral("StatsLeftPos"), w.StatsLeftPos);
    io.Int(S, QStringLiteral("StatsTopPos"), w.StatsTopPos);
    io.Int(S, QStringLiteral("StatsWidth"), w.StatsWidth);
    io.Int(S, QStringLiteral("StatsHeight"), w.StatsHeight);
    io.Bool(S, QStringLiteral("StatsViewMarks"), w.StatsViewMarks);
    io.Date(S, QStringLiteral("StatsViewOptDate1"), w.StatsViewOptDate1);
    io.Date(S, QStringLiteral("StatsViewOptDate2"), w.StatsViewOptDate2);
    io.Int(S, QStringLiteral("StatsViewOptMostRecent"), w.StatsViewOptMostRecent);
    io.Int(S, QStringLiteral("StatsViewOpt"), w.StatsViewOpt);
}

} // namespace

void TWindowState::Load(const IniFile &ini, int columnCount)
{
    *this = TWindowState();
    // A negative count gives no columns; the first DefaultVisibleColumns columns are visible
    // unless the file says otherwise.
    Columns.resize(std::max(columnCount, 0));
    for (int i = 0; i < int(Columns.size()); ++i)
        Columns[i].Visible = i < DefaultVisibleColumns;
    // Unlike the statistics window's reader, this one is handed Unreadable.
    settings_io::TReader reader(ini, &Unreadable);
    ExchangeWindowState(*this, reader, true);
    // A sort column outside 0..columnCount-1, such as 12 with 10 columns, falls back to 0.
    if (SortCol < 0 || SortCol >= columnCount)
        SortCol = 0;
}

void TWindowState::Save(IniFile &ini) const
{
    settings_io::TWriter writer(ini);
    // A maximized window's position and size are not written, so the values already in the ini for
    // those keys stay as they were.
    ExchangeWindowState(*this, writer, !Max);
}

TWindowState TWindowState::LoadFromFile(int columnCount, const QString &path)
{
    TWindowState state;
    state.Load(OpenSettingsFile(path), columnCount);
    return state;
}

Status TWindowState::SaveToFile(const QString &path) const
{
    return UpdateSettingsFile(path, [this](IniFile &ini) { Save(ini); });
}

void TStatsWindowState::Load(const IniFile &ini, const QDateTime &now)
{
    *this = TStatsWindowState();
    // Defaults before reading: from seven days back up to today, replaced by any dates the file
    // holds.
    StatsViewOptDate1 = now.date().addDays(-7);
    StatsViewOptDate2 = now.date();
    settings_io::TReader reader(ini);
    ExchangeStatsWindowState(*this, reader);
}

void TStatsWindowState::Save(IniFile &ini) const
{
    settings_io::TWriter writer(ini);
    ExchangeStatsWindowState(*this, writer);
}

TStatsWindowState TStatsWindowState::LoadFromFile(const QDateTime &now, const QString &path)
{
    TStatsWindowState state;
    state.Load(OpenSettingsFile(path), now);
    return state;
}

Status TStatsWindowState::SaveToFile(const QString &path) const
{
    return UpdateSettingsFile(path, [this](IniFile &ini) { Save(ini); });
}

} // namespace kvl
