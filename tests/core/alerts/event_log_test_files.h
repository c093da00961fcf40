#pragma once
// Reading back the log files the tests make the server write.
#include "core/model/qt_print.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace kvl::test {

// The lines of a file the program wrote with CR LF ends (UTF-8); none when it is missing.
inline QStringList ReadLogLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace kvl::test
