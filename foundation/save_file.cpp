#include "foundation/save_file.h"

#include <QSaveFile>

namespace kvl {

bool OpenOwnerOnly(QSaveFile &file)
{
    return file.open(QIODevice::WriteOnly) && file.setPermissions(kOwnerOnly);
}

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

} // namespace kvl
