#pragma once
// Whole files as bytes, for tests that hand files to the code or look at what it wrote.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace kvl::test {

// Empty when the file cannot be read.
inline QByteArray ReadFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace kvl::test
