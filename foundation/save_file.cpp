#include "foundation/save_file.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kvl {

Status CommitWhole(QSaveFile &file)
{
    const auto failed = [&file] {
        const QString reason = file.errorString();
        file.cancelWriting();
        file.commit(); // drops the temporary file
        return Status::Fail(QStringLiteral("Cannot write %1: %2").arg(file.fileName(), reason));
    };
    if (!file.isOpen())
        return Status::Fail(QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return failed();
    if (!file.commit())
        return Status::Fail(QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
    return Status::Ok();
}

Status WriteNewFileWhole(const QString &path, const QByteArray &bytes, bool replace)
{
    QFile file(path + QStringLiteral(".part"));
    if (!file.open(QIODevice::WriteOnly | (replace ? QIODevice::Truncate : QIODevice::NewOnly)))
        return Status::Fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    QString reason = file.errorString();
    file.close();
    // QFile::rename never replaces an existing file; rename(2) does, in one step.
    bool named = false;
    if (written && replace) {
        named = std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) == 0;
        if (!named)
            reason = QString::fromLocal8Bit(std::strerror(errno));
    } else if (written) {
        named = file.rename(path);
        if (!named)
            reason = file.errorString();
    }
    if (!named) {
        file.remove();
        return Status::Fail(QStringLiteral("Cannot write %1: %2").arg(path, reason));
    }
    return Status::Ok();
}

} // namespace kvl
