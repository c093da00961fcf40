#pragma once
// A report that arrived but could not be stored here (a full disk, a folder that cannot
// be made or written) is this server's failure, not the host's: the host keeps its
// online state and raises no event. Each cause is written to the diagnostic log once,
// however many host folders it hits, and again only after every folder it hit has
// stored a report since, so that a full disk does not write a line per poll. When the
// last cause has cleared, one line says that reports are stored again.
//
// Running out of descriptors is no fault of the storage: it is named as what it is, and
// as it belongs to the process rather than a folder, the next report stored anywhere
// clears it.
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>

namespace kvl {

inline constexpr char kLocalStoreFailureText[] = "Cannot store reports on this server: ";
inline constexpr char kLocalStoreRecoveredText[] = "Reports are stored on this server again";
inline constexpr char kOpenFileLimitStoreText[] = "Cannot store reports for now, the open file limit is reached: ";

class TLocalStoreFailures {
public:
    // Each line written to the diagnostic log also goes here: the log may sit on the very
    // disk that is full, so the service's journal or the window shows it as well.
    std::function<void(const QString &line)> OnNotice;

    // The cause of a failure in a host folder, and the path it hit; true when logged.
    bool Report(const QString &cause, const QString &hostFolder, const QString &path);
    // A report was stored in the host folder.
    void Succeeded(const QString &hostFolder);

private:
    void Notice(const QString &line);

    QHash<QString, QSet<QString>> m_folders; // by cause: the folders it hit
    bool m_outOfDescriptors = false;
};

} // namespace kvl
