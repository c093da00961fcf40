/*
 * Records, for each failure cause, the host folders it has hit. A cause is logged only when its
 * set of folders goes from empty to non-empty, and a recovery line is written once no cause is
 * left. Running out of file descriptors is a single process-wide flag instead.
 */
#include "core/server/local_store_failures.h"

#include "foundation/log.h"

#include <cerrno>
#include <cstring>

namespace kvl {
namespace {

// The cause is matched against the local C library's texts for EMFILE and ENFILE, so it is
// recognised only when it contains that text.
bool IsOpenFileLimitError(const QString &cause)
{
    for (const int error : {EMFILE, ENFILE})
        if (cause.contains(QString::fromLocal8Bit(std::strerror(error))))
            return true;
    return false;
}

} // namespace

bool TLocalStoreFailures::Report(const QString &cause, const QString &hostFolder, const QString &path)
{
    if (IsOpenFileLimitError(cause)) {
        // While the flag is set, repeats stay silent until any stored report clears it.
        if (m_outOfDescriptors)
            return false;
        m_outOfDescriptors = true;
        Notice(QLatin1String(kOpenFileLimitStoreText) + cause + QStringLiteral(" (") + path + QLatin1Char(')'));
        return true;
    }
    // operator[] inserts an empty set for a new cause, so first is true exactly when the cause is
    // new or had cleared; a folder reported twice counts once.
    QSet<QString> &folders = m_folders[cause];
    const bool first = folders.isEmpty();
    folders.insert(hostFolder);
    if (first)
        Notice(QLatin1String(kLocalStoreFailureText) + cause + QStringLiteral(" (") + path + QLatin1Char(')'));
    return first;
}

void TLocalStoreFailures::Succeeded(const QString &hostFolder)
{
    // Common path: nothing is failing, so a success changes nothing and logs nothing.
    if (m_folders.isEmpty() && !m_outOfDescriptors)
        return;
    // Any folder's success clears the descriptor flag, since it belongs to no folder.
    m_outOfDescriptors = false;
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        it->remove(hostFolder);
        it = it->isEmpty() ? m_folders.erase(it) : std::next(it);
    }
    // This also logs when only the descriptor flag was set, because m_folders was already empty.
    if (m_folders.isEmpty())
        Notice(QLatin1String(kLocalStoreRecoveredText));
}

void TLocalStoreFailures::Notice(const QString &line)
{
    WriteLog(line);
    if (OnNotice)
        OnNotice(line);
}

} // namespace kvl
