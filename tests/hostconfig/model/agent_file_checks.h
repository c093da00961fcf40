#pragma once
// Checks shared by the agent file tests: the bytes of a saved file against its expected
// file, and that the lines the editor does not own come through unchanged and in order.
#include "support/file_bytes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <gtest/gtest.h>

namespace kvl::test {

inline QString AgentFixture(const QString &name)
{
    return QStringLiteral(KVL_FIXTURES_DIR "/agentfiles/") + name;
}

// On a difference the saved bytes are left beside the test program for a look.
inline void ExpectBytesAsExpected(const QByteArray &saved, const QString &expectedName)
{
    const QByteArray expected = ReadBytes(AgentFixture(expectedName));
    if (saved != expected)
        WriteBytes(expectedName + QStringLiteral(".actual"), saved);
    EXPECT_EQ(saved, expected) << expectedName.toStdString() << " (the saved file is in " << expectedName.toStdString()
                               << ".actual)";
}

// Every line of `before` that isEditorLine(section, key) does not claim is found in
// `after`, unchanged and in the same order.
inline void ExpectForeignLinesKept(const QByteArray &before, const QByteArray &after,
                                   const std::function<bool(const QByteArray &, const QByteArray &)> &isEditorLine)
{
    const QList<QByteArray> out = after.split('\n');
    qsizetype at = 0;
    QByteArray section;
    for (const QByteArray &line : before.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (trimmed.startsWith('[')) {
            section = trimmed.mid(1, trimmed.size() - 2).toLower();
        } else {
            const qsizetype eq = trimmed.indexOf('=');
            if (eq > 0 && !trimmed.startsWith(';') && isEditorLine(section, trimmed.left(eq).trimmed().toLower()))
                continue;
        }
        while (at < out.size() && out[at].trimmed() != trimmed)
            ++at;
        EXPECT_LT(at, out.size()) << "lost or moved: " << trimmed.toStdString();
        if (at == out.size())
            return;
        ++at;
    }
}

} // namespace kvl::test
