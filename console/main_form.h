#pragma once
// The main window of the application: frame, menus, tool bar, log pages, status line and
// tray icons over the server core it owns. Hiding to the tray, the close rules and the
// exit question live here; the monitoring itself lives in the core.
#include "core/alerts/smtp_sender.h"
#include "core/server/server_core.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QSystemTrayIcon;
class QTabWidget;
class QTreeView;
class QTreeWidget;

namespace kvl {

class IAgentDeployer;
class TActivityLogMemo;
class TDriveListExport;
class TDriveListView;
class TWidgetExportDialogs;
class TGlobalLogModel;
class TMainFormFilters;
class TMainFormSummary;
class TQtTrayArea;
class THostLogModel;
class TFormHostFilterGUID;
class TFormAlarmDisplay;
class TFormConfiguration;
class TFormHostProcessing;
class TPacketCommands;
class TPacketPromptBoxes;
class TPacketRun;
class TFormUnsentMessages;
class TFormWait;
class TShrinkPanel;
class TElidedLabel;

inline constexpr char kAboutVersionText[] = "v1.47";

class TFormKVLS : public QMainWindow, public IBalloonNotifier {
    Q_OBJECT
public:
    // Tray icon identifiers: status, temperature, health.
    enum TTrayIcon { TrayStatus = 1, TrayTemp = 2, TrayHealth = 3 };
    static constexpr int IntroDelayMs = 100;

    explicit TFormKVLS(TServerCoreOptions options, QWidget *parent = nullptr);
    ~TFormKVLS() override;

    TServerCore &Core() { return m_core; }

    // The start-up of the window and its core, in the core's order. A failure is fatal.
    TLanguageInitResult FormCreate();
    // Captions, tray clicks accepted, monitoring started or the first-run dialog offered.
    void InitServer();
    // After the event loop ended by itself.
    void TerminateServer();
    // Sets every caption from the numbered texts.
    void Init();
    // The shutdown; false when the user declined or a shutdown runs already.
    bool CloseApplication();
    void ShowMainForm();
    void ShowBottomStatus(const QString &text);
    // A line of the activity log on the debug page: the newest 200 lines are kept, 10,000
    // with "/DEBUG".
    void DispLog(const QString &text);
    // The page's memo with every line logged so far.
    QPlainTextEdit &ActivityLogMemo();
    // The tray icon that balloons go to: the status icon, else a shown health or
    // temperature icon.
    QSystemTrayIcon *GetVisibleTrayIco() const;

    bool TrayIconsReady() const { return m_trayIconsReady; }
    bool ShowAtStart() const;
    QSystemTrayIcon *TrayIcon(TTrayIcon id) const { return m_trayIcons[size_t(id - 1)]; }
    QTimer &TimerIntroTimer() { return m_introTimer; }

    // Seams for dialogs that other parts of the console provide. Each gets the default
    // behaviour of the window when left empty.
    std::function<bool(const QString &question, const QString &title)> AskExit;
    std::function<int()> RunIntroDialog;        // 6: host list, 7: configuration
    std::function<bool()> RunConfigurationDialog; // true on OK
    std::function<void()> RunHostListDialog;

    // VDT and the host log page under it.
    TDriveListView &DriveListView() { return *m_driveList; }
    // Filters, search, menus and copies of the list; the summary, dashboard and tray icons.
    TMainFormFilters *Filters() const { return m_filters; }
    TMainFormSummary *Summary() const { return m_summary; }
    THostLogModel &HostLogModel() { return *m_hostLogModel; }
    // HostLogHost: the host whose log the host log page shows.
    const THostData *HostLogHost() const;
    // The focused drive changed: host log page and the commands a pushed host lacks.
    void VDTChange(PDriveRecord drive);
    // The host log page's title names the host it shows (no change without one).
    void ShowHostLogCaption();
    void Properties1Click();
    // The global log page.
    TGlobalLogModel &GlobalLogModel() { return *m_globalLogModel; }

    // Log deletion from the log pages' menus, each after its question; a host log without
    // a host to show gives an error box instead.
    void Deletegloballog1Click();
    void Deletehostlog1Click();
    // The log of the page shown: global on the first page, the host's on the second.
    void ClearLog1Click();
    void Deletealllogs1Click();
    // Poll now: the selected drive's host, or every host once while monitoring is off.
    void ToolButtonUpdateHostInfoClick(PDriveRecord drive);
    // Removes the host of the drive after the question.
    void TTest1Click(PDriveRecord drive);
    // Yes/No (and Cancel) questions and error boxes of the window's commands; message
    // boxes when left empty. The question gives true only for Yes.
    std::function<bool(const QString &title, const QString &text)> AskYesNo;
    std::function<void(const QString &title, const QString &text)> ShowError;
    // Shows the pushed-host filter dialog filled and gives its modal result (1 OK).
    std::function<int(TFormHostFilterGUID &)> RunPushedHostFilterDialog;
    // Filters and summary values after an archived flag changed; the summary hooks in here.
    std::function<void()> RefreshFiltersAndSummary;

    // A tray icon's activation: a double click shows the window, and on a number icon
    // selects the drive it shows.
    void TrayActivated(TTrayIcon id, int reason);
    void Configuration1Click();
    void PushedHostsFilters1Click();
    // The host list dialog; the poll list and monitoring follow its OK.
    void ConfigureHosts();
    void ShowIntro();
    // The unsent-mail tool button: re-arms sending, or shows the unsent mail viewer.
    void ToolButtonUnsentMessagesClick();
    // The project log a host's data folder keeps, in its modal viewer.
    void ViewProjectLog(const QString &hostFolder, const QString &title);
    TFormAlarmDisplay &FormAlarmDisplay() { return *m_formAlarmDisplay; }
    TFormUnsentMessages &FormUnsentMessages() { return *m_formUnsentMessages; }
    TFormWait &FormWait() { return *m_formWait; }
    // The program configuration dialog, made at its first use and kept for the run.
    TFormConfiguration &FormConfiguration();
    // The Reports menu: kind "XLS", "CSV" or "PDF"; mode 1 every row, 2 the selected rows.
    void ExportData(const QString &kind, int mode);
    TDriveListExport &DriveListExport() { return *m_export; }
    // Whether the desktop offers a system tray; the platform's answer when left empty.
    std::function<bool()> TrayAvailable;
    // Alert balloons over the visible tray icon; without a tray, in the status line (and a
    // box over a dialog in use).
    void ShowBalloon(const QString &title, const QString &text, int timeoutSeconds, TBalloonKind kind) override;

    // Commands to the agents of the selected drives; there from FormCreate on.
    TPacketCommands *PacketCommands() const { return m_packetCommands; }
    TFormHostProcessing *PacketProcessing() const { return m_packetProcessing.get(); }

    // FormShow: with drives listed the list takes the focus and, when none is selected,
    // the first row is chosen.
    void FormShow();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void BuildFrame();
    void BuildMenus();
    void BuildToolBar();
    void BuildPages();
    void PrepareTrayIcon();
    void RemoveTrayIcons();
    void InitGUI();
    // The left panel's four sections with their controls.
    QWidget *BuildLeftPanel(QWidget *parent);
    void ApplyLeftPanelColours();
    TShrinkPanel *LeftSection(int index) const;
    // LRW and UDH onto the splitters once the window has its size; read back with the
    // sections' states at the end.
    void ApplySplitterSizes();
    void SavePanelState();
    void ApplyCaption(const char *name, const QString &text, bool hint);
    void RefillManagementMenu();
    static TServerCoreOptions WithSoundPlayer(TServerCoreOptions options, IAlertSoundPlayer *player);
    void ConnectSchedule();
    void ShowScheduleLabels(bool visible);
    void StartClicked();
    void StopClicked();
    void PauseClicked();
    void UpdateMonitorActions(TMonitoringState state);
    void OnGlobalLogChanged();
    void ConnectLogs();
    void ShowDownloadStatistics();
    // A question box; only Yes gives true.
    bool Ask(const QString &title, const QString &text, bool offerCancel = false);
    void Fail(const QString &title, const QString &text);
    // The log menu's and tool buttons' handlers.
    void ConnectCommands();
    // The acknowledge and unsent-mail buttons follow the alert sound and the mail queue.
    void ConnectAlertButtons();
    void ShowAckButton();
    void ShowUnsentButton();
    // The drive a command of the drive list acts on: the focused one, else the first
    // selected; null when none.
    PDriveRecord CommandDrive() const;
    // The drive a command that depends on a selection acts on: the focused one when it is
    // selected, else the first selected; null when nothing is selected.
    PDriveRecord SelectedCommandDrive() const;
    void OnDriveListChanged();
    void ShowHelpFile();
    void About1Click();
    QAction *AddAction(QMenu *menu, const char *name);
    void CreateDriveListExport();
    void CreateAlertWindows();
    void IntroFinished(int result);
    QMenu *AddMenu(const char *name);
    void CreatePacketCommands();
    void CreateFiltersAndSummary();
    QList<PDriveRecord> SelectedDrives() const;
    void FillStartProjectMenu();

    std::unique_ptr<IAlertSoundPlayer> m_soundPlayer;
    TServerCore m_core;
    // Lives as long as the window: deployment jobs may outlast the dialog that started them.
    std::unique_ptr<IAgentDeployer> m_deployer;
    // The update packet of the command being prepared; cleared once it is handed out.
    std::optional<Result<QStringList>> m_updatePacket;
    bool m_debug = false;
    bool m_trayIconsReady = false;
    bool m_closingFromProgram = false;
    bool m_splittersPlaced = false;
    // The drive list's height as the user last dragged it; 0 while it is the one loaded. A
    // small window squeezes the list, and that height is not the one to open with.
    int m_chosenListHeight = 0;
    std::array<QSystemTrayIcon *, 3> m_trayIcons{};
    QTimer m_introTimer;
    QMenu *m_popupMenu1 = nullptr;
    QMenu *m_popupMenu2 = nullptr;
    QMenu *m_management = nullptr;
    TDriveListView *m_driveList = nullptr;
    QTreeView *m_globalLogList = nullptr;
    TGlobalLogModel *m_globalLogModel = nullptr;
    QTreeView *m_hostLogList = nullptr;
    THostLogModel *m_hostLogModel = nullptr;
    QTabWidget *m_pages = nullptr;
    QPlainTextEdit *m_memo = nullptr;
    TActivityLogMemo *m_activityLog = nullptr; // a child of m_memo
    QLabel *m_labelStatus = nullptr;
    TElidedLabel *m_labelNextHost = nullptr;
    QProgressBar *m_progress = nullptr;
    // A window of its own with a task-bar button, so it has no parent.
    std::unique_ptr<TFormAlarmDisplay> m_formAlarmDisplay;
    TFormUnsentMessages *m_formUnsentMessages = nullptr;
    TFormWait *m_formWait = nullptr;
    TFormConfiguration *m_formConfiguration = nullptr;
    std::unique_ptr<TPacketRun> m_packetRun;
    std::unique_ptr<TPacketPromptBoxes> m_packetPrompts;
    TPacketCommands *m_packetCommands = nullptr;
    TMainFormFilters *m_filters = nullptr;
    TMainFormSummary *m_summary = nullptr;
    std::unique_ptr<TQtTrayArea> m_trayArea;
    // Without a parent: disabling the main window while a run goes on must leave it usable.
    std::unique_ptr<TFormHostProcessing> m_packetProcessing;
    // The progress window of the current run: that one, or one over the modal editor.
    QPointer<TFormHostProcessing> m_packetWindow;
    QMenu *m_startProjectMenu = nullptr;
    // Hosts just restored from the archive, for the next host list dialog.
    QStringList m_restoreList;
    std::unique_ptr<TWidgetExportDialogs> m_exportDialogs;
    std::unique_ptr<TDriveListExport> m_export;
};

} // namespace kvl
