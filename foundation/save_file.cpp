#include "foundation/save_file.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kvl {

namespace {

// Qt names a write cut short by a full disk only "Unknown error" (the file engine keeps
// no error for a partial write), and commit() forgets the error it met. The system's
// own error, taken right after the failing call, names the reason.
QString Reason(const QSaveFile &file, int systemError)
{
    static const QString unknown = QFile().errorString();
    const QString reason = file.errorString();
    if ((reason.isEmpty() || reason == unknown) && systemError != 0)
        return QString::fromLocal8Bit(std::strerror(systemError));
    return reason;
}

} // namespace

bool OpenOwnerOnly(QSaveFile &file)
{
    return file.open(QIODevice::WriteOnly) && file.setPermissions(kOwnerOnly);
}

Status CommitWhole(QSaveFile &file)
{
    const auto cannot = [&file](const QString &reason) {
        return Status::Fail(QStringLiteral("Cannot write %1: %2").arg(file.fileName(), reason));
    };
    if (!file.isOpen())
        return cannot(file.errorString());
    errno = 0;
    const bool flushed = file.flush();
    const int flushError = errno;
    if (!flushed || file.error() != QFileDevice::NoError) {
        const QString reason = Reason(file, flushError);
        file.cancelWriting();
        file.commit(); // drops the temporary file
        return cannot(reason);
    }
    errno = 0;
    if (!file.commit())
        return cannot(Reason(file, errno));
    return Status::Ok();
}

Status WriteAndCommitWhole(QSaveFile &file, const QByteArray &bytes)
{
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        const QString reason = Reason(file, errno);
        file.cancelWriting();
        file.commit(); // drops the temporary file
        return Status::Fail(QStringLiteral("Cannot write %1: %2").arg(file.fileName(), reason));
    }
    return CommitWhole(file);
}

bool AppendOnOwnLine(QFile &file, const QByteArray &line, const QByteArray &lineEnd)
{
    QByteArray bytes = line;
    const qint64 size = file.size();
    if (size > 0 && file.seek(size - 1) && file.read(1) != "\n")
        bytes.prepend(lineEnd);
    return file.write(bytes) == bytes.size();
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
