/*
 * Turns console commands into packet runs for the agents of the selected hosts and handles the
 * replies of fetches. Each Send method clears the shared TPacketRun, fills one packet per host and
 * kind through FindOrAdd and passes the run to StartRun. StartRun starts it at once, or parks its
 * list in m_waiting while a run is busy or others are waiting; the queued Ended connection then
 * starts the waiting runs one at a time, in order. Fetch replies go through HostProcessReady,
 * which finds the host's exchange files and sends configuration replies to the editor and back to
 * the agent, and project logs to the viewer. All questions and errors go through IPacketPrompts,
 * and the optional callbacks BuildUpdatePacket, OpenHostList and StartMonitoring are tested before
 * each call.
 */
#include "console/packet_commands.h"

#include "core/alerts/event_log_lines.h"
#include "core/model/containers.h"
#include "core/model/host_ini.h"
#include "core/server/window_state.h"
#include "foundation/fields.h"
#include "foundation/lang_text.h"

namespace kvl {

namespace {

// Text ids that LangText looks up in the current language file.
constexpr int kTextError = 1;
constexpr int kTextSending = 200036;
constexpr int kTextNoHostSelected = 200037;
constexpr int kTextStartProjectQuestion = 100525;
constexpr int kTextStartProjectTitle = 100526;
constexpr int kTextMessageTitle = 643;
constexpr int kTextMessagePrompt = 200226;
constexpr int kTextHostNotAvailable = 200203;
constexpr int kTextCannotGetConfig = 200206;
constexpr int kTextEditNewConfig = 200207;
constexpr int kTextSendBackTitle = 200209;
constexpr int kTextSendBackQuestion = 200218;
// Origin and span of the marker scale used by AcousticMarker.
constexpr int kMarkerOrigin = 20;
constexpr int kMarkerSpan = 246;

// Two of these texts are shown through TranslateText; the others are shown as they stand.
const char kSendingConfigText[] = "Sending configuration information to client...";
const char kHostNotAvailableTitle[] = "Host Not Available";
const char kPreparingTitle[] = "Error while preparing command";
const char kReceivingError[] = "Error while receiving response from host";
const char kUpdateNotAvailable[] = "The agent update is not available on this system";

// Two agents may listen on one address: the port tells them apart, as in the logs.
QString HostWithPort(const TPacketRun::TFetchOutcome &outcome)
{
    return outcome.Host + QStringLiteral(" (") + QString::number(outcome.Port) + QLatin1Char(')');
}

} // namespace

TAcousticMarker AcousticMarker(int level)
{
    // Levels below 128 give the default marker. Levels from 128 map onto the scale with integer
    // division: 128 gives 20, 191 gives 63 * 246 / 126 + 20 = 143, and 254 gives 266.
    if (level < 128)
        return {};
    return {true, (level - 128) * kMarkerSpan / 126 + kMarkerOrigin};
}

TPacketCommands::TPacketCommands(TPacketRun &run, TDataModel &model, TWindowState &windowState, QByteArray agentCodePage,
                                 TSelection selection, IPacketPrompts &prompts, QObject *parent)
    : QObject(parent), m_run(run), m_model(model), m_windowState(windowState), m_codePage(std::move(agentCodePage)),
      m_selection(std::move(selection)), m_prompts(prompts)
{
    // Direct connection, so RunEnded handles the end of a run before StartWaitingRun is queued.
    connect(&m_run, &TPacketRun::Ended, this, &TPacketCommands::RunEnded);
    // Once the end of the run is shown, the next waiting run starts; queued, so that the
    // last job of the run is done with before the next jobs start.
    connect(&m_run, &TPacketRun::Ended, this, &TPacketCommands::StartWaitingRun, Qt::QueuedConnection);
}

QList<PDriveRecord> TPacketCommands::Selected() const
{
    QList<PDriveRecord> drives;
    // Without a selection callback the list is empty; drives without a host are skipped, so
    // callers can use drive->Host freely.
    if (m_selection)
        for (PDriveRecord drive : m_selection())
            if (drive && drive->Host)
                drives.append(drive);
    return drives;
}

PDriveRecord TPacketCommands::FirstSelected() const
{
    const QList<PDriveRecord> drives = Selected();
    return drives.isEmpty() ? nullptr : drives.first();
}

bool TPacketCommands::StartRun(const QString &text)
{
    // An empty run list, for example from an empty selection, shows the no-host error and returns
    // false.
    if (m_run.Count() == 0) {
        m_prompts.ShowError(LangText(kTextError), LangText(kTextNoHostSelected));
        return false;
    }
    // The window stays usable while a run goes on (a fetch, a second editor, the editor's
    // test buttons): a command given meanwhile waits for the runs before it, in order.
    if (m_run.IsBusy() || !m_waiting.isEmpty()) {
        m_waiting.append({m_run.TakeList(), text});
        return true;
    }
    emit RunStarted(text);
    // The queued path reports true at once; only a run started here reports the result of Start.
    return m_run.Start();
}

void TPacketCommands::StartWaitingRun()
{
    // If a run is busy again by now, the queue waits for that run's Ended signal.
    if (m_waiting.isEmpty() || m_run.IsBusy())
        return;
    TWaitingRun next = m_waiting.takeFirst();
    m_run.RestoreList(std::move(next.List));
    emit RunStarted(next.Text);
    m_run.Start();
}

bool TPacketCommands::SendCommandToSelectedHosts(TPacketKind kind, const QString &command)
{
    m_run.Clear();
    for (PDriveRecord drive : Selected()) {
        bool added = false;
        // One packet per host, port and kind; the command line is set only when the packet is new,
        // so a host with several selected drives gets the command once.
        const int entry = m_run.FindOrAdd(drive->Host->HostName, drive->Host->Port, kind, &added);
        if (added)
            m_run.PacketOf(entry).Lines = QStringList{command};
    }
    return StartRun(LangText(kTextSending));
}

bool TPacketCommands::SendSelfTestCommandToSelectedHosts(int param)
{
    m_run.Clear();
    const TPacketKind kind = PerDriveKind(param);
    for (PDriveRecord drive : Selected()) {
        bool added = false;
        const int entry = m_run.FindOrAdd(drive->Host->HostName, drive->Host->Port, kind, &added);
        TPacket &packet = m_run.PacketOf(entry);
        // An update packet is built once per host; on failure its lines are cleared and the error
        // is shown, and DropEmptyPackets later removes the packet.
        if (kind == TPacketKind::Update) {
            if (!added)
                continue;
            const Status built = BuildUpdatePacket ? BuildUpdatePacket(packet, *drive)
                                                   : Status::Fail(QLatin1String(kUpdateNotAvailable));
            if (!built) {
                packet.Lines.clear();
                m_prompts.ShowError(QLatin1String(kPreparingTitle), built.Error());
            }
            continue;
        }
        // The low byte of param is the test type; every selected drive adds its own line, kept
        // sorted, to its host's packet.
        packet.TestType = param & 0xFF;
        m_run.AddSortedLine(entry, PerDriveLine(drive->DiskNumber, param));
    }
    // A host whose update could not be built gets nothing.
    m_run.DropEmptyPackets();
    return StartRun(LangText(kTextSending));
}

bool TPacketCommands::SendConfigurationBack(const QString &hostName, int port, const QString &configFile,
                                            const QString &actionsFile)
{
    return SendConfigurationTo(hostName, port, configFile, actionsFile, QString(), LangText(kTextSending));
}

bool TPacketCommands::SendConfigurationBackToSingleHost(const QString &hostName, int port, const QString &configFile,
                                                        const QString &actionsFile, const QString &command)
{
    return SendConfigurationTo(hostName, port, configFile, actionsFile, command,
                               TranslateText(QLatin1String(kSendingConfigText)));
}

bool TPacketCommands::SendConfigurationTo(const QString &hostName, int port, const QString &configFile,
                                          const QString &actionsFile, const QString &command, const QString &text)
{
    // The packet is built before the run is cleared, so a failed build leaves the current run list
    // untouched.
    const Result<TPacket> packet = BuildConfigurationPacket(configFile, actionsFile, command, m_codePage);
    if (!packet) {
        m_prompts.ShowError(LangText(kTextError), packet.Error());
        return false;
    }
    m_run.Clear();
    m_run.PacketOf(m_run.FindOrAdd(hostName, port, TPacketKind::ConfigBack)) = packet.Value();
    return StartRun(text);
}

void TPacketCommands::StartProject1Click(int projectIndex)
{
    const PDriveRecord drive = FirstSelected();
    // The project comes from the host of the first selected drive; the start command then goes to
    // every selected host.
    if (!drive || projectIndex < 0 || projectIndex >= drive->Host->Projects.size())
        return;
    const QString name = NameOfPair(drive->Host->Projects[projectIndex]);
    if (!m_prompts.AskYesNo(LangText(kTextStartProjectTitle),
                            LangText(kTextStartProjectQuestion) + QLatin1String("\n\n") + name))
        return;
    SendCommandToSelectedHosts(TPacketKind::ProjectStart, StartProjectLine(name, m_codePage));
}

void TPacketCommands::clearprojectlog1Click()
{
    SendCommandToSelectedHosts(TPacketKind::ClearProjectLog, QLatin1String(kClearProjectLogCommand));
}

void TPacketCommands::sendmessage1Click()
{
    // The dialog opens with the last message sent; a cancel gives no value, and only a confirmed
    // text is remembered.
    const std::optional<QString> text = m_prompts.InputText(LangText(kTextMessageTitle), LangText(kTextMessagePrompt),
                                                            m_windowState.LastUserMessageSentToClient);
    if (!text)
        return;
    m_windowState.LastUserMessageSentToClient = *text;
    SendCommandToSelectedHosts(TPacketKind::Message, MessageLine(*text));
}

void TPacketCommands::AcousticManagement1Click()
{
    const PDriveRecord drive = FirstSelected();
    if (!drive)
        return;
    const std::optional<int> level = m_prompts.AskAcousticLevel(drive->AcousticLevel, drive->RecommendedAcousticLevel);
    // The level goes above the low byte and ParamAcoustic fills it; level 200, for example, gives
    // 51200 + ParamAcoustic.
    if (level)
        SendSelfTestCommandToSelectedHosts((*level << 8) + ParamAcoustic);
}

void TPacketCommands::FetchForFirstSelected(int op)
{
    const PDriveRecord drive = FirstSelected();
    if (!drive)
        return;
    m_run.Fetch(drive->Host->HostName, drive->Host->Port, op,
                [this](const TPacketRun::TFetchOutcome &outcome) { HostProcessReady(outcome); });
}

void TPacketCommands::HostProcessReady(const TPacketRun::TFetchOutcome &outcome)
{
    const Result<THostExchangeFiles> files = HostExchangeFiles(outcome.Host, outcome.Port);
    if (!files) {
        m_prompts.ShowError(LangText(kTextError), QLatin1String(kReceivingError) + QLatin1String(": ") + files.Error());
        return;
    }
    // Replies to any other operation are ignored.
    if (outcome.Op == OpGetConfig)
        ConfigFetched(outcome, files.Value());
    else if (outcome.Op == OpGetProjectLog)
        ProjectLogFetched(outcome, files.Value());
}

void TPacketCommands::ConfigFetched(const TPacketRun::TFetchOutcome &outcome, const THostExchangeFiles &files)
{
    QStringList reply = outcome.Lines;
    // A reply that is too short counts as a failure: it is logged, and the user may still edit the
    // configuration.
    if (reply.size() < kMinConfigReplyLines) {
        m_run.LogHost(outcome.Host, outcome.Port, EventTransferError, LangText(kTextHostNotAvailable));
        const QString question = LangText(kTextCannotGetConfig) + QLatin1Char(' ') + HostWithPort(outcome) + QLatin1Char('\r')
            + LangText(kTextEditNewConfig) + QLatin1Char('\r') + reply.join(QLatin1String("\r\n"));
        if (!m_prompts.AskYesNo(TranslateText(QLatin1String(kHostNotAvailableTitle)), question))
            return;
        // The files of an earlier fetch, if any, are edited.
        reply.clear();
    }
    if (const Status saved = SaveConfigReply(reply, files, m_codePage); !saved) {
        m_prompts.ShowError(LangText(kTextError), QLatin1String(kReceivingError) + QLatin1String(": ") + saved.Error());
        return;
    }
    // The editor opens for the host whose files these are, whatever is selected by now.
    QList<PDriveRecord> drives;
    {
        // The host list and the drive list are read under the host data lock.
        QMutexLocker lock(&m_model.HostDataLock);
        if (PHostData host = m_model.HostList.FindHost(outcome.Host, outcome.Port))
            drives = m_model.DriveList.DrivesOfHost(host);
    }
    if (drives.isEmpty())
        return;
    // Only an editor result of 1 goes on to the send-back question.
    if (m_prompts.OpenConfigEditor(drives, files) != 1)
        return;
    // The files go back to the agent they came from: the selection may have moved to
    // another host while the fetch ran or the editor was open.
    if (m_prompts.AskYesNoCancel(LangText(kTextSendBackTitle), LangText(kTextSendBackQuestion)) == IPacketPrompts::Yes)
        SendConfigurationBack(outcome.Host, outcome.Port, files.ConfigFile, files.ActionsFile);
}

void TPacketCommands::ProjectLogFetched(const TPacketRun::TFetchOutcome &outcome, const THostExchangeFiles &files)
{
    QString file;
    // After a failed fetch the user may still open the viewer, which then gets an empty file name.
    if (outcome.Result != kJobDone) {
        m_run.LogHost(outcome.Host, outcome.Port, EventTransferError, LangText(kTextHostNotAvailable));
        if (!m_prompts.AskYesNo(LangText(kTextError), LangText(kTextCannotGetConfig) + QLatin1Char(' ') + HostWithPort(outcome)
                                                          + QLatin1Char('\r') + LangText(kTextEditNewConfig)))
            return;
    } else if (const Status saved = SaveAgentTextLines(files.ProjectLogFile, outcome.Lines, m_codePage); !saved) {
        m_prompts.ShowError(LangText(kTextError), QLatin1String(kReceivingError) + QLatin1String(": ") + saved.Error());
        return;
    } else {
        file = files.ProjectLogFile;
    }
    m_prompts.ViewProjectLog(outcome.Host, file);
}

void TPacketCommands::Restorearchivedhost1Click()
{
    QStringList restoreList;
    for (PDriveRecord drive : Selected()) {
        THostData &host = *drive->Host;
        {
            // The archived flag is read and cleared under the lock; once a host's flag is cleared,
            // its other drives skip it, so each host is restored once.
            QMutexLocker lock(&m_model.HostDataLock);
            if (!host.Archived)
                continue;
            host.Archived = false;
        }
        const QString port = QString::number(host.Port);
        WriteHostArchived(host.HostName, port, false);
        // Each restore entry is "name,port,description", with the name and the description quoted.
        restoreList.append(QuoteField(host.HostName) + QLatin1Char(',') + port + QLatin1Char(',')
                           + QuoteField(host.Description));
    }
    if (!restoreList.isEmpty() && OpenHostList)
        OpenHostList(restoreList);
    bool anyArchived = false;
    // The scan stops at the first drive whose host is still archived; monitoring starts only when
    // none remains.
    for (int i = 0; i < m_model.DriveList.Count() && !anyArchived; ++i)
        if (PDriveRecord drive = m_model.DriveList.At(i); drive && drive->Host && drive->Host->Archived)
            anyArchived = true;
    if (!anyArchived && StartMonitoring)
        StartMonitoring();
}

} // namespace kvl
