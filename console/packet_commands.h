#pragma once
// The drive list's commands to agents: packets for the hosts of the selected drives, the
// configuration fetched for the editor and sent back, the project log fetched for its
// viewer, and archived hosts restored. No widgets: the questions, boxes and windows go
// through IPacketPrompts, so the whole flow runs in tests.
#include "core/jobs/config_exchange.h"
#include "core/jobs/packet_run.h"
#include "core/model/drive_record.h"
#include "hostconfig/config_sender.h"

#include <QObject>

#include <functional>
#include <optional>

namespace kvl {

class TWindowState;
struct TDataModel;

class IPacketPrompts {
public:
    virtual ~IPacketPrompts() = default;
    virtual bool AskYesNo(const QString &title, const QString &text) = 0;
    enum TAnswer { Yes, No, Cancel };
    virtual TAnswer AskYesNoCancel(const QString &title, const QString &text) = 0;
    // None when cancelled.
    virtual std::optional<QString> InputText(const QString &title, const QString &prompt, const QString &value) = 0;
    virtual void ShowError(const QString &title, const QString &text) = 0;
    // The acoustic level dialog; the chosen level, none when cancelled.
    virtual std::optional<int> AskAcousticLevel(int current, int recommended) = 0;
    // The configuration editor on a host's files, modal; its result (1 after OK).
    virtual int OpenConfigEditor(const QList<PDriveRecord> &hostDrives, const THostExchangeFiles &files) = 0;
    // The project log viewer, modal; an empty file shows no entries.
    virtual void ViewProjectLog(const QString &title, const QString &file) = 0;
};

// Values of the first selected drive that the acoustic dialog shows.
struct TAcousticMarker {
    bool Visible = false;
    int Left = 0;
};
// Where a level's marker stands over the track bar: hidden below 128.
TAcousticMarker AcousticMarker(int level);

class TPacketCommands : public QObject, public IConfigSender {
    Q_OBJECT
public:
    using TSelection = std::function<QList<PDriveRecord>()>;

    TPacketCommands(TPacketRun &run, TDataModel &model, TWindowState &windowState, QByteArray agentCodePage,
                    TSelection selection, IPacketPrompts &prompts, QObject *parent = nullptr);

    // The archived hosts of a restore, for the host list dialog (quoted name, port,
    // quoted description); the dialog opens with them.
    std::function<void(const QStringList &restoreList)> OpenHostList;
    // Monitoring started as by the user (it acts only while monitoring is stopped).
    std::function<void()> StartMonitoring;

    void SetAgentCodePage(QByteArray codePage) { m_codePage = std::move(codePage); }

    // Menu commands on the selected drives.
    void StartProject1Click(int projectIndex);
    void clearprojectlog1Click();
    void sendmessage1Click();
    void StartShortSelfTest1Click() { SendSelfTestCommandToSelectedHosts(ParamShortSelfTest); }
    void StartExtendedSelfTest1Click() { SendSelfTestCommandToSelectedHosts(ParamExtendedSelfTest); }
    void clearalerts1Click() { SendSelfTestCommandToSelectedHosts(ParamClearAlerts); }
    void AcousticManagement1Click();
    void Configure1Click() { FetchForFirstSelected(OpGetConfig); }
    void ViewProjectLog1Click() { FetchForFirstSelected(OpGetProjectLog); }
    void Restorearchivedhost1Click();

    // The commands below start a run, or queue it behind the run under way (never drop it).
    bool SendCommandToSelectedHosts(TPacketKind kind, const QString &command);
    // The low byte of the parameter chooses the packet (self-test type, 9 acoustic level
    // with the level in bits 8 to 15, 10 clear alerts, 11 update).
    bool SendSelfTestCommandToSelectedHosts(int param);
    // The edited files of a fetch, back to the agent (name and port) they were fetched from.
    bool SendConfigurationBack(const QString &hostName, int port, const QString &configFile,
                               const QString &actionsFile);
    bool SendConfigurationBackToSingleHost(const QString &hostName, int port, const QString &configFile,
                                           const QString &actionsFile, const QString &command) override;

    // Fills the packet of a host for the update; none set: the update is not available.
    std::function<Status(TPacket &packet, const TDriveRecord &drive)> BuildUpdatePacket;

    // Completion of the fetches (operations 3 and 6).
    void HostProcessReady(const TPacketRun::TFetchOutcome &outcome);

signals:
    // A run began: the progress window shows the text and the main window waits.
    void RunStarted(const QString &text);
    // The run is over; a custom reply means the editor that asked for it is still open.
    void RunEnded(const QString &customReply);

private:
    // Starts the run of the list built, or lets it wait while another run goes on.
    bool StartRun(const QString &text);
    void StartWaitingRun();
    bool SendConfigurationTo(const QString &hostName, int port, const QString &configFile, const QString &actionsFile,
                             const QString &command, const QString &text);
    void FetchForFirstSelected(int op);
    QList<PDriveRecord> Selected() const;
    PDriveRecord FirstSelected() const;
    void ConfigFetched(const TPacketRun::TFetchOutcome &outcome, const THostExchangeFiles &files);
    void ProjectLogFetched(const TPacketRun::TFetchOutcome &outcome, const THostExchangeFiles &files);

    TPacketRun &m_run;
    TDataModel &m_model;
    TWindowState &m_windowState;
    QByteArray m_codePage;
    TSelection m_selection;
    IPacketPrompts &m_prompts;
    struct TWaitingRun {
        TPacketList List;
        QString Text;
    };
    QList<TWaitingRun> m_waiting;
};

} // namespace kvl
