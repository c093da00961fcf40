#pragma once
// Runs smartctl by its argument list (never through a shell) with a time-out, without
// blocking the event loop; a run that hangs is killed and reported as timed out, so one
// hung disk holds nobody else's data.
#include "agent/report_input.h"

#include <QObject>
#include <QString>

#include <functional>

namespace kvl::agent {

// More than any disk's JSON; a program that prints more is cut there (and the JSON then
// fails to parse, which its report says).
inline constexpr qint64 kMaxSmartctlOutputBytes = 8 * 1024 * 1024;

// How long a killed run may take to end before it is reported without waiting further.
inline constexpr int kKillGraceMs = 5000;

class TSmartctlRunner : public QObject {
    Q_OBJECT
public:
    using TDone = std::function<void(const TSmartctlRun &run)>;

    TSmartctlRunner(QString program, int timeoutMs, QObject *parent = nullptr);

    // `done` runs in this thread once the program has ended, failed to start or timed out.
    void Run(const QStringList &args, TDone done);
    // Blocking form for --once and tests.
    TSmartctlRun RunAndWait(const QStringList &args);

    // A configuration read again: the next run uses them.
    void SetProgram(const QString &program, int timeoutMs)
    {
        m_program = program;
        m_timeoutMs = timeoutMs;
    }
    const QString &Program() const { return m_program; }
    int TimeoutMs() const { return m_timeoutMs; }

private:
    QString m_program;
    int m_timeoutMs;
};

} // namespace kvl::agent
