/*
 * Runs host jobs for the chosen list rows and writes each outcome back into its row. Start encodes
 * every row's JobState as 0 for idle, 1 for running, or kQueuedBase plus the operation for queued.
 * It then hands the queued rows to the batch, which calls StartJob for each job it starts. Each
 * THostProcess reports back through ThrFinish, which updates the row, the failed list and the
 * progress, and emits BatchEnded when the batch says it has ended. A generation counter, raised
 * for each batch that starts, makes callbacks from older batches do nothing.
 */
#include "console/host_list_jobs.h"

#include "core/model/host_keys.h"
#include "foundation/lang_text.h"
#include "foundation/log.h"

#include <QDir>

namespace kvl {
namespace {

// While queued, operation 0x10 is stored as 1016; StartJob subtracts the base to get 16 back.
constexpr int kQueuedBase = 1000;
constexpr int kRunning = 1;

// Deployment jobs leave their log in the host's folder.
void WriteDeployLog(const QString &host, int port, const QString &log)
{
    const Result<QString> folder = GetHostDataFolder(host, QString::number(port));
    // Any failure, from naming the folder to creating it, drops the log silently; the folder is
    // used only when ResolvesInsideHostData accepts it.
    if (!folder || !QDir().mkpath(GetHostDataRoot()) || !ResolvesInsideHostData(folder.Value())
        || !QDir().mkpath(folder.Value()))
        return;
    WriteLog(QLatin1String(kDeploySessionLine) + log, folder.Value() + QLatin1Char('/') + QLatin1String(kDeployLogName));
}

} // namespace

THostListJobs::THostListJobs(THostListRows &rows, THostProcessSettings settings, QObject *parent)
    : QObject(parent), m_rows(rows), m_settings(std::move(settings)),
      m_batch(HostListShared().MaxJobs, HostListShared().CancelJobs, [this](int tag) { StartJob(tag); })
{
    m_settings.CancelJobs = &HostListShared().CancelJobs;
}

QString THostListJobs::CountText() const
{
    return QString::number(m_batch.FinishedCount()) + QStringLiteral(" / ") + QString::number(m_batch.Total());
}

int THostListJobs::Start(const QString &operationText, const QList<int> &rows)
{
    bool ok = false;
    // Text that is not hexadecimal runs operation 0, the status test.
    const int op = operationText.toInt(&ok, 16);
    const int operation = ok ? op : 0;
    for (int i = 0; i < m_rows.Count(); ++i)
        m_rows.Edit(i).JobState = 0;
    QList<int> queued;
    for (const int i : rows)
        if (i >= 0 && i < m_rows.Count() && m_rows.At(i).JobState == 0) {
            m_rows.Edit(i).JobState = kQueuedBase + operation;
            queued.append(i);
        }
    if (queued.isEmpty())
        return 0;
    // Jobs of a cancelled batch may still end; they count for nothing now.
    ++m_generation;
    m_failed.clear();
    HostListShared().CancelJobs = false;
    m_batch.Begin(queued);
    emit Progress();
    return int(queued.size());
}

void THostListJobs::StartJob(int tag)
{
    THostRow &row = m_rows.Edit(tag);
    const int op = row.JobState - kQueuedBase;
    row.JobState = kRunning;
    // Port text that does not parse, or that is below 1, falls back to the shared default port.
    const int port = ParsePortText(row.PortText).value_or(0) > 0 ? *ParsePortText(row.PortText)
                                                                  : HostListShared().DefaultPort;
    const quint64 generation = m_generation;
    THostProcess::Create(
        tag, row.Caption, port, op, {}, 0, m_settings, this,
        [this, generation](THostProcess *job) { ThrFinish(job, generation); },
        [this, generation](const QString &line) {
            if (generation == m_generation)
                emit LogLine(line);
        });
}

void THostListJobs::ThrFinish(THostProcess *job, quint64 generation)
{
    if (generation != m_generation)
        return;
    // The batch is told of every finish, cancelled or not.
    const bool ended = m_batch.Finished();
    emit Progress();
    if (HostListShared().CancelJobs)
        return;
    const int tag = job->Tag();
    if (tag >= 0 && tag < m_rows.Count()) {
        THostRow &row = m_rows.Edit(tag);
        row.JobState = 0;
        row.JobLog = job->LogText();
        if (job->Op() == OpStatus) {
            row.Status = StatusProbeText(job->Result());
            if (job->Result() == kJobDone) {
                row.Version = AgentVersionText(job->AgentVersion(), job->IsService());
                row.StatusImage = kStatusImageOk;
            } else {
                row.Version = QLatin1String(kFailedVersionText);
                // Failed status tests are remembered so that BatchEnded can hand their rows back
                // for selection.
                row.StatusImage = job->Result() == kJobHostOnly ? kStatusImageHostOnly : kStatusImageError;
                m_failed.append(tag);
            }
        } else if (job->Op() == OpDeployApplication || job->Op() == OpDeployService) {
            WriteDeployLog(job->Host(), job->Port(), job->LogText());
        }
        emit RowChanged(tag);
    }
    if (ended)
        emit BatchEnded(m_failed);
}

} // namespace kvl
