#pragma once
// The jobs of the host list dialog: the selected rows are queued, at most MaxJobs run at
// once, and each finished job writes its outcome into its row. No widgets: the dialog
// shows the progress and the log lines it is told.
#include "core/jobs/host_job_batch.h"
#include "console/host_list_rows.h"
#include "core/jobs/host_process.h"

#include <QObject>

#include <memory>

namespace kvl {

inline constexpr char kDeployLogName[] = "deploy.txt";
inline constexpr char kDeploySessionLine[] = "-- deploy session --";

class THostListJobs : public QObject {
    Q_OBJECT
public:
    // `settings` is completed with the shared cancel flag.
    THostListJobs(THostListRows &rows, THostProcessSettings settings, QObject *parent = nullptr);

    // Queues the rows (an operation given as hexadecimal text, "0000" a status test) and
    // starts the first jobs; every other row goes idle. The number of jobs queued.
    int Start(const QString &operationText, const QList<int> &rows);
    bool IsRunning() const { return m_batch.IsBusy(); }
    int JobTotal() const { return m_batch.Total(); }
    int RunningJobs() const { return m_batch.Running(); }
    int FinishedJobs() const { return m_batch.FinishedCount(); }
    // "n / total"
    QString CountText() const;
    int Percent() const { return m_batch.Percent(); }
    const THostProcessSettings &Settings() const { return m_settings; }

signals:
    void Progress();
    void LogLine(const QString &line);
    void RowChanged(int row);
    // Nothing queued and nothing running: the rows whose job failed, to be selected.
    void BatchEnded(const QList<int> &failedRows);

private:
    void StartJob(int tag);
    void ThrFinish(THostProcess *job, quint64 generation);

    THostListRows &m_rows;
    THostProcessSettings m_settings;
    THostJobBatch m_batch;
    quint64 m_generation = 0;
    QList<int> m_failed;
};

} // namespace kvl
