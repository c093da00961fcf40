#pragma once
// The alert program: run on an event as smartd runs its -M exec script, by its argument
// list and never through a shell, with the event in KORVANEL_* environment variables.
// Each run is a process group of its own that the time-out ends whole (a script's
// children too); its exit code and first lines of output go to NetLog.txt. At most
// MaxRunning runs at once; the events beyond wait their turn in order.
#include "core/alerts/alert_event.h"
#include "core/alerts/webhook_settings.h"

#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>

class QProcess;

namespace kvl {

// The environment variables of one event, every value made safe: control characters
// (line breaks, NUL, escapes) become blanks and a value is cut at MaxEnvValueChars.
inline constexpr int MaxEnvValueChars = 1024;
QList<QPair<QString, QString>> AlertProgramVariables(const TAlertEvent &event);
QString SafeEnvValue(const QString &value);

// How one run ended.
struct TProgramRun {
    bool Started = false;
    bool TimedOut = false;
    int ExitCode = -1;
    // The first lines of its standard output and error, or why it did not start.
    QStringList Output;

    // "exit code 0: first line" or "not started: No such file".
    QString Summary() const;
};

// Lines and bytes of a run's output kept for the log.
inline constexpr int KeptOutputLines = 5;
inline constexpr int KeptOutputBytes = 4096;

// Runs the program for one event and waits for it (--test-alert, the Test button).
TProgramRun RunAlertProgramAndWait(const TAlertProgramSettings &settings, const TAlertEvent &event);

class TAlertProgram : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxRunning = 3;
    // Events that wait at most; beyond it the oldest leave, logged. A fleet-wide event
    // must not start a thousand scripts.
    static constexpr int MaxWaiting = 100;
    // After the time-out the group gets SIGTERM, and SIGKILL this much later.
    static constexpr int KillGraceMs = 3000;

    explicit TAlertProgram(const TAlertProgramSettings &settings, QObject *parent = nullptr);
    // Ends every run still going, group and all.
    ~TAlertProgram() override;

    // Runs the program for the event when its kind is chosen.
    void Enqueue(const TAlertEvent &event);
    int Running() const { return int(m_running.size()); }
    int Waiting() const { return int(m_waiting.size()); }

signals:
    void RunFinished(const kvl::TAlertEvent &event, const kvl::TProgramRun &run);

private:
    struct TRun;
    void StartNext();
    void Done(TRun *run);

    const TAlertProgramSettings &m_settings;
    QList<TAlertEvent> m_waiting;
    QList<TRun *> m_running;
};

} // namespace kvl
