/*
 * Drives the main window's summary: the left-panel labels, the four dashboard pictures and the
 * tray icons, all fed from one TFleetSummary. Poll changes and schedule state changes call
 * ScheduleUpdate. That merges them into one UpdateValues, which recomputes m_summary and writes
 * the labels, tray, dashboard lights and tooltips. UpdateValues also stores the positions of the
 * worst drives in m_worstTags. Mouse releases caught by eventFilter on the worst labels and
 * pictures later use those positions to filter the list and select a drive. The flash timer runs
 * only while the dashboard object reports flashing.
 */
#include "console/main_form_summary.h"

#include "console/drive_list_view.h"
#include "console/main_form_filters.h"
#include "core/model/host_data.h"
#include "core/server/server_core.h"
#include "foundation/data_folder.h"
#include "foundation/save_file.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace kvl {

namespace {

// Name of the file that Button2Click writes into the data folder.
constexpr const char *kDebugIndexFile = "!driveindexlist";

// Order matters: index 0 is temperature, 1 health and 2 performance. It matches positions[] in
// UpdateValues, m_worstTags and the argument of LabelWorstClick.
constexpr const char *kWorstLabels[] = {"LabelWorstTemp", "LabelWorstHealth", "LabelWorstPerf"};
// Indexed by dashboard panel. Each picture is created inside the group box of the same index.
constexpr const char *kPictures[DashboardPanelCount] = {"Image_DB_Connection", "Image_DB_Free", "Image_DB_Temp",
                                                        "Image_DB_Health"};
constexpr const char *kGroups[DashboardPanelCount] = {"GroupBox_DB_Connection", "GroupBox_DB_Free",
                                                      "GroupBox_DB_Temp", "GroupBox_DB_Health"};

} // namespace

// The window, core, list and filters are held by reference. The window is also the QObject parent,
// so this object is deleted with it.
TMainFormSummary::TMainFormSummary(QWidget &window, TServerCore &core, TDriveListView &list,
                                   TMainFormFilters &filters, ITrayIconArea &trayArea)
    : QObject(&window)
    , m_window(window)
    , m_core(core)
    , m_list(list)
    , m_filters(filters)
    , m_tray(trayArea, core.IconLogFile)
{
    m_timerDB.setInterval(DashboardFlashMs);
    connect(&m_timerDB, &QTimer::timeout, this, &TMainFormSummary::TimerDBTimer);
    // A timer, not a posted call: the reports of a poll tick are posted together, and a
    // posted call would run in the same stretch as they do; as a timer it waits for the
    // window's other due timers to have their turn first.
    m_updateTimer.setSingleShot(true);
    m_updateTimer.setInterval(0);
    // A direct UpdateValues call in between clears m_updatePending, so the timer then does
    // nothing.
    connect(&m_updateTimer, &QTimer::timeout, this, [this] {
        if (m_updatePending)
            UpdateValues();
    });
    // The status icon's tip tells whether monitoring runs, is paused or stopped.
    connect(&core.Schedule(), &TPollSchedule::StateChanged, this, &TMainFormSummary::ScheduleUpdate);
    BuildControls();
}

QLabel *TMainFormSummary::Label(const char *name) const
{
    return m_window.findChild<QLabel *>(QLatin1String(name));
}

QAction *TMainFormSummary::Action(const char *name) const
{
    return m_window.findChild<QAction *>(QLatin1String(name));
}

void TMainFormSummary::BuildControls()
{
    for (const char *name : kWorstLabels) {
        QLabel *label = Label(name);
        label->setCursor(Qt::PointingHandCursor);
        // The label becomes clickable. eventFilter turns its left-button release into
        // LabelWorstClick.
        label->installEventFilter(this);
    }

    // The dashboard pictures inside their boxes.
    for (int panel = 0; panel < DashboardPanelCount; ++panel) {
        auto *group = m_window.findChild<QGroupBox *>(QLatin1String(kGroups[panel]));
        auto *picture = new QLabel(group);
        picture->setObjectName(QLatin1String(kPictures[panel]));
        picture->setFixedSize(DashboardPictureWidth, DashboardPictureHeight);
        picture->installEventFilter(this);
        // Each group box gets a new vertical layout holding only its fixed-size, centred picture.
        auto *layout = new QVBoxLayout(group);
        layout->addWidget(picture, 0, Qt::AlignCenter);
        m_pictures[size_t(panel)] = picture;
    }
    QAction *show = Action("ShowDashboard1");
    show->setCheckable(true);
    // The menu action starts from the Dashboard setting. The toolbar action only mirrors it.
    show->setChecked(m_core.Settings().Dashboard);
    QAction *button = Action("ToolButtonDashboard");
    button->setCheckable(true);
    connect(show, &QAction::triggered, this, [this] { ShowOrHideDashboard(); });
    // The toolbar action toggles the menu action. ShowOrHideDashboard then copies the menu state
    // back onto the toolbar action, overriding its own toggle.
    connect(button, &QAction::triggered, this, [this, show] {
        show->setChecked(!show->isChecked());
        ShowOrHideDashboard();
    });
    ShowOrHideDashboard();

    // The debug button is added only when the debug page exists, and placed only if that page has
    // a layout.
    if (QWidget *debugPage = m_window.findChild<QWidget *>(QStringLiteral("TabSheetDebug"))) {
        auto *dump = new QPushButton(QStringLiteral("!DriveIndexList"), debugPage);
        dump->setObjectName(QStringLiteral("Button2"));
        if (debugPage->layout())
            debugPage->layout()->addWidget(dump);
        connect(dump, &QPushButton::clicked, this, &TMainFormSummary::Button2Click);
    }
}

void TMainFormSummary::ScheduleUpdate()
{
    // Several calls before the timer fires lead to one UpdateValues.
    if (m_updatePending)
        return;
    m_updatePending = true;
    m_updateTimer.start();
}

void TMainFormSummary::UpdateValues()
{
    m_updatePending = false;
    const TDataModel &model = m_core.Model();
    const TServerSettings &settings = m_core.Settings();
    const TDriveCells &cells = m_core.DriveListDisplay().Cells();
    const auto *archived = m_window.findChild<QCheckBox *>(QStringLiteral("CheckBoxArchived"));
    // A missing checkbox counts as unchecked.
    const bool showArchived = archived && archived->isChecked();
    m_summary.UpdateValues(model, cells, m_core.Schedule().PollList().Count(), showArchived);
    const TFleetSummary &s = m_summary;
    const QString suffix = settings.TempUnitSuffix();

    Label("LabelHosts")->setText(s.HostsText());
    // Summary hints separate lines with '\r', and tooltips need '\n'.
    Label("LabelHosts")->setToolTip(QString(s.HostsHint()).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    Label("LabelOnline")->setText(QString::number(s.OnlineHosts));
    Label("LabelDisks")->setText(QString::number(s.DiskCount));
    Label("LabelFail")->setText(QString::number(s.FailCount));
    Label("LabelPerfect")->setText(QString::number(s.PerfectCount));
    Label("LabelAvgTemp")->setText(s.AvgTempText(settings.TempUnit, suffix));
    Label("LabelAvgHealth")->setText(s.AvgHealthText());
    Label("LabelWorstTemp")->setText(s.WorstTempText(settings.TempUnit, suffix));
    Label("LabelWorstHealth")->setText(s.WorstHealthText());
    Label("LabelWorstPerf")->setText(s.WorstPerfText());
    const int positions[] = {s.HottestPosition, s.LowestHealthPosition, s.LowestPerfPosition};
    QString hints[3];
    for (size_t i = 0; i < 3; ++i) {
        // A negative position means there is no worst drive; LabelWorstClick then selects nothing.
        m_worstTags[i] = positions[i];
        hints[i] = TFleetSummary::WorstHint(model, positions[i]);
        Label(kWorstLabels[i])->setToolTip(QString(hints[i]).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    }

    // The captions are read back from the labels, so the tray and the dashboard hints use the
    // window's current texts.
    const QString hostsCaption = Label("Label10")->text();
    const QString onlineCaption = Label("Label17")->text();
    m_tray.Update(model, cells, settings, s, m_core.Schedule().State(), hostsCaption, onlineCaption);

    // With no drive listed, all four panels return to state 0 with an empty hint.
    if (model.DriveIndexList.isEmpty()) {
        for (int panel = 0; panel < DashboardPanelCount; ++panel)
            UpdateDashboard(panel, 0, QString());
    } else {
        // The connection panel takes its state directly. The other panels map their summary state
        // through LightOf. hints[0] is the temperature hint and hints[1] the health hint.
        UpdateDashboard(DashboardConnection, s.ConnectionState(),
                        hostsCaption + QLatin1Char(' ') + s.HostsText() + QLatin1Char('\r') + onlineCaption
                            + QLatin1Char(' ') + QString::number(s.OnlineHosts));
        UpdateDashboard(DashboardHealth, TFleetSummary::LightOf(s.HealthState),
                        Label("LabelWorstHealthCaption")->text() + QLatin1Char(' ') + s.WorstHealthText()
                            + QLatin1Char('\r') + hints[1]);
        UpdateDashboard(DashboardTemp, TFleetSummary::LightOf(s.TempState),
                        Label("LabelWorstTempCaption")->text() + QLatin1Char(' ')
                            + s.WorstTempText(settings.TempUnit, suffix) + QLatin1Char('\r') + hints[0]);
        UpdateDashboard(DashboardFree, TFleetSummary::LightOf(s.FreeState), s.FreeHint);
    }
    for (int panel = 0; panel < DashboardPanelCount; ++panel)
        m_pictures[size_t(panel)]->setToolTip(
            QString(m_dashboard.Panel(panel).Hint).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    m_list.viewport()->update();
}

void TMainFormSummary::UpdateDashboard(int panel, int state, const QString &hint)
{
    // The timer follows FlashTimerRunning. It is started only when it is inactive, because start()
    // on a running QTimer would restart its interval.
    DrawPicture(panel, m_dashboard.UpdateDashboard(panel, state, hint, m_core.Settings().FlashDashboard));
    if (!m_dashboard.FlashTimerRunning())
        m_timerDB.stop();
    else if (!m_timerDB.isActive())
        m_timerDB.start();
}

void TMainFormSummary::DrawPicture(int panel, int image)
{
    // A negative image means the panel's picture stays as it is.
    if (image >= 0)
        m_pictures[size_t(panel)]->setPixmap(DashboardLightPicture(image));
}

void TMainFormSummary::TimerDBTimer()
{
    const QWidget *dashboard = m_window.findChild<QWidget *>(QStringLiteral("PanelDashboard"));
    // The dashboard object is told whether the dashboard panel is visible; one draw comes back for
    // each panel.
    const TDashboardPanels::TDraws draws = m_dashboard.TimerDBTimer(dashboard && dashboard->isVisible());
    for (int panel = 0; panel < DashboardPanelCount; ++panel)
        DrawPicture(panel, draws[size_t(panel)]);
}

void TMainFormSummary::ShowDashboard1Click()
{
    QAction *show = Action("ShowDashboard1");
    show->setChecked(!show->isChecked());
    ShowOrHideDashboard();
}

void TMainFormSummary::ShowOrHideDashboard()
{
    const bool shown = Action("ShowDashboard1")->isChecked();
    Action("ToolButtonDashboard")->setChecked(shown);
    if (QWidget *dashboard = m_window.findChild<QWidget *>(QStringLiteral("PanelDashboard")))
        dashboard->setVisible(shown);
    // The dashboard and the drive list take turns: showing one hides the other.
    m_list.setVisible(!shown);
}

void TMainFormSummary::Image_DB_TempClick()
{
    const int state = m_dashboard.Panel(DashboardTemp).State;
    // State 2 selects the yellow filter, state 3 the red one, and any other state shows all
    // drives. The hottest drive is then selected.
    m_filters.SetFilterIndex(state == 2 ? FilterTempYellow : state == 3 ? FilterTempRed : FilterDisplayAll);
    LabelWorstClick(0);
}

void TMainFormSummary::Image_DB_HealthClick()
{
    const int state = m_dashboard.Panel(DashboardHealth).State;
    m_filters.SetFilterIndex(state == 2 ? FilterHealthYellow : state == 3 ? FilterHealthRed : FilterDisplayAll);
    LabelWorstClick(1);
}

void TMainFormSummary::LabelWorstClick(int which)
{
    // A click while the dashboard is shown switches to the list first.
    if (Action("ShowDashboard1")->isChecked())
        ShowDashboard1Click();
    // The filter of a dashboard click refreshed the summary, so the tag names the worst
    // drive among the rows now listed.
    const int position = m_worstTags[size_t(which)];
    if (position < 0)
        return;
    m_list.clearSelection();
    // The tag is a position in DriveList. Its row is its index in DriveIndexList. A drive that is
    // not listed leaves the selection cleared.
    const int row = int(m_core.Model().DriveIndexList.indexOf(position));
    if (row < 0)
        return;
    const QModelIndex index = m_list.model()->index(row, 0);
    // Selects the whole row and makes it current in one step.
    m_list.selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_list.scrollTo(index);
    m_list.setFocus();
}

bool TMainFormSummary::eventFilter(QObject *watched, QEvent *event)
{
    // Only left-button releases are handled. Every other event passes through unchanged.
    if (event->type() != QEvent::MouseButtonRelease
        || static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
        return false;
    for (int i = 0; i < 3; ++i)
        if (watched == Label(kWorstLabels[i])) {
            LabelWorstClick(i);
            return true;
        }
    // The connection and free-space pictures only toggle the dashboard.
    if (watched == m_pictures[DashboardConnection] || watched == m_pictures[DashboardFree])
        ShowDashboard1Click();
    else if (watched == m_pictures[DashboardTemp])
        Image_DB_TempClick();
    else if (watched == m_pictures[DashboardHealth])
        Image_DB_HealthClick();
    else
        return false;
    return true;
}

bool TMainFormSummary::Button2Click()
{
    const TDataModel &model = m_core.Model();
    // QSaveFile writes to a temporary file. CommitWhole decides whether it replaces the target, so
    // a failed write leaves the old file.
    QSaveFile file(GetDataFolder() + QLatin1String(kDebugIndexFile));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text;
    for (const int position : model.DriveIndexList) {
        const TDriveRecord *drive = model.DriveList.At(position);
        // Positions with no drive record are skipped.
        if (!drive)
            continue;
        const bool archived = drive->Host && drive->Host->Archived;
        // One line per listed drive, e.g. "12    <model>   <host>  Arch:0" followed by CR LF. An
        // archived host gives -1, and a drive with no host gives an empty name and 0.
        text += (QString::number(position) + QStringLiteral("    ") + drive->Model + QStringLiteral("   ")
                 + (drive->Host ? drive->Host->HostName : QString()) + QStringLiteral("  Arch:")
                 + (archived ? QStringLiteral("-1") : QStringLiteral("0")) + QStringLiteral("\r\n"))
                    .toUtf8();
    }
    file.write(text);
    return CommitWhole(file).IsOk();
}

} // namespace kvl
