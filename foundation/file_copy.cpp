#include "foundation/file_copy.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace kvl {

int CopyFileWithProgress(const QString &source, const QString &target, const TCopyCallback &callback)
{
    const QFileInfo info(source);
    if (!info.exists() || info.isDir())
        return kCopySourceMissing;
    // A FIFO or a device would hold the copy on its open or feed it without end, and a
    // socket cannot be opened at all: only a plain file is a source.
    if (!info.isFile())
        return kCopySourceUnreadable;
    const QFileDevice::Permissions permissions = info.permissions();
    const QDateTime modified = info.lastModified();
    const qint64 total = info.size();

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return kCopySourceUnreadable;
    const QString part = target + QLatin1String(kCopyPartSuffix);
    QFile out(part);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return kCopyTargetUncreatable;
    auto fail = [&](int code) {
        out.close();
        QFile::remove(part);
        return code;
    };

    QByteArray block(kCopyBlockSize, Qt::Uninitialized);
    qint64 copied = 0;
    for (;;) {
        const qint64 got = in.read(block.data(), block.size());
        if (got < 0)
            return fail(kCopyReadError);
        // A short block is no end: only a read that gives nothing is.
        if (got == 0)
            break;
        if (out.write(block.constData(), got) != got)
            return fail(kCopyWriteError);
        copied += got;
        bool cancel = false;
        if (callback)
            callback(target, cancel, copied, total);
        if (cancel)
            return fail(kCopyCancelled);
    }
    if (!out.flush())
        return fail(kCopyWriteError);
    if (modified.isValid())
        out.setFileTime(modified, QFileDevice::FileModificationTime);
    out.close();
    out.setPermissions(permissions | QFileDevice::WriteOwner);
    // rename() replaces an existing target in one step.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(part);
        return kCopyWriteError;
    }
    QFile::setPermissions(target, permissions);
    return kCopyDone;
}

} // namespace kvl
