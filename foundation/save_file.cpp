#include "foundation/save_file.h"

#include <QFile>
#include <QSaveFile>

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

Status WriteNewFileWhole(const QString &path, const QByteArray &bytes)
{
    QFile file(path + QStringLiteral(".part"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return Status::Fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    const QString reason = file.errorString();
    file.close();
    // QFile::rename never replaces an existing file.
    if (!written || !file.rename(path)) {
        const QString why = written ? file.errorString() : reason;
        file.remove();
        return Status::Fail(QStringLiteral("Cannot write %1: %2").arg(path, why));
    }
    return Status::Ok();
}

} // namespace kvl
