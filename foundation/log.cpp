// Minimal appender; the full routine (line forms, locale separators, trimming) replaces it.
#include "foundation/log.h"

#include "foundation/data_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>

namespace kvl {

bool WriteLog(const QString &text, const QString &fileName, int limitKB)
{
    static QMutex lock;
    QMutexLocker locker(&lock);
    QString path = fileName.isEmpty() ? QStringLiteral("Log.txt") : fileName;
    if (QDir::isRelativePath(path))
        path = GetDataFolder() + path;
    QFile file(path);
    if (!file.open(QIODevice::Append))
        return false;
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy  hh:mm:ss.zzz"))
                         + QStringLiteral("  ") + text + QStringLiteral("\r\n");
    return file.write(line.toUtf8()) >= 0;
}

} // namespace kvl
