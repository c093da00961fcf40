/*
 * Gives GoogleTest PrintTo overloads, so failed checks on a QString or a QStringList show the
 * texts quoted, a list inside braces.
 */
#pragma once
// Readable GoogleTest output for Qt texts.
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '{';
    for (const QString &text : list)
        *out << " \"" << text.toStdString() << '"';
    *out << " }";
}
