#pragma once
// An event log as the program holds it: the lines stay in their file and memory keeps, per
// line, where it starts, its date and its code. A fleet's logs grow to their line limits
// over hours; holding their text would grow the server by that much. A line reaches the
// file when it is added; the file is written whole only once the lines dropped from the
// front amount to half the log, so that an event costs the same however long the log is.
// Until then the file holds those older lines first; loading it keeps them in the count
// until the next trim. Lines that could not reach the file (or were set directly) are kept
// as text after the filed ones until a whole write takes them along.
#include "foundation/result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace kvl {

class TEventLogList {
public:
    TEventLogList() = default;
    // The lines held in memory only; the next add writes them to its file.
    TEventLogList(const QStringList &lines);
    TEventLogList &operator=(const QStringList &lines);

    // Indexes the lines of the file (LF or CR LF); a missing file gives an empty log.
    Status Load(const QString &path);

    qsizetype size() const { return qsizetype(m_filed.size()) + m_held.size(); }
    bool isEmpty() const { return size() == 0; }
    // Line `index` (0 the oldest); empty when out of range or when its file cannot be read.
    QString at(qsizetype index) const;
    QString first() const { return at(0); }
    QString last() const { return at(size() - 1); }
    // Every line, oldest first.
    QStringList Lines() const;

    // Forgets every line; the file stays as it is.
    void clear();
    // Drops the oldest lines while the log holds `limit` lines or more (below 0 counts as 0).
    void Trim(int limit);
    // Adds the line to the log and to the file at `path` (the log's file from then on).
    Status Append(const QString &path, const QString &line);
    // Deletes the file when it exists; the log is emptied only when that worked. False
    // when the file is missing or could not be deleted.
    bool Delete(const QString &path);

    // Whether the log text is logged on the date of `time` ("yyyymmdd hhnnss"): from the
    // newest line back, lines of later dates are passed over, a line of an earlier date
    // ends the search unless it is a drive added or removed, and a line of that date whose
    // text from its code on starts with the log text and a blank answers yes.
    bool IsLoggedOnDate(const QString &time, const QString &logText) const;

    friend bool operator==(const TEventLogList &log, const QStringList &lines) { return log.Lines() == lines; }
    friend bool operator==(const QStringList &lines, const TEventLogList &log) { return log.Lines() == lines; }

private:
    // A line in the file. Offsets fit 32 bits: the file is rewritten before they would not.
    struct TFiledLine {
        quint32 Offset = 0;
        quint32 Date = 0;      // yyyymmdd when the line starts with 8 digits
        qint16 Code = -1;      // EventCodeOfLine
        bool Regular = false;  // Date holds the line's first 8 characters
    };
    static TFiledLine Describe(const QString &line, qint64 offset);
    QByteArray ReadFiled(qsizetype from, qsizetype to) const;
    // The filed lines; none when the file no longer holds them.
    std::optional<QStringList> FiledLines() const;
    Status WriteWhole(const QString &path, const QString &line);
    // The file ends where the log believes it does and can take the line.
    bool CanAppend(const QString &path, qint64 bytes) const;

    QString m_path;
    QList<TFiledLine> m_filed; // removing from the front costs nothing
    qint64 m_fileEnd = 0;        // end of the last filed line
    bool m_endsWithLineEnd = true;
    qsizetype m_dropped = 0;     // lines the file still holds before the first filed one
    QStringList m_held;          // lines after the filed ones, not in the file
};

} // namespace kvl
