#pragma once
// Runs one outside program at a time without blocking the window that started it, and
// reports its exit code in the main thread. The process belongs to the runner: when the
// window that owns the runner goes, the program is ended and nothing is reported to it.
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kvl {

class TProgramRunner : public QObject {
    Q_OBJECT
public:
    // A program that could not start, or ended by a crash.
    static constexpr int NotStarted = -1;
    static constexpr int Crashed = 3;

    explicit TProgramRunner(QObject *parent = nullptr);
    ~TProgramRunner() override;

    // Starts the program with its arguments (no shell). False when a run is still going;
    // a program that cannot start reports Finished(NotStarted) from the event loop.
    bool Start(const QString &program, const QStringList &arguments);
    bool Running() const { return m_running; }

Q_SIGNALS:
    void Finished(int exitCode);

private:
    void Done(int exitCode);

    QProcess *m_process = nullptr;
    bool m_running = false;
};

} // namespace kvl
