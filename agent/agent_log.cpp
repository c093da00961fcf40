#include "agent/agent_log.h"

#include "foundation/log.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <cstdio>

namespace kvl::agent {

namespace {

QMutex g_mutex;
QString g_file;
bool g_fileFailed = false;

} // namespace

void SetAgentLogFile(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    g_file = path;
    g_fileFailed = false;
    if (!path.isEmpty())
        QDir().mkpath(QFileInfo(path).absolutePath());
}

void AgentLog(const QString &text)
{
    const QByteArray line = text.toUtf8();
    std::fprintf(stderr, "korvanel-agent: %s\n", line.constData());
    std::fflush(stderr);
    QMutexLocker lock(&g_mutex);
    if (g_file.isEmpty())
        return;
    // Said once: a log file that cannot be written must not fill the journal with the same complaint.
    if (!WriteLog(text, g_file, kAgentLogLimitKB) && !g_fileFailed) {
        g_fileFailed = true;
        std::fprintf(stderr, "korvanel-agent: cannot write the log file %s\n", g_file.toUtf8().constData());
    } else {
        g_fileFailed = false;
    }
}

} // namespace kvl::agent
