#include "support/stand_in_program.h"

#include <QFile>

namespace kvl::test {

bool WriteStandInProgram(const QString &path, const QByteArray &script)
{
    QFile file(path);
    // A short write counts as failure, so a script only partly written is never given execute
    // permission.
    if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
        return false;
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QStringList ReadFileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace kvl::test
