// The main window's log pages, their deletion commands, the activity log and the
// download statistics of the debug page.
#include "console/activity_log_memo.h"
#include "console/global_log_model.h"
#include "console/host_log_model.h"
#include "console/main_form.h"
#include "core/alerts/events.h"
#include "core/server/poll_complete.h"
#include "foundation/lang_text.h"

#include <QDateTime>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTabWidget>

namespace kvl {

namespace {

// Line limits of the activity memo; debug mode keeps the larger one.
constexpr int kActivityLines = 200;
constexpr int kDebugActivityLines = 10000;
// Ids passed to LangText for the message-box titles, questions and error text below.
constexpr int kTextError = 1;
constexpr int kTextNoHostShown = 200041;
constexpr int kTextDeleteGlobalLog = 200176;
constexpr int kTextDeleteHostLog = 200177;
constexpr int kTextDeleteQuestion = 200178;
constexpr int kTextDeleteAllLogs = 200219;
// Tab indexes checked by ClearLog1Click; on any other page it does nothing.
constexpr int kGlobalLogPage = 0;
constexpr int kHostLogPage = 1;

} // namespace

void TFormKVLS::ConnectLogs()
{
    TEventProcessor &events = m_core.Events();
    // The views read the lines themselves: a writer only hands them the new count.
    connect(&events, &TEventProcessor::GlobalLogChanged, m_globalLogModel, &TGlobalLogModel::Recount);
    // Only changes to the host whose log page is shown recount that model.
    connect(&events, &TEventProcessor::HostLogChanged, this, [this](const THostData *host) {
        if (host == HostLogHost())
            m_hostLogModel->Recount();
    });
    // Deleting all logs recounts only the host page's model here.
    connect(&events, &TEventProcessor::AllLogsDeleted, m_hostLogModel, &THostLogModel::Recount);
    // The first count, so the global page shows existing lines before any change signal arrives.
    m_globalLogModel->Recount();
    // Download statistics are connected and shown only in debug mode.
    if (m_debug) {
        connect(&m_core.Completion(), &TReportCompletion::StatisticsChanged, this, &TFormKVLS::ShowDownloadStatistics);
        ShowDownloadStatistics();
    }
}

void TFormKVLS::DispLog(const QString &text)
{
    // The memo wrapper is created on the first line, with its line limit chosen by m_debug at that
    // moment.
    if (!m_activityLog)
        m_activityLog = new TActivityLogMemo(*m_memo, m_debug ? kDebugActivityLines : kActivityLines);
    m_activityLog->Append(QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd. hh:mm:ss.zzz"))
                          + QLatin1Char(' ') + text);
}

QPlainTextEdit &TFormKVLS::ActivityLogMemo()
{
    // Before the first DispLog, this returns the plain memo.
    return m_activityLog ? m_activityLog->Memo() : *m_memo;
}

void TFormKVLS::ShowDownloadStatistics()
{
    const TDownloadStatistics &s = m_core.Completion().Statistics();
    const auto show = [this](const char *name, const QString &text) {
        findChild<QLabel *>(QLatin1String(name))->setText(text);
    };
    // A maximum is shown only once its time text is recorded, and an average only when its count
    // is above zero; until then the label is blank.
    show("LabelMaxCompleteTime",
         s.MaxCompleteAt.isEmpty() ? QString() : QString::number(s.MaxCompleteTime) + QLatin1String(" at ") + s.MaxCompleteAt);
    show("LabelAvgCompleteTime", s.CompleteCount > 0 ? QString::number(s.AvgCompleteTime) : QString());
    show("LabelMaxConnectTime",
         s.MaxConnectAt.isEmpty() ? QString() : QString::number(s.MaxConnectTime) + QLatin1String(" at ") + s.MaxConnectAt);
    show("LabelAvgConnectTime", s.ConnectCount > 0 ? QString::number(s.AvgConnectTime) : QString());
}

bool TFormKVLS::Ask(const QString &title, const QString &text, bool offerCancel)
{
    // When set, the test hook replaces the message box.
    if (AskYesNo)
        return AskYesNo(title, text);
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (offerCancel)
        buttons |= QMessageBox::Cancel;
    // Only Yes returns true, so No and Cancel both count as a refusal.
    return QMessageBox::question(this, title, text, buttons) == QMessageBox::Yes;
}

void TFormKVLS::Fail(const QString &title, const QString &text)
{
    if (ShowError)
        ShowError(title, text);
    else
        QMessageBox::critical(this, title, text);
}

void TFormKVLS::Deletegloballog1Click()
{
    if (Ask(LangText(kTextDeleteGlobalLog), LangText(kTextDeleteQuestion)))
        m_core.Events().DeleteGlobalLog();
}

void TFormKVLS::Deletehostlog1Click()
{
    // With no host on the page, an error is shown and nothing is asked.
    const THostData *shown = HostLogHost();
    if (!shown) {
        Fail(LangText(kTextError), LangText(kTextNoHostShown));
        return;
    }
    if (!Ask(LangText(kTextDeleteHostLog), LangText(kTextDeleteQuestion)))
        return;
    // The page shows a record of the model; the model's own pointer is the one to change.
    for (THostData *host : m_core.Model().HostList)
        if (host == shown) {
            // If the shown host is no longer in the model's list, nothing is deleted.
            m_core.Events().DeleteHostLog(host);
            return;
        }
}

void TFormKVLS::ClearLog1Click()
{
    // Deletes the log of the page in view, each after its own confirmation.
    if (m_pages->currentIndex() == kGlobalLogPage)
        Deletegloballog1Click();
    else if (m_pages->currentIndex() == kHostLogPage)
        Deletehostlog1Click();
}

void TFormKVLS::Deletealllogs1Click()
{
    if (Ask(LangText(kTextDeleteAllLogs), LangText(kTextDeleteQuestion)))
        m_core.Events().DeleteAllLogs();
}

} // namespace kvl
