/*
 * The main window of the monitoring server: it builds the menus, tool bar, drive list, log pages
 * and status bar, and wires them to the TServerCore it owns, which holds the model, schedule,
 * settings, mail and alerts. Widgets are created with empty texts and object names. Captions
 * arrive later through ApplyCaption, which finds each one by that name. The calls run in a fixed
 * order: the constructor builds and connects, the core's start-up steps call InitGUI and
 * PrepareTrayIcon, FormCreate adds the packet commands, filters and summary once the core is
 * created, and InitServer applies the language and starts the server. CloseApplication saves the
 * window state and shuts the core down. The destructor removes the views that read core data
 * before the core goes.
 */
#include "console/main_form.h"

#include "console/alert_sound_player.h"
#include "console/configuration_apply.h"
#include "console/drive_list_export.h"
#include "console/drive_list_view.h"
#include "console/drive_menu_rules.h"
#include "console/form_configuration.h"
#include "console/form_alarm_display.h"
#include "console/form_host_filter_guid.h"
#include "console/form_hosts.h"
#include "console/form_project_log.h"
#include "console/form_unsent_messages.h"
#include "console/form_host_companions.h"
#include "console/global_log_model.h"
#include "console/host_log_model.h"
#include "console/main_form_filters.h"
#include "console/main_form_summary.h"
#include "console/main_form_status_line.h"
#include "console/main_form_texts.h"
#include "console/menu_mnemonics.h"
#include "console/tray_icon_pictures.h"
#include "console/packet_commands.h"
#include "console/packet_prompt_boxes.h"
#include "console/small_dialogs.h"
#include "core/alerts/events.h"
#include "core/alerts/mail_queue.h"
#include "core/jobs/platform_deployer.h"
#include "core/jobs/update_packet.h"
#include "core/model/containers.h"
#include "core/model/host_ini.h"
#include "core/model/host_keys.h"
#include "core/model/host_label.h"
#include "core/server/poll_list_edit.h"
#include "core/server/poll_schedule.h"
#include "core/server/push_server.h"
#include "core/server/pushed_host_filter.h"
#include "foundation/customization.h"
#include "foundation/fields.h"
#include "foundation/log.h"
#include "foundation/switches.h"
#include "foundation/widgets/context_help.h"
#include "foundation/widgets/form_tools.h"
#include "foundation/widgets/shrink_panel.h"
#include "foundation/widgets/tray_balloon.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QShortcut>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSessionManager>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace kvl {

namespace {

// Text number handed to LangText for the About box's window title.
constexpr int kTextAbout = 98;
// Results of the first-run dialog.
constexpr int kIntroHostList = 6;
constexpr int kIntroConfiguration = 7;
// The next host's name asks for no more room than this many average characters.
constexpr int kNextHostChars = 32;

// The window's own icon, drawn so that no picture file is needed.
QIcon ServerIcon()
{
    // A 32 by 32 transparent square holding a blue disc with a white centre, so the icon shows on
    // any tray or title bar background.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x7A, 0x96, 0xDF));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(2, 2, 28, 28);
    painter.setBrush(Qt::white);
    painter.drawEllipse(11, 11, 10, 10);
    return QIcon(pixmap);
}

// Sets the object name and hands the same pointer back, so a widget can be created, named and used
// in one expression. These names are what findChild, ApplyCaption and the caption tables look
// objects up by.
template <typename T>
T *Named(T *object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

// The media player comes up with the first alert sound: creating it loads the system's
// media back end, which a window that never sounds an alert should not depend on.
class TLazySoundPlayer : public IAlertSoundPlayer {
public:
    Status PlayFile(const QString &path, TSoundInfoHandler onInfo) override
    {
        return Player().PlayFile(path, std::move(onInfo));
    }
    void PlayTones(int frequencyHz, int toneMs, int pauseMs, int count) override
    {
        Player().PlayTones(frequencyHz, toneMs, pauseMs, count);
    }

private:
    // Created on the first call and kept until this object is destroyed, so every later sound
    // reuses the same player.
    TAlertSoundPlayer &Player()
    {
        if (!m_player)
            m_player = std::make_unique<TAlertSoundPlayer>();
        return *m_player;
    }
    std::unique_ptr<TAlertSoundPlayer> m_player;
};

// A tool button's picture: the style's own, a letter in its corner telling apart two
// commands of one kind.
QIcon ToolButtonIcon(QStyle::StandardPixmap base, const QString &badge = QString())
{
    // An empty badge returns the style's icon unchanged. Otherwise the letter is drawn in white on
    // a dark blue 12 by 12 square that covers the lower right quarter (12 to 24 on both axes) of a
    // 24 by 24 copy. For example, "S" and "E" tell the short and extended self-test buttons apart
    // while both use the drive picture.
    const QIcon icon = QApplication::style()->standardIcon(base);
    if (badge.isEmpty())
        return icon;
    QPixmap pixmap = icon.pixmap(24, 24);
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    const QRect corner(12, 12, 12, 12);
    painter.fillRect(corner, QColor(0x00, 0x00, 0x80));
    painter.setPen(Qt::white);
    painter.drawText(corner, Qt::AlignCenter, badge);
    return QIcon(pixmap);
}

} // namespace

// Takes the options by value and returns them with the player set, so the core can be built with
// the player in the member initialiser list. This relies on m_soundPlayer being declared ahead of
// m_core, because members are initialised in declaration order.
TServerCoreOptions TFormKVLS::WithSoundPlayer(TServerCoreOptions options, IAlertSoundPlayer *player)
{
    options.SoundPlayer = player;
    return options;
}

TFormKVLS::TFormKVLS(TServerCoreOptions options, QWidget *parent)
    : QMainWindow(parent), m_soundPlayer(std::make_unique<TLazySoundPlayer>()),
      m_core(WithSoundPlayer(std::move(options), m_soundPlayer.get()))
{
    setObjectName(QStringLiteral("FormKVLS"));
    // Read before BuildFrame, because BuildPages decides from it whether the debug page becomes a
    // tab.
    m_debug = HasSwitch(SwitchDebug, m_core.Arguments());
    setWindowIcon(ServerIcon());
    // The order matters: BuildFrame creates the named actions and widgets that the following calls
    // look up or connect to.
    BuildFrame();
    CreateAlertWindows();
    CreateDriveListExport();
    ConnectCommands();
    // Connected before start-up, whose load names the reports it could not read here.
    connect(&m_core, &TServerCore::ActivityLog, this, &TFormKVLS::DispLog);

    // Single shot: each IntroRequested restarts the wait, so several requests inside IntroDelayMs
    // lead to one intro dialog.
    m_introTimer.setSingleShot(true);
    m_introTimer.setInterval(IntroDelayMs);
    connect(&m_introTimer, &QTimer::timeout, this, &TFormKVLS::ShowIntro);
    connect(&m_core, &TServerCore::IntroRequested, &m_introTimer, qOverload<>(&QTimer::start));
    connect(&m_core, &TServerCore::ShowRequested, this, &TFormKVLS::ShowMainForm);
    // The flag tells closeEvent that the program asked for the close, so the window is not just
    // hidden to the tray. It is reset afterwards so that later close-box clicks are judged
    // normally again.
    connect(&m_core, &TServerCore::CloseRequested, this, [this] {
        m_closingFromProgram = true;
        close();
        m_closingFromProgram = false;
    });
    // Balloon messages from the core come back to ShowBalloon, which picks between the tray and
    // the status line.
    m_core.SetBalloonNotifier(this);
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance()))
        InstallContextHelpKey(application, m_core.ProgramFolder());
    ConnectSchedule();
    // The end of the desktop session closes without the exit question.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) {
        // Set before the Terminate command so the core treats it as a session end, not a user
        // exit.
        m_core.TerminateRequested = true;
        m_core.HandleInstanceCommand(TInstanceCommand::Terminate);
    });
    // The lambda captures this, so the destructor clears it before anything else.
    m_core.OnStartupStep = [this](TStartupStep step) {
        // Each step is announced before it runs: the window state is there once the next
        // step (the settings) is announced.
        if (step == TStartupStep::Settings)
            InitGUI();
        else if (step == TStartupStep::TrayIcons)
            PrepareTrayIcon();
    };
}

TFormKVLS::~TFormKVLS()
{
    // Cleared first so that no start-up step can call back into a window that is being destroyed.
    m_core.OnStartupStep = nullptr;
    // The list reads the core's drive list, which goes before the window's children do.
    delete m_driveList;
    m_driveList = nullptr;
    // So do the log pages, which read the core's logs and host records.
    disconnect(&m_core, nullptr, this, nullptr);
    delete m_pages;
    m_pages = nullptr;
    // These widgets and models were children of m_pages and are gone with it. The pointers are
    // cleared so nothing touches them afterwards.
    m_globalLogList = nullptr;
    m_globalLogModel = nullptr;
    m_hostLogList = nullptr;
    m_hostLogModel = nullptr;
    m_memo = nullptr;
    m_activityLog = nullptr;
    // The alarm window is a member without a parent. It is taken out of the core's channels before
    // the member is destroyed, so no alert reaches a deleted popup.
    m_core.Channels().SetPopup(nullptr);
}

void TFormKVLS::CreateDriveListExport()
{
    m_exportDialogs = std::make_unique<TWidgetExportDialogs>(this);
    TDriveListExport::TSources sources;
    // The sources are called at export time, not now, so they always read the current list and
    // selection. The mode chooses between selected and all rows.
    sources.Rows = [this](int mode) { return ExportRowsOf(*m_driveList, mode); };
    sources.Lines = [this](const QList<PDriveRecord> &rows) { return ExportLinesOf(*m_driveList, rows); };
    sources.Collect = [this](TStatusReportData &data, const QList<PDriveRecord> &rows, int mode) {
        // FilterArchived is a bit set: the report states whether archived drives were shown, along
        // with the poll list size.
        const bool showArchived = m_core.DriveListFilter().Values().FilterArchived & FilterShowArchived;
        return data.CollectReportData(m_core.Model(), m_core.DriveListDisplay().Cells(), rows, mode,
                                      {m_core.Schedule().PollList().Count(), showArchived});
    };
    m_export = std::make_unique<TDriveListExport>(*m_exportDialogs, std::move(sources));
}

void TFormKVLS::ExportData(const QString &kind, int mode)
{
    m_export->ExportData(kind, mode);
}

void TFormKVLS::CreateAlertWindows()
{
    // No parent widget: the unique_ptr owns the alarm window, which is registered as the core's
    // popup channel. The other two windows are children of the main window.
    m_formAlarmDisplay = std::make_unique<TFormAlarmDisplay>(m_core.Sound(), m_core.Clock());
    m_core.Channels().SetPopup(m_formAlarmDisplay.get());
    m_formUnsentMessages = new TFormUnsentMessages(m_core.Mail(), m_core.Settings(), this);
    m_formWait = new TFormWait(this);
    ConnectAlertButtons();
}

void TFormKVLS::ToolButtonUnsentMessagesClick()
{
    // The mail queue decides whether there is anything to show. When it returns false, the window
    // stays closed.
    if (!m_core.Mail().ToolButtonUnsentMessagesClick())
        return;
    m_formUnsentMessages->show();
    m_formUnsentMessages->raise();
    m_formUnsentMessages->activateWindow();
}

void TFormKVLS::ViewProjectLog(const QString &hostFolder, const QString &title)
{
    ShowHostProjectLog(this, m_core.WindowState(), m_core.Settings().AgentCodePageName(), hostFolder, title);
}

QAction *TFormKVLS::AddAction(QMenu *menu, const char *name)
{
    // Created without text. The name is what Init's caption tables use to give it its text later.
    return Named(menu->addAction(QString()), name);
}

QMenu *TFormKVLS::AddMenu(const char *name)
{
    QMenu *menu = Named(menuBar()->addMenu(QString()), name);
    return menu;
}

void TFormKVLS::BuildFrame()
{
    BuildMenus();
    BuildToolBar();
    BuildPages();
    resize(1000, 700);
}

void TFormKVLS::BuildMenus()
{
    QMenu *file = AddMenu("File1");
    connect(AddAction(file, "ConfigureHosts1"), &QAction::triggered, this, &TFormKVLS::ConfigureHosts);
    connect(AddAction(file, "PushedHostsFilters1"), &QAction::triggered, this, &TFormKVLS::PushedHostsFilters1Click);
    file->addSeparator();
    connect(AddAction(file, "Exit1"), &QAction::triggered, this, &TFormKVLS::CloseApplication);

    QMenu *edit = AddMenu("Editr1");
    // These items get names only here; what they do is connected elsewhere.
    for (const char *name : {"SelectAll1", "Copyitem1", "Copyalllist1"})
        AddAction(edit, name);

    QMenu *reports = AddMenu("Reports1");
    struct TReportItem {
        const char *Kind;
        int Mode;
    };
    // In the order of ReportMenuCaptions.
    static constexpr TReportItem reportItems[] = {{kExportXLS, ExportSelectedRows}, {kExportXLS, ExportAllRows},
                                                  {kExportCSV, ExportSelectedRows}, {kExportCSV, ExportAllRows},
                                                  {kExportPDF, ExportSelectedRows}, {kExportPDF, ExportAllRows}};
    const std::vector<TMainFormCaption> reportCaptions = ReportMenuCaptions();
    for (size_t i = 0; i < reportCaptions.size(); ++i) {
        const TReportItem item = reportItems[i];
        connect(AddAction(reports, reportCaptions[i].Name), &QAction::triggered, this,
                [this, item] { ExportData(QLatin1String(item.Kind), item.Mode); });
    }

    QMenu *view = AddMenu("View1");
    for (const char *name : {"CommonTasksPanel1", "ShowDashboard1"})
        AddAction(view, name);
    view->addSeparator();
    for (const char *name : kFilterItems)
        AddAction(view, name);
    view->addSeparator();
    for (const char *name : {"Online1", "Alsoarchived1"})
        AddAction(view, name);

    QMenu *settings = AddMenu("Settings1");
    connect(AddAction(settings, "Configuration1"), &QAction::triggered, this, &TFormKVLS::Configuration1Click);

    QMenu *monitor = AddMenu("Monitor1");
    // Keys of their own, shown beside the commands.
    QAction *start = AddAction(monitor, "Start1");
    start->setShortcut(QKeySequence(Qt::Key_F5));
    connect(start, &QAction::triggered, this, &TFormKVLS::StartClicked);
    QAction *pause = AddAction(monitor, "Pause1");
    pause->setShortcut(QKeySequence(Qt::Key_F6));
    connect(pause, &QAction::triggered, this, &TFormKVLS::PauseClicked);
    QAction *stop = AddAction(monitor, "Stop1");
    stop->setShortcut(QKeySequence(Qt::Key_F7));
    connect(stop, &QAction::triggered, this, &TFormKVLS::StopClicked);
    monitor->addSeparator();
    for (const char *name : {"Deletegloballog1", "Deletehostlog1", "Deletealllogs1"})
        AddAction(monitor, name);

    // Left empty here; RefillManagementMenu copies the drive list menu into it once the captions
    // are set.
    m_management = AddMenu("Management1");

    // F10 opens the menu bar at its first menu, from where the arrow keys go on.
    auto *menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [this] {
        if (!menuBar()->actions().isEmpty())
            menuBar()->setActiveAction(menuBar()->actions().first());
    });

    QMenu *help = AddMenu("Help1");
    connect(AddAction(help, "Help2"), &QAction::triggered, this, &TFormKVLS::ShowHelpFile);
    connect(AddAction(help, "About1"), &QAction::triggered, this, &TFormKVLS::About1Click);

    m_popupMenu1 = Named(new QMenu(this), "PopupMenu1");
    // Null names in kDriveMenuNames stand for separators.
    for (const char *name : kDriveMenuNames) {
        if (name)
            AddAction(m_popupMenu1, name);
        else
            m_popupMenu1->addSeparator();
    }

    // The tray icons' context menu. Open1 must stay its first action, because ShowIntro and
    // IntroFinished reach it as actions().value(0).
    m_popupMenu2 = Named(new QMenu(this), "PopupMenu2");
    connect(AddAction(m_popupMenu2, "Open1"), &QAction::triggered, this, &TFormKVLS::ShowMainForm);
    connect(AddAction(m_popupMenu2, "Start2"), &QAction::triggered, this, &TFormKVLS::StartClicked);
    connect(AddAction(m_popupMenu2, "Pause2"), &QAction::triggered, this, &TFormKVLS::PauseClicked);
    connect(AddAction(m_popupMenu2, "Stop2"), &QAction::triggered, this, &TFormKVLS::StopClicked);
    connect(AddAction(m_popupMenu2, "Configurehosts2"), &QAction::triggered, this, &TFormKVLS::ConfigureHosts);
    connect(AddAction(m_popupMenu2, "Configuration2"), &QAction::triggered, this, &TFormKVLS::Configuration1Click);
    connect(AddAction(m_popupMenu2, "Exit2"), &QAction::triggered, this, [this] {
        // Like the core's close request, the tray Exit closes for real instead of hiding to the
        // tray.
        m_closingFromProgram = true;
        close();
        m_closingFromProgram = false;
    });
}

void TFormKVLS::PushedHostsFilters1Click()
{
    TFormHostFilterGUID dialog(this);
    dialog.DisplayLangItems(m_core.Settings());
    dialog.LoadGUIDList(m_core.Model().HostList, m_core.Settings().GUIDs);
    // The hook lets the dialog run without exec. A result of 1 (QDialog::Accepted) means the user
    // confirmed; anything else leaves the settings alone.
    const int result = RunPushedHostFilterDialog ? RunPushedHostFilterDialog(dialog) : dialog.exec();
    if (result != 1)
        return;
    const TPushedHostFilterOutcome outcome = ApplyPushedHostFilter(m_core.Model(), m_core.Settings(), dialog.Choice());
    // Published even when saving failed, so pushing hosts see the filter that is in effect in
    // memory.
    m_core.Push().PublishFilters();
    if (!outcome.Saved)
        WriteLog(QStringLiteral("Settings not saved: ") + outcome.Saved.Error());
    // Hosts may have gone and archive flags changed: the list shows the records as they are.
    m_core.DriveListDisplay().Refresh();
    if (outcome.ArchivedChanged && RefreshFiltersAndSummary)
        RefreshFiltersAndSummary();
}

void TFormKVLS::BuildToolBar()
{
    QToolBar *bar = Named(addToolBar(QString()), "ToolBar1");
    bar->setMovable(false);
    // Pictures with their hints, as tool buttons are: captions would push the filter box
    // behind the overflow arrow at the default window size.
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Each button gets a name and no icon text, so only the picture and its hint show.
    const auto button = [bar](const char *name) {
        QAction *action = Named(bar->addAction(QString()), name);
        action->setIconText(QString());
        return action;
    };
    struct TPicture {
        const char *Name;
        QStyle::StandardPixmap Base;
        const char *Badge;
    };
    static constexpr TPicture pictures[] = {
        {"ToolButtonHostConfigure", QStyle::SP_ComputerIcon, ""},
        {"ToolButton1", QStyle::SP_FileDialogContentsView, ""},
        {"ToolButtonDashboard", QStyle::SP_DesktopIcon, ""},
        {"ToolButtonStart", QStyle::SP_MediaPlay, ""},
        {"ToolButtonPause", QStyle::SP_MediaPause, ""},
        {"ToolButtonStop", QStyle::SP_MediaStop, ""},
        {"ToolButtonDetails", QStyle::SP_FileDialogInfoView, ""},
        {"ToolButtonShortSelfTest", QStyle::SP_DriveHDIcon, "S"},
        {"ToolButtonExtendedSelfTest", QStyle::SP_DriveHDIcon, "E"},
        {"ToolButtonUpdateHostInfo", QStyle::SP_BrowserReload, ""},
    };
    // A linear search by object name. Buttons without a table entry, such as ToolButtonAckSound
    // and ToolButtonUnsentMessages, get no picture here. An empty badge gives the plain style
    // picture.
    const auto picture = [](QAction *action) {
        for (const TPicture &p : pictures)
            if (action->objectName() == QLatin1String(p.Name))
                action->setIcon(ToolButtonIcon(p.Base, QString::fromLatin1(p.Badge)));
        return action;
    };
    connect(picture(button("ToolButtonHostConfigure")), &QAction::triggered, this, &TFormKVLS::ConfigureHosts);
    connect(picture(button("ToolButton1")), &QAction::triggered, this, &TFormKVLS::Configuration1Click);
    picture(button("ToolButtonDashboard"));
    bar->addSeparator();
    connect(picture(button("ToolButtonStart")), &QAction::triggered, this, &TFormKVLS::StartClicked);
    connect(picture(button("ToolButtonPause")), &QAction::triggered, this, &TFormKVLS::PauseClicked);
    connect(picture(button("ToolButtonStop")), &QAction::triggered, this, &TFormKVLS::StopClicked);
    bar->addSeparator();
    for (const char *name : {"ToolButtonDetails", "ToolButtonShortSelfTest", "ToolButtonExtendedSelfTest",
                             "ToolButtonUpdateHostInfo", "ToolButtonAckSound", "ToolButtonUnsentMessages"})
        picture(button(name));
    bar->addSeparator();
    bar->addWidget(Named(new QComboBox(bar), "ComboBoxFilter"));
}

void TFormKVLS::BuildPages()
{
    // Both the drive menu's Properties item and the Details tool button open the properties. They
    // must already exist, which BuildFrame's order of BuildMenus and BuildToolBar before
    // BuildPages ensures.
    for (const char *name : {"Properties1", "ToolButtonDetails"})
        connect(findChild<QAction *>(QLatin1String(name)), &QAction::triggered, this, &TFormKVLS::Properties1Click);
    auto *split = Named(new QSplitter(Qt::Horizontal, this), "SplitterMain");
    BuildLeftPanel(split);

    auto *right = Named(new QSplitter(Qt::Vertical, split), "SplitterRight");
    // Records the height the user dragged the drive list to, so it can be kept when the window or
    // status bar changes.
    connect(right, &QSplitter::splitterMoved, this, [this, right] { m_chosenListHeight = right->sizes().value(0); });
    auto *upper = new QWidget(right);
    auto *upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    auto *dashboard = Named(new QWidget(upper), "PanelDashboard");
    auto *dashboardLayout = new QHBoxLayout(dashboard);
    for (const char *name : {"GroupBox_DB_Connection", "GroupBox_DB_Free", "GroupBox_DB_Health", "GroupBox_DB_Temp"})
        dashboardLayout->addWidget(Named(new QGroupBox(dashboard), name));
    // The dashboard starts hidden.
    dashboard->setVisible(false);
    upperLayout->addWidget(dashboard);
    // The view shows the core's DriveListDisplay. Its focus changes drive VDTChange, and any
    // reset, layout or data change of its model runs OnDriveListChanged.
    m_driveList = Named(new TDriveListView(m_core.DriveListDisplay(), upper), "VSTHostList");
    m_driveList->SetPopupMenu(m_popupMenu1);
    m_driveList->OnDetails = [this] { Properties1Click(); };
    connect(m_driveList, &TDriveListView::FocusedDriveChanged, this, &TFormKVLS::VDTChange);
    TDriveListModel &listModel = m_driveList->ListModel();
    connect(&listModel, &QAbstractItemModel::modelReset, this, &TFormKVLS::OnDriveListChanged);
    connect(&listModel, &QAbstractItemModel::layoutChanged, this, &TFormKVLS::OnDriveListChanged);
    connect(&listModel, &QAbstractItemModel::dataChanged, this, &TFormKVLS::OnDriveListChanged);
    upperLayout->addWidget(m_driveList);

    m_pages = Named(new QTabWidget(right), "PageControl1");
    m_globalLogList = Named(new QTreeView(), "ListViewGeneralLog");
    m_globalLogList->setRootIsDecorated(false);
    m_globalLogList->setUniformRowHeights(true);
    // The model is parented to its list and reads the core's global log directly, which is why the
    // destructor removes the pages before the core goes.
    m_globalLogModel = new TGlobalLogModel(m_core.Model().GlobalLog, m_globalLogList);
    m_globalLogList->setModel(m_globalLogModel);
    auto *generalPage = Named(new QWidget(), "TabSheetGeneralLog");
    (new QVBoxLayout(generalPage))->addWidget(m_globalLogList);
    m_pages->addTab(generalPage, QString());
    auto *hostPage = Named(new QWidget(), "TabSheetLog");
    auto *hostLayout = new QVBoxLayout(hostPage);
    hostLayout->addWidget(Named(new QLabel(hostPage), "LabelClickHint"));
    m_hostLogList = Named(new QTreeView(hostPage), "ListViewLog");
    m_hostLogList->setRootIsDecorated(false);
    m_hostLogList->setUniformRowHeights(true);
    m_hostLogModel = new THostLogModel(m_hostLogList);
    // Before the host log model reads a host, it checks that the host is still in the host list,
    // because removed host records may be gone.
    m_hostLogModel->SetHostCheck([this](const THostData *host) { return m_core.Model().HostList.Contains(host); });
    m_hostLogList->setModel(m_hostLogModel);
    hostLayout->addWidget(m_hostLogList);
    m_pages->addTab(hostPage, QString());
    auto *debugPage = Named(new QWidget(), "TabSheetDebug");
    m_memo = Named(new QPlainTextEdit(debugPage), "Memo1");
    m_memo->setReadOnly(true);
    auto *debugLayout = new QVBoxLayout(debugPage);
    auto *figures = new QHBoxLayout();
    figures->addWidget(Named(new QLineEdit(debugPage), "Edit1"));
    figures->addWidget(Named(new QLabel(debugPage), "Label4"));
    debugLayout->addLayout(figures);
    auto *statistics = new QHBoxLayout();
    for (const char *name : {"LabelMaxCompleteTime", "LabelAvgCompleteTime", "LabelMaxConnectTime", "LabelAvgConnectTime"})
        statistics->addWidget(Named(new QLabel(debugPage), name));
    debugLayout->addLayout(statistics);
    debugLayout->addWidget(m_memo);
    // Without the debug switch the page still exists, because OnDriveListChanged and the
    // statistics labels look its widgets up.
    if (m_debug) {
        m_pages->addTab(debugPage, QStringLiteral("Debug"));
    } else {
        // Kept for its lines, never shown: a page outside the tabs would lie over them.
        debugPage->setParent(m_pages);
        debugPage->hide();
    }
    m_pages->setCurrentIndex(0);

    auto *logMenu = Named(new QMenu(this), "PopupMenuLog");
    AddAction(logMenu, "LogListItem1");
    for (QTreeView *list : {m_globalLogList, m_hostLogList}) {
        // Wide enough for an event text and a date with its time.
        list->header()->resizeSection(0, 320);
        list->header()->resizeSection(1, 170);
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        // Both log lists share one menu, which opens where the click was, mapped from the viewport
        // to screen coordinates.
        connect(list, &QWidget::customContextMenuRequested, this,
                [logMenu, list](const QPoint &pos) { logMenu->popup(list->viewport()->mapToGlobal(pos)); });
    }
    // The left panel keeps its width; the right side takes whatever the window gains or loses in
    // width.
    split->setStretchFactor(1, 1);
    // The log pages take what the window gains or loses, so that the drive list keeps the
    // height the user gave it (UDH) when the window or its status bar changes height.
    right->setStretchFactor(0, 0);
    right->setStretchFactor(1, 1);
    setCentralWidget(split);

    // "Status:" stands before the text it names. A text too long for one line (an alert
    // shown here when there is no tray) takes a second line rather than running under the
    // labels on its right; a short one keeps the bar one line high.
    statusBar()->addWidget(Named(new QLabel(this), "Label3"));
    // Stretch 1 gives the status text all the spare width between the "Status:" label and the
    // permanent labels on the right.
    m_labelStatus = Named(new TStatusLine(this), "LabelStatus");
    statusBar()->addWidget(m_labelStatus, 1);
    statusBar()->addPermanentWidget(Named(new QLabel(this), "Label22"));
    // A long host name is cut rather than pushing the status text out of the bar.
    m_labelNextHost = Named(new TElidedLabel(kNextHostChars, this), "LabelNextHost");
    statusBar()->addPermanentWidget(m_labelNextHost);
    m_progress = Named(new QProgressBar(this), "QProgressBar1");
    statusBar()->addPermanentWidget(m_progress);
}

TLanguageInitResult TFormKVLS::FormCreate()
{
    // When the core fails to create, nothing that depends on its data is built, and the result
    // goes back to the caller unchanged.
    const TLanguageInitResult result = m_core.Create();
    if (!result.IsOk())
        return result;
    ConnectLogs();
    CreatePacketCommands();
    CreateFiltersAndSummary();
    // Shows whatever status the core collected during its start-up.
    ShowBottomStatus(m_core.StartupStatus);
    return result;
}

void TFormKVLS::CreateFiltersAndSummary()
{
    // Guarded so that a second call neither builds a second filter or summary nor connects again.
    if (m_filters)
        return;
    m_filters = new TMainFormFilters(*this, m_core, *m_driveList);
    // The icons are handed over through a lambda because they may not exist yet. PrepareTrayIcon
    // creates them during the core's start-up steps.
    m_trayArea = std::make_unique<TQtTrayArea>(
        [this] { return TQtTrayArea::TIcons{m_trayIcons[0], m_trayIcons[1], m_trayIcons[2]}; },
        [this] { return windowIcon(); });
    m_summary = new TMainFormSummary(*this, m_core, *m_driveList, *m_filters, *m_trayArea);
    m_filters->UpdateValues = [this] { m_summary->UpdateValues(); };
    m_filters->EnableDriveCommands(m_driveList->model()->rowCount() > 0);
    // Other methods check this function before calling it, so it stays empty until the filters and
    // summary exist. It reapplies the filters and then recounts the summary from the filtered
    // list.
    RefreshFiltersAndSummary = [this] {
        m_core.DriveListFilter().ApplyFilters();
        m_summary->UpdateValues();
    };
    connect(&m_core, &TServerCore::MonitoringChanged, m_summary, &TMainFormSummary::ScheduleUpdate);
}

QList<PDriveRecord> TFormKVLS::SelectedDrives() const
{
    return m_driveList->SelectedDrives();
}

void TFormKVLS::CreatePacketCommands()
{
    if (m_packetCommands)
        return;
    // Cleared before the run context takes the shared flags, so the first run does not start as
    // already cancelled.
    HostListShared().CancelJobs = false;
    THostListShared &shared = HostListShared();
    m_packetRun = std::make_unique<TPacketRun>(TPacketRunContext{m_core.Model(), m_core.Events(),
                                                                 m_core.Schedule().PollList(),
                                                                 HostProcessSettings(m_core.Settings()),
                                                                 shared.CancelJobs, shared.MaxJobs, shared.DefaultPort});
    // Only with the debug switch is every packet shown for confirmation before it is sent.
    if (m_debug)
        m_packetRun->AllowSend = [this](const QString &host, int port, const QString &text) {
            return AskAllowSend(this, host, port, text);
        };
    // The core learns of every job start and end through these forwards.
    connect(m_packetRun.get(), &TPacketRun::JobStarted, &m_core, &TServerCore::TaskStarted);
    connect(m_packetRun.get(), &TPacketRun::JobEnded, &m_core, &TServerCore::TaskFinished);
    const QByteArray codePage = m_core.Settings().AgentCodePageName();
    m_packetPrompts = std::make_unique<TPacketPromptBoxes>(this, m_core.WindowState(), codePage);
    m_packetCommands = new TPacketCommands(*m_packetRun, m_core.Model(), m_core.WindowState(), codePage,
                                           [this] { return SelectedDrives(); }, *m_packetPrompts, this);
    m_packetPrompts->SetConfigSender(m_packetCommands);
    // The restored names wait in m_restoreList; ConfigureHosts hands them to its dialog once and
    // empties the member.
    m_packetCommands->OpenHostList = [this](const QStringList &restored) {
        m_restoreList = restored;
        ConfigureHosts();
    };
    m_packetCommands->StartMonitoring = [this] { m_core.Schedule().Start1Click(TActor::User); };
    m_packetCommands->BuildUpdatePacket = [this, codePage](TPacket &packet, const TDriveRecord &) {
        // One build serves every host of the command: the update folder is read once.
        if (!m_updatePacket) {
            QStringList lines;
            QString error;
            TUpdatePacketOptions options;
            options.CodePage = codePage;
            m_updatePacket = BuildUpdatePacket(&lines, &error, options) ? Result<QStringList>::Ok(lines)
                                                                         : Result<QStringList>::Fail(error);
            QTimer::singleShot(0, this, [this] { m_updatePacket.reset(); });
        }
        if (!*m_updatePacket)
            return Status::Fail(m_updatePacket->Error());
        packet.Lines = m_updatePacket->Value();
        return Status::Ok();
    };

    m_packetProcessing = std::make_unique<TFormHostProcessing>();
    // A run that ended with a custom reply leaves the main window disabled until its processing
    // window is closed; other runs re-enabled it at RunEnded already.
    connect(m_packetProcessing.get(), &TFormHostProcessing::Closed, this, [this] {
        if (m_packetProcessing->CustomReply.isEmpty())
            setEnabled(true);
    });
    connect(m_packetRun.get(), &TPacketRun::Progress, this, [this](const QString &count, int percent) {
        if (m_packetWindow)
            m_packetWindow->ShowProgress(count, percent);
    });
    connect(m_packetRun.get(), &TPacketRun::LogLine, this, [this](const QString &line) {
        if (m_packetWindow)
            m_packetWindow->AddLogLine(line);
    });
    connect(m_packetCommands, &TPacketCommands::RunStarted, this, [this](const QString &text) {
        // A run from the modal configuration editor shows its progress over the editor,
        // which blocks every other window, and leaves the main window alone.
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // The window belongs to the modal editor and deletes itself when closed; the shared
            // processing window and the main window stay as they are.
            auto *window = new TFormHostProcessing(modal);
            window->setAttribute(Qt::WA_DeleteOnClose);
            m_packetWindow = window;
        } else {
            m_packetWindow = m_packetProcessing.get();
            setEnabled(false);
        }
        m_packetWindow->Init(text);
        m_packetWindow->show();
        m_packetWindow->raise();
    });
    connect(m_packetCommands, &TPacketCommands::RunEnded, this, [this](const QString &customReply) {
        if (m_packetWindow) {
            m_packetWindow->CustomReply = customReply;
            m_packetWindow->ShowAllFinished();
        }
        // With a custom reply, the processing window's Closed handler re-enables the main window
        // instead.
        if (customReply.isEmpty())
            setEnabled(true);
    });

    // Connects only when an action with that name exists; unknown names are passed over without a
    // message.
    const auto on = [this](const char *name, void (TPacketCommands::*command)()) {
        if (QAction *action = findChild<QAction *>(QLatin1String(name)))
            connect(action, &QAction::triggered, m_packetCommands, command);
    };
    on("Restorearchivedhost1", &TPacketCommands::Restorearchivedhost1Click);
    on("Configure1", &TPacketCommands::Configure1Click);
    on("ViewProjectLog1", &TPacketCommands::ViewProjectLog1Click);
    on("clearprojectlog1", &TPacketCommands::clearprojectlog1Click);
    on("sendmessage1", &TPacketCommands::sendmessage1Click);
    on("StartShortSelfTest1", &TPacketCommands::StartShortSelfTest1Click);
    on("ToolButtonShortSelfTest", &TPacketCommands::StartShortSelfTest1Click);
    on("StartExtendedSelfTest1", &TPacketCommands::StartExtendedSelfTest1Click);
    on("ToolButtonExtendedSelfTest", &TPacketCommands::StartExtendedSelfTest1Click);
    on("AcousticManagement1", &TPacketCommands::AcousticManagement1Click);
    on("clearalerts1", &TPacketCommands::clearalerts1Click);
    // The project submenu is filled freshly each time it opens, from the current selection.
    if (QAction *startProject = findChild<QAction *>(QStringLiteral("StartProject1"))) {
        m_startProjectMenu = new QMenu(this);
        startProject->setMenu(m_startProjectMenu);
        connect(m_startProjectMenu, &QMenu::aboutToShow, this, &TFormKVLS::FillStartProjectMenu);
    }
}

void TFormKVLS::FillStartProjectMenu()
{
    // Cleared first so entries never pile up across openings. With no selection or no host, the
    // submenu stays empty.
    m_startProjectMenu->clear();
    const QList<PDriveRecord> drives = SelectedDrives();
    if (drives.isEmpty() || !drives.first()->Host)
        return;
    const QStringList projects = drives.first()->Host->Projects;
    // The index, not the caption, goes to the command; the caption shows the name part of each
    // project pair.
    for (int i = 0; i < projects.size(); ++i)
        connect(m_startProjectMenu->addAction(NameOfPair(projects[i])), &QAction::triggered, m_packetCommands,
                [this, i] { m_packetCommands->StartProject1Click(i); });
}

void TFormKVLS::InitGUI()
{
    // The window state is read by the core; the window applies it once the settings
    // are there (its geometry and panels).
    const TWindowState &state = m_core.WindowState();
    // Size and position are each applied only when both of their values are above UnsetGeometry,
    // so a half-stored pair is ignored.
    if (state.XL > TWindowState::UnsetGeometry && state.YL > TWindowState::UnsetGeometry)
        resize(state.XL, state.YL);
    if (state.X > TWindowState::UnsetGeometry && state.Y > TWindowState::UnsetGeometry)
        move(state.X, state.Y);
    if (state.Max)
        setWindowState(windowState() | Qt::WindowMaximized);
    m_driveList->ApplyColumnState(state.Columns);
    ApplyLeftPanelColours();
    // One flag per stored section; an index that LeftSection does not resolve is passed over.
    for (int i = 0; i < int(state.LPanel.size()); ++i)
        if (TShrinkPanel *panel = LeftSection(i))
            panel->SetExpand(state.LPanel[size_t(i)]);
    // The splitters take their stored places when the window is shown with its size.
    m_splittersPlaced = false;
    // The left panel follows its View menu item, which the filters set up.
}

bool TFormKVLS::ShowAtStart() const
{
    return m_core.Settings().DisplayMainWindow;
}

void TFormKVLS::ApplyCaption(const char *name, const QString &text, bool hint)
{
    const QString objectName = QLatin1String(name);
    // The lookup order is menu, then action, then the widget kinds, and last a tab page of
    // m_pages. The first match takes the text, and a name that matches nothing changes nothing.
    if (QMenu *menu = findChild<QMenu *>(objectName)) {
        menu->setTitle(text);
        return;
    }
    if (QAction *action = findChild<QAction *>(objectName)) {
        if (hint)
            action->setToolTip(text);
        else
            action->setText(text);
        // A hint for an action that has no text yet also becomes its text, so the action is never
        // left without one.
        if (hint && action->text().isEmpty())
            action->setText(text);
        return;
    }
    QWidget *widget = findChild<QWidget *>(objectName);
    if (auto *panel = qobject_cast<TShrinkPanel *>(widget))
        panel->SetButtonCaption(text);
    else if (auto *box = qobject_cast<QGroupBox *>(widget))
        box->setTitle(text);
    else if (auto *label = qobject_cast<QLabel *>(widget))
        label->setText(text);
    else if (auto *check = qobject_cast<QCheckBox *>(widget))
        check->setText(text);
    else if (widget && m_pages && m_pages->indexOf(widget) >= 0)
        m_pages->setTabText(m_pages->indexOf(widget), text);
}

void TFormKVLS::Init()
{
    // A language chosen in the configuration takes effect here.
    InitLanguage();
    // The title is both the window's and the application's display name, so dialogs carry it too.
    setWindowTitle(MainFormTitle());
    QApplication::setApplicationDisplayName(MainFormTitle());
    // MainFormCaptions marks each entry as a text or a hint, which picks tooltip or text in
    // ApplyCaption.
    for (const TMainFormCaption &caption : MainFormCaptions(false))
        ApplyCaption(caption.Name, caption.Text, caption.Target == TCaptionTarget::Hint);
    for (const TMainFormCaption &caption : ReportMenuCaptions())
        ApplyCaption(caption.Name, caption.Text, false);
    m_driveList->ListModel().SetCaptions(DriveListColumnCaptions());
    m_globalLogModel->SetCaptions(GlobalLogColumnCaptions());
    m_hostLogModel->SetCaptions(HostLogColumnCaptions());
    // The host log page keeps naming the host whose lines it shows.
    ShowHostLogCaption();

    // Language files mark letters twice or not at all: each menu level gets its own, and
    // the Management menu copies the drive list menu's.
    AssignMenuMnemonics(menuBar());
    for (QMenu *menu : {m_popupMenu1, m_popupMenu2, findChild<QMenu *>(QStringLiteral("PopupMenuLog"))})
        AssignMenuMnemonics(menu);
    // Refilled after the mnemonics are assigned, so the Management copies take the drive menu's
    // marked texts.
    RefillManagementMenu();
    ShowScheduleLabels(m_core.Schedule().ScheduleVisible());
    // Requires FormCreate to have made the filters, because this dereferences m_filters.
    m_filters->InitFilters();
}

void TFormKVLS::RefillManagementMenu()
{
    // Actions created with addAction belong to the menu, so clear() drops the previous copies and
    // their connections, and a refill never doubles them.
    m_management->clear();
    for (QAction *source : m_popupMenu1->actions()) {
        if (source->isSeparator()) {
            m_management->addSeparator();
            continue;
        }
        // The text and visibility are copied once. A later change to the source's text shows here
        // only after the next refill.
        QAction *copy = m_management->addAction(source->text());
        copy->setMenu(source->menu());
        copy->setVisible(source->isVisible());
        // Offered exactly while the drive list's item is, with its hint.
        const auto follow = [copy, source] {
            copy->setEnabled(source->isEnabled());
            copy->setToolTip(source->toolTip());
        };
        follow();
        connect(source, &QAction::changed, copy, follow);
        // Triggering the copy triggers the drive list's own action, so both menus run the same
        // handler.
        connect(copy, &QAction::triggered, source, &QAction::trigger);
    }
}

void TFormKVLS::InitServer()
{
    Init();
    // From here on, tray icon double clicks are acted on.
    m_trayIconsReady = true;
    m_core.InitServer();
    // Brings the Start, Stop and Pause commands in line with the state the server starts in,
    // without waiting for the first StateChanged.
    UpdateMonitorActions(m_core.Schedule().State());
}

void TFormKVLS::TerminateServer()
{
    m_core.TerminateServer();
    RemoveTrayIcons();
}

void TFormKVLS::PrepareTrayIcon()
{
    // The tooltip is cut to 127 characters.
    const QString tip = MainFormTitle().left(127);
    for (size_t i = 0; i < m_trayIcons.size(); ++i) {
        // Slots that already hold an icon are kept, so calling this again creates only the missing
        // ones. Identifiers are one-based: slot 0 is TTrayIcon 1.
        if (m_trayIcons[i])
            continue;
        auto *icon = new QSystemTrayIcon(windowIcon(), this);
        icon->setObjectName(QStringLiteral("TrayIcon%1").arg(i + 1));
        icon->setToolTip(tip);
        icon->setContextMenu(m_popupMenu2);
        const auto id = TTrayIcon(i + 1);
        connect(icon, &QSystemTrayIcon::activated, this,
                [this, id](QSystemTrayIcon::ActivationReason reason) { TrayActivated(id, int(reason)); });
        m_trayIcons[i] = icon;
    }
    // The number icons for temperature and health are shown by the summary once it
    // has values; the status icon stands from the start.
    if (QSystemTrayIcon::isSystemTrayAvailable() && m_core.Settings().TrayIconGeneral)
        m_trayIcons[0]->show();
}

void TFormKVLS::RemoveTrayIcons()
{
    if (m_summary)
        m_summary->RemoveTrayIcons();
    for (QSystemTrayIcon *icon : m_trayIcons)
        if (icon)
            icon->hide();
}

QSystemTrayIcon *TFormKVLS::GetVisibleTrayIco() const
{
    // The status icon is preferred; then the third icon, then the second, and the status icon as
    // the last answer. This expects all three icons once the first exists, as PrepareTrayIcon
    // creates them together.
    if (!m_trayIcons[0] || m_trayIcons[0]->isVisible())
        return m_trayIcons[0];
    if (m_trayIcons[2]->isVisible())
        return m_trayIcons[2];
    if (m_trayIcons[1]->isVisible())
        return m_trayIcons[1];
    return m_trayIcons[0];
}

void TFormKVLS::TrayActivated(TTrayIcon id, int reason)
{
    // Clicks before InitServer are ignored, and afterwards only double clicks count.
    if (!m_trayIconsReady)
        return;
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    ShowMainForm();
    // A number icon leads to the drive it shows.
    if (m_summary && id == TrayTemp)
        m_summary->LabelWorstClick(0);
    else if (m_summary && id == TrayHealth)
        m_summary->LabelWorstClick(1);
}

void TFormKVLS::ShowMainForm()
{
    show();
    // Clears only the minimised bit, so a maximised window comes back maximised.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

void TFormKVLS::ShowBottomStatus(const QString &text)
{
    // The cast holds because BuildPages creates m_labelStatus as a TStatusLine.
    static_cast<TStatusLine *>(m_labelStatus)->SetStatus(text);
}

const THostData *TFormKVLS::HostLogHost() const
{
    return m_hostLogModel->Host();
}

void TFormKVLS::VDTChange(PDriveRecord drive)
{
    // A focus change to nothing, or to a drive without a host, leaves the host log showing the
    // previous host.
    if (!drive || !drive->Host)
        return;
    const THostData &host = *drive->Host;
    m_hostLogModel->SetHost(&host);
    ShowHostLogCaption();
    // Hosts keyed by a GUID are not agent hosts, so self-tests, host info updates and the
    // Management menu are disabled for them.
    const bool agentHost = !IsGUIDHostKey(host.HostKey);
    for (const char *button : {"ToolButtonShortSelfTest", "ToolButtonExtendedSelfTest", "ToolButtonUpdateHostInfo"})
        findChild<QAction *>(QLatin1String(button))->setEnabled(agentHost);
    m_management->menuAction()->setEnabled(agentHost);
}

void TFormKVLS::ShowHostLogCaption()
{
    const THostData *host = HostLogHost();
    QWidget *page = findChild<QWidget *>(QStringLiteral("TabSheetLog"));
    if (!host || !page)
        return;
    // The translated template's %1 is replaced by the host label. The result is trimmed so an
    // empty label leaves no stray space. Without a host, the tab keeps its caption.
    m_pages->setTabText(m_pages->indexOf(page), TranslateText(QStringLiteral("Log of client %1"))
                                                    .replace(QLatin1String("%1"), HostLabel(*host))
                                                    .trimmed());
}

void TFormKVLS::Properties1Click()
{
    m_filters->Properties1Click();
}

void TFormKVLS::OnDriveListChanged()
{
    // The host of the log page may have been removed with its drives: then it shows none.
    m_hostLogModel->Recount();
    // The filters and summary exist only after FormCreate, while the list can change earlier.
    if (m_filters)
        m_filters->EnableDriveCommands(m_driveList->model()->rowCount() > 0);
    if (m_summary)
        m_summary->ScheduleUpdate();
    if (!m_debug)
        return;
    // The debug page shows working set and thread figures, for example "52000 T:14" in Edit1 and
    // the peak working set in Label4.
    const TDriveListDisplay &display = m_core.DriveListDisplay();
    findChild<QLineEdit *>(QStringLiteral("Edit1"))
        ->setText(QString::number(display.WorkingSetSize) + QLatin1String(" T:") + QString::number(display.ThreadCount));
    findChild<QLabel *>(QStringLiteral("Label4"))->setText(QString::number(display.MaxWorkingSetSize));
}

void TFormKVLS::ConnectSchedule()
{
    TPollSchedule &schedule = m_core.Schedule();
    connect(&schedule, &TPollSchedule::StateChanged, this, &TFormKVLS::UpdateMonitorActions);
    connect(&schedule, &TPollSchedule::StatusTextChanged, this, &TFormKVLS::ShowBottomStatus);
    connect(&m_core, &TServerCore::LocalStoreNotice, this, &TFormKVLS::ShowBottomStatus);
    connect(&schedule, &TPollSchedule::NextHostChanged, m_labelNextHost, &TElidedLabel::SetFullText);
    // Applied once for the current value; the signal keeps the labels in step after that.
    ShowScheduleLabels(schedule.ScheduleVisible());
    connect(&schedule, &TPollSchedule::ScheduleVisibleChanged, this, &TFormKVLS::ShowScheduleLabels);
    connect(&schedule, &TPollSchedule::ProgressChanged, this, [this](int position, const QString &caption) {
        // The format string replaces the default percentage text with the schedule's caption.
        m_progress->setValue(position);
        m_progress->setFormat(caption);
    });
}

void TFormKVLS::ShowScheduleLabels(bool visible)
{
    // The next host never stands without its caption: alone it would read as a status.
    if (QLabel *caption = findChild<QLabel *>(QStringLiteral("Label22")))
        caption->setVisible(visible);
    m_labelNextHost->setVisible(visible);
    m_progress->setVisible(visible);
}

void TFormKVLS::StartClicked()
{
    m_core.StartMonitoring(TActor::User);
}

void TFormKVLS::StopClicked()
{
    m_core.StopMonitoring(TActor::User);
}

void TFormKVLS::PauseClicked()
{
    m_core.Schedule().ToolButtonPauseClick();
}

void TFormKVLS::ShowBalloon(const QString &title, const QString &text, int timeoutSeconds, TBalloonKind kind)
{
    QSystemTrayIcon *icon = GetVisibleTrayIco();
    // The hook can override the platform's answer. A balloon goes to the tray only when an icon is
    // actually visible there.
    const bool trayShows = (TrayAvailable ? TrayAvailable() : QSystemTrayIcon::isSystemTrayAvailable()) && icon
                           && icon->isVisible();
    if (trayShows) {
        ShowTrayBalloon(icon, title, text, timeoutSeconds, TBalloonIcon(int(kind)));
        return;
    }
    // Without a tray a balloon would go nowhere: the status line shows it, and over a
    // dialog the user works in (the mail test of the configuration) a box shows it.
    QString line = text.simplified();
    if (!title.isEmpty())
        line = title + QLatin1String(": ") + line;
    ShowBottomStatus(line);
    if (QWidget *dialog = QApplication::activeModalWidget()) {
        const QMessageBox::Icon boxIcon = kind == TBalloonKind::Error     ? QMessageBox::Critical
                                          : kind == TBalloonKind::Warning ? QMessageBox::Warning
                                                                          : QMessageBox::Information;
        // Non-modal and deleted when closed, so it neither blocks the dialog under it nor piles
        // up.
        auto *box = new QMessageBox(boxIcon, title, text, QMessageBox::Ok, dialog);
        box->setObjectName(QStringLiteral("BalloonBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->show();
    }
}

void TFormKVLS::UpdateMonitorActions(TMonitoringState state)
{
    const bool stopped = state == TMonitoringState::Stopped;
    // Start needs a stopped monitor that the schedule allows to start. Stop is offered only while
    // running. Pause stays enabled while running or paused and is checked only while paused, so it
    // reads as a toggle.
    for (const char *name : {"Start1", "Start2", "ToolButtonStart"})
        findChild<QAction *>(QLatin1String(name))->setEnabled(stopped && m_core.Schedule().CanStart());
    // While paused only the pause command (to resume) is offered.
    for (const char *name : {"Stop1", "Stop2", "ToolButtonStop"})
        findChild<QAction *>(QLatin1String(name))->setEnabled(state == TMonitoringState::Running);
    for (const char *name : {"Pause1", "Pause2", "ToolButtonPause"})
        findChild<QAction *>(QLatin1String(name))->setEnabled(!stopped);
    for (const char *name : {"Pause1", "Pause2", "ToolButtonPause"}) {
        QAction *pause = findChild<QAction *>(QLatin1String(name));
        pause->setCheckable(true);
        pause->setChecked(state == TMonitoringState::Paused);
    }
}

bool TFormKVLS::CloseApplication()
{
    // A close while a shutdown or its question is underway only brings the window forward.
    if (m_core.ShutdownInProgress) {
        ShowMainForm();
        return false;
    }
    if (m_core.NeedsExitQuestion()) {
        // Set before the question box, so another close request during its nested event loop is
        // refused by the check above.
        m_core.ShutdownInProgress = true;
        const QString question = m_core.ExitQuestion();
        const bool yes = AskExit ? AskExit(question, MainFormTitle())
                                 : QMessageBox::question(this, MainFormTitle(), question,
                                                         QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        if (!yes) {
            m_core.ShutdownInProgress = false;
            return false;
        }
    }
    m_core.ShutdownInProgress = true;
    if (m_core.MonitoringRunning()) {
        // Shown in the status line and in the wait window while the running monitor is stopped
        // during shutdown.
        const QString text = LangText(200039) + QLatin1String(" ... ") + LangText(200040) + QLatin1String(" ...");
        ShowBottomStatus(text);
        m_formWait->Start(text);
    }
    TWindowState &state = m_core.WindowState();
    // The size and position are stored only for a normal window, so a maximised close keeps the
    // last normal geometry for the next start.
    state.Max = isMaximized();
    if (!state.Max) {
        // The frame's origin, as move() takes it at the next start: the client area's
        // would move the window down by its title bar at every start.
        state.X = x();
        state.Y = y();
        state.XL = width();
        state.YL = height();
    }
    m_driveList->SaveColumnState(state.Columns);
    SavePanelState();
    if (m_filters)
        m_filters->SaveState();
    m_core.Shutdown();
    RemoveTrayIcons();
    // Leaves the event loop with exit code 0 after the core has shut down and the tray icons are
    // hidden.
    QCoreApplication::exit(0);
    return true;
}

void TFormKVLS::closeEvent(QCloseEvent *event)
{
    // The close box hides the window to the tray when the setting says so; a close the
    // program asks for (tray menu, end command) always closes.
    const bool trayUsable = QSystemTrayIcon::isSystemTrayAvailable();
    // spontaneous() is true only for the window system's own close. All three conditions must
    // hold, plus a tray to hide to; otherwise the close goes through CloseApplication.
    if (!m_closingFromProgram && event->spontaneous() && m_core.Settings().MinimiseOnClose && trayUsable) {
        hide();
        event->ignore();
        return;
    }
    // A refused exit, or one that was already underway, keeps the window open.
    if (CloseApplication())
        event->accept();
    else
        event->ignore();
}

void TFormKVLS::changeEvent(QEvent *event)
{
    // The base class runs first so the window state is current when it is tested.
    QMainWindow::changeEvent(event);
    // Minimising hides the window to the tray; without a tray it stays on the task bar,
    // so that it can be brought back.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && QSystemTrayIcon::isSystemTrayAvailable())
        QTimer::singleShot(0, this, &QWidget::hide);
}

void TFormKVLS::ShowHelpFile()
{
    ShowContextHelpOrSay(this, nullptr, UILanguageCode(), m_core.ProgramFolder());
}

void TFormKVLS::About1Click()
{
    TFormAbout about(QLatin1String(kAboutVersionText), m_core.Settings().ProductAddress, this);
    about.setWindowTitle(LangText(kTextAbout));
    about.DisplayTranslator();
    about.exec();
}

TFormConfiguration &TFormKVLS::FormConfiguration()
{
    // Created once, parented to the window and reused, so its state and AppliedSinceOpening carry
    // over between openings.
    if (!m_formConfiguration) {
        m_formConfiguration = new TFormConfiguration(m_core.Settings(), this);
        m_formConfiguration->ProgramFolder = m_core.ProgramFolder();
        m_formConfiguration->Sound = &m_core.Sound();
        m_formConfiguration->Mailer = &m_core.Mail().Sender();
        m_formConfiguration->Hooks = ServerConfigurationHooks(m_core);
    }
    return *m_formConfiguration;
}

void TFormKVLS::Configuration1Click()
{
    // An already visible configuration window is brought forward instead of being opened twice.
    if (m_formConfiguration && m_formConfiguration->isVisible()) {
        m_formConfiguration->raise();
        m_formConfiguration->activateWindow();
        return;
    }
    const bool wasRunning = m_core.MonitoringRunning();
    // Monitoring is stopped as the program, not the user, while settings can change. It is
    // restarted afterwards whatever the dialog's outcome.
    if (wasRunning)
        m_core.StopMonitoring(TActor::Program);
    const bool ok = RunConfigurationDialog ? RunConfigurationDialog() : [this] {
        TFormConfiguration &dialog = FormConfiguration();
        dialog.Init(true);
        return dialog.exec() == TFormConfiguration::ResultOk;
    }();
    // OK reapplies the language and captions through Init.
    if (ok)
        Init();
    // An Apply before Cancel changed the settings too.
    if (ok || (m_formConfiguration && m_formConfiguration->AppliedSinceOpening())) {
        m_core.ApplyDriveListSettings();
        m_core.DriveListDisplay().UpdateDisplay();
        // The job settings and agent code page are pushed only once the packet objects exist,
        // since FormCreate makes them.
        if (m_packetCommands) {
            m_packetRun->SetJobSettings(HostProcessSettings(m_core.Settings()));
            m_packetCommands->SetAgentCodePage(m_core.Settings().AgentCodePageName());
            m_packetPrompts->SetAgentCodePage(m_core.Settings().AgentCodePageName());
        }
    }
    if (wasRunning)
        m_core.StartMonitoring(TActor::Program);
}

void TFormKVLS::ShowIntro()
{
    QAction *open = m_popupMenu2->actions().value(0);
    // Open in the tray menu is disabled while the intro is up, and IntroFinished enables it again.
    // With the hook, both happen within this call.
    open->setEnabled(false);
    if (RunIntroDialog) {
        IntroFinished(RunIntroDialog());
        return;
    }
    // Shown without a nested event loop: its result arrives when the user chose.
    auto *intro = new TFormIntro(this);
    intro->setAttribute(Qt::WA_DeleteOnClose);
    intro->SetStandardTexts();
    connect(intro, &QDialog::finished, this, &TFormKVLS::IntroFinished);
    intro->open();
}

void TFormKVLS::IntroFinished(int result)
{
    m_popupMenu2->actions().value(0)->setEnabled(true);
    // Result 6 opens the host list and 7 the configuration; any other result does nothing more.
    if (result == kIntroHostList)
        ConfigureHosts();
    else if (result == kIntroConfiguration)
        Configuration1Click();
}

void TFormKVLS::ConfigureHosts()
{
    if (RunHostListDialog) {
        RunHostListDialog();
        return;
    }
    TPollSchedule &schedule = m_core.Schedule();
    TDataModel &model = m_core.Model();
    // Returns whether monitoring was running, and EndHostListEdit gets that back at the end to
    // restore it.
    const bool wasRunning = BeginHostListEdit(schedule);
    HostListShared().UseSelectionWindow = true;
    // Whether the remove list changed decides the saving below, which happens even when the dialog
    // is cancelled.
    const bool removeListChanged = RemoveHostsFromPollist(schedule.PollList(), schedule.RemoveList());
    // Created on first use and kept for later host list edits.
    if (!m_deployer)
        m_deployer = std::make_unique<TPlatformDeployer>(m_core.ClientPackages(), m_core.Settings().AgentCodePageName());
    THostProcessSettings jobSettings = HostProcessSettings(m_core.Settings());
    jobSettings.Deployer = m_deployer.get();
    TFormHosts dialog(jobSettings, this);
    // The restored names go to this dialog only; the member is emptied in the same step.
    dialog.RestoreList = std::exchange(m_restoreList, {});
    dialog.InitHostList(0, schedule.PollList().Names(), [&model](const QString &host, const QString &port) {
        // A port text that does not parse falls back to DefaultAgentPort. The host list lock is
        // held only for the search. An unknown host's description is read by ReadHostDescription
        // after the lock is released.
        const int portNumber = ParsePortText(port).value_or(DefaultAgentPort);
        {
            QMutexLocker lock(&model.HostDataLock);
            if (PHostData record = model.HostList.FindHost(host, portNumber))
                return record->Description;
        }
        return ReadHostDescription(host, QString::number(portNumber));
    });
    // Result 1 is QDialog::Accepted; a failed apply shows its error and leaves the rest of the
    // steps to run.
    if (dialog.exec() == 1) {
        const Status applied = ApplyHostListEdit(schedule, model, dialog.Rows().ToEdit(), Customization());
        if (!applied)
            QMessageBox::critical(this, LangText(1), applied.Error());
    }
    if (removeListChanged) {
        // Both files are written only when the remove list changed, and each failure is only
        // logged.
        if (!schedule.RemoveList().UpdatePollRemoveFile())
            WriteLog(QStringLiteral("Cannot write ") + TPollRemoveList::FilePath());
        if (const Status saved = schedule.PollList().SaveToFile(PollListFilePath()); !saved)
            WriteLog(saved.Error());
    }
    // Removed hosts, new descriptions and archive flags reach the list, and the filters
    // judge the drives again: an archived host leaves the list unless archived ones show.
    m_core.DriveListDisplay().Refresh();
    if (RefreshFiltersAndSummary)
        RefreshFiltersAndSummary();
    EndHostListEdit(schedule, wasRunning);
}

} // namespace kvl
