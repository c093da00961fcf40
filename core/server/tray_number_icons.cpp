/*
 * Decides the state of the three notification-area icons from the fleet summary and drives them
 * through ITrayIconArea. Update first handles both number icons through UpdateAndManageTrayIcons,
 * then builds the status tip and passes it to UpdateStatusIcon. A number icon is redrawn only when
 * its value, its icon setting or, for the temperature, its colour state changed since the last
 * drawing. Manage adds, changes or deletes a number icon from its setting and shown flag, and
 * UpdateStatusIcon then decides the status icon from those flags. The public fields hold what is
 * shown and the last values drawn, and each failed call is logged with a prefix and the area's
 * error code.
 */
#include "core/server/tray_number_icons.h"

#include "core/model/host_data.h"
#include "core/server/poll_schedule.h"
#include "foundation/lang_text.h"
#include "foundation/log.h"

namespace kvl {

namespace {

constexpr int kTextProgram = 200020;
constexpr int kTextMonitoring = 200032;
constexpr int kTextNotMonitoring = 200033;
constexpr int kTextPaused = 200034;
constexpr int kTextTemp = 350;
constexpr int kTextHealth = 115;

// The host's description names it when set, else its host name; a drive without a host gives an
// empty name.
QString HostOf(const TDriveRecord &drive)
{
    if (!drive.Host)
        return QString();
    return drive.Host->Description.isEmpty() ? drive.Host->HostName : drive.Host->Description;
}

// The tip's lines are split by '\r': the program's name, then the value's text, the worst value, "
// : #", the disk number, the model and the host in parentheses.
QString NumberTip(int textId, const QString &worstText, const TDriveRecord &drive)
{
    return LangText(kTextProgram) + QLatin1Char('\r') + LangText(textId) + QLatin1Char(' ') + worstText
        + QStringLiteral(" : #") + QString::number(drive.DiskNumber) + QLatin1Char(' ') + drive.Model
        + QStringLiteral(" (") + HostOf(drive) + QLatin1Char(')');
}

} // namespace

QString SetTrayTip(const QString &text)
{
    if (text.size() <= TrayTipLength)
        return text;
    qsizetype cut = TrayTipLength;
    // When the last kept unit is the first half of a surrogate pair, the cut moves back one so the
    // pair stays whole and the tip holds 123 units.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

TTrayNumberIcons::TTrayNumberIcons(ITrayIconArea &area, QString logFile)
    : m_area(area)
    , m_logFile(std::move(logFile))
{
}

void TTrayNumberIcons::Log(const char *prefix)
{
    WriteLog(QLatin1String(prefix) + QString::number(m_area.LastError()), m_logFile);
}

void TTrayNumberIcons::Update(const TDataModel &model, const TDriveCells &cells, const TServerSettings &settings,
                              const TFleetSummary &summary, TMonitoringState monitoring, const QString &hostsCaption,
                              const QString &onlineCaption)
{
    UpdateAndManageTrayIcons(model, cells, settings, summary);
    const QString tip = LangText(kTextProgram) + QLatin1Char('\r') + hostsCaption + QLatin1Char(' ')
        + summary.HostsText() + QLatin1Char('\r') + onlineCaption + QLatin1Char(' ')
        + QString::number(summary.OnlineHosts) + QLatin1Char('\r')
        + LangText(monitoring == TMonitoringState::Running      ? kTextMonitoring
                       : monitoring == TMonitoringState::Paused ? kTextPaused
                                                                : kTextNotMonitoring);
    UpdateStatusIcon(tip, settings.TrayIconGeneral);
}

void TTrayNumberIcons::UpdateAndManageTrayIcons(const TDataModel &model, const TDriveCells &cells,
                                                const TServerSettings &settings, const TFleetSummary &summary)
{
    // Without a drive at the position the icon is drawn as unknown and the last value is set to
    // -1, so the next known value redraws it.
    const TDriveRecord *hottest = summary.HottestPosition >= 0 ? model.DriveList.At(summary.HottestPosition) : nullptr;
    if (!hottest) {
        ModifyTempIcon(-1, nullptr, cells, settings, QString());
        LastTrayTemp = -1;
    } else {
        const int t = hottest->Temperature;
        // State 1 is below both limits, 2 at or past the yellow one, 3 at or past the red one; a
        // change of state alone redraws the icon at the same temperature.
        int state = 1;
        // The limits are asked in Celsius, so the settings' display-unit defaults too.
        if (cells.Thresholds().YellowTemp(ConvertTempBack(settings.YelTemp, settings.TempUnit), hottest, TempUnitCelsius) <= t)
            state = 2;
        if (cells.Thresholds().RedTemp(ConvertTempBack(settings.RedTemp, settings.TempUnit), hottest, TempUnitCelsius) <= t)
            state = 3;
        if (t != LastTrayTemp || TempIconShown != settings.TrayIconTemp || state != LastTrayTempState) {
            ModifyTempIcon(t, hottest, cells, settings,
                           summary.WorstTempText(settings.TempUnit, settings.TempUnitSuffix()));
            LastTrayTemp = t;
            LastTrayTempState = state;
        }
    }
    const TDriveRecord *lowest =
        summary.LowestHealthPosition >= 0 ? model.DriveList.At(summary.LowestHealthPosition) : nullptr;
    if (!lowest) {
        ModifyHealthIcon(-1, nullptr, cells, settings, QString());
        LastTrayHealth = -1;
    } else if (lowest->Health != LastTrayHealth || HealthIconShown != settings.TrayIconHealth) {
        ModifyHealthIcon(lowest->Health, lowest, cells, settings, summary.WorstHealthText());
        LastTrayHealth = lowest->Health;
    }
}

void TTrayNumberIcons::ModifyTempIcon(int celsius, const TDriveRecord *drive, const TDriveCells &cells,
                                      const TServerSettings &settings, const QString &worstText)
{
    TTrayIconPicture picture;
    picture.Image = 0;
    QString tip;
    if (celsius != -1 && drive) {
        // Here the temperature and its limits are compared in the shown unit, while
        // UpdateAndManageTrayIcons compares in Celsius.
        const int shown = ConvertTemp(celsius, settings.TempUnit);
        picture.Text = QString::number(shown) + QLatin1Char(' ') + settings.TempUnitSuffix();
        picture.Background = quint32(settings.GB);
        picture.TextColor = quint32(settings.GF);
        const int driveShown = ConvertTemp(drive->Temperature, settings.TempUnit);
        // Red is tested first, so a value past both limits takes the red colours; below both it
        // keeps the general colours.
        if (driveShown >= cells.Thresholds().RedTemp(settings.RedTemp, drive, settings.TempUnit)) {
            picture.Background = quint32(settings.RB);
            picture.TextColor = quint32(settings.RF);
        } else if (driveShown >= cells.Thresholds().YellowTemp(settings.YelTemp, drive, settings.TempUnit)) {
            picture.Background = quint32(settings.YB);
            picture.TextColor = quint32(settings.YF);
        }
        tip = NumberTip(kTextTemp, worstText, *drive);
    } else {
        // Unknown: a question mark with the unit in the fixed grey colours, and an empty tip.
        picture.Text = QStringLiteral("? ") + settings.TempUnitSuffix();
        picture.Background = TrayUnknownBackground;
        picture.TextColor = TrayUnknownText;
    }
    Manage(TrayIconTemp, settings.TrayIconTemp, TempIconShown, picture, SetTrayTip(tip), "NotifyIconDelHTemp: ",
           "NotifyIconModHTemp: ", "NotifyIconAddHTemp: ");
}

void TTrayNumberIcons::ModifyHealthIcon(int health, const TDriveRecord *drive, const TDriveCells &cells,
                                        const TServerSettings &settings, const QString &worstText)
{
    TTrayIconPicture picture;
    picture.Image = 1;
    QString tip;
    if (health != -1 && drive) {
        picture.Text = QString::number(health) + QStringLiteral(" %");
        picture.Background = quint32(settings.GB);
        picture.TextColor = quint32(settings.GF);
        // Low health is the bad side: at or below the red limit gives red, else at or below the
        // yellow limit gives yellow.
        if (health <= cells.Thresholds().RedHealth(settings.LOCond, drive)) {
            picture.Background = quint32(settings.RB);
            picture.TextColor = quint32(settings.RF);
        } else if (health <= cells.Thresholds().YellowHealth(settings.HICond, drive)) {
            picture.Background = quint32(settings.YB);
            picture.TextColor = quint32(settings.YF);
        }
        tip = NumberTip(kTextHealth, worstText, *drive);
    } else {
        picture.Text = QStringLiteral("? %");
        picture.Background = TrayUnknownBackground;
        picture.TextColor = TrayUnknownText;
    }
    Manage(TrayIconHealth, settings.TrayIconHealth, HealthIconShown, picture, SetTrayTip(tip),
           "NotifyIconDelLHealth: ", "NotifyIconModLHealth: ", "NotifyIconAddLHealth: ");
}

void TTrayNumberIcons::Manage(int id, bool wanted, bool &shown, const TTrayIconPicture &picture, const QString &tip,
                              const char *del, const char *mod, const char *add)
{
    // An unwanted icon is deleted when shown; the flag goes false even when the delete fails, so
    // the delete is not tried again.
    if (!wanted) {
        if (shown && !m_area.DeleteIcon(id))
            Log(del);
        shown = false;
        return;
    }
    if (shown) {
        if (!m_area.ModifyIcon(id, picture, tip))
            Log(mod);
    } else if (m_area.AddIcon(id, picture, tip)) {
        shown = true;
    } else {
        Log(add);
    }
}

void TTrayNumberIcons::UpdateStatusIcon(const QString &tip, bool trayIconGeneral)
{
    MainTip = SetTrayTip(tip);
    // Never without an icon: the status icon goes only when a number icon stands.
    const bool wanted = trayIconGeneral || !(TempIconShown || HealthIconShown);
    // A failed delete keeps MainIconShown true, so the icon is modified below instead and the
    // delete is tried again at the next update.
    if (!wanted && MainIconShown) {
        if (m_area.DeleteIcon(TrayIconStatus))
            MainIconShown = false;
        else
            Log("NotifyIconDelMain: ");
    }
    if (MainIconShown) {
        if (!m_area.ModifyIcon(TrayIconStatus, TTrayIconPicture(), MainTip))
            Log("NotifyIconMod: ");
    } else if (wanted) {
        if (m_area.AddIcon(TrayIconStatus, TTrayIconPicture(), MainTip))
            MainIconShown = true;
        else
            Log("NotifyIconAddMain: ");
    }
}

// Deletes without looking at the results or logging and clears every shown flag; the status icon
// is deleted whether or not it was shown.
void TTrayNumberIcons::RemoveTrayIcons()
{
    m_area.DeleteIcon(TrayIconStatus);
    MainIconShown = false;
    if (TempIconShown)
        m_area.DeleteIcon(TrayIconTemp);
    if (HealthIconShown)
        m_area.DeleteIcon(TrayIconHealth);
    TempIconShown = false;
    HealthIconShown = false;
}

} // namespace kvl
