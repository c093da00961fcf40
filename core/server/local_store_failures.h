#pragma once
// A report that arrived but could not be stored here (a full disk, a folder that cannot
// be made or written) is this server's failure, not the host's: the host keeps its
// online state and raises no event. Each cause is written to the diagnostic log once,
// until storing succeeds again, so that a full disk does not write a line per poll.
#include <QSet>
#include <QString>

namespace kvl {

inline constexpr char kLocalStoreFailureText[] = "Cannot store reports on this server: ";

class TLocalStoreFailures {
public:
    // Logs the cause unless it was logged since the last success; true when logged.
    bool Report(const QString &cause, const QString &path);
    // A report was stored: the next failure is logged again.
    void Succeeded() { m_logged.clear(); }

private:
    QSet<QString> m_logged;
};

} // namespace kvl
