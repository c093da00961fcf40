#pragma once
// A pushed report on its way from the socket to the host's folder. The endpoint writes the
// report text as it arrives, in the form a report file has (the agents' code page, lines
// ended by CR LF), into a private spool file; the download of the pushed host moves that
// file into place. So a report is never held whole in memory before it is loaded, and the
// bytes waiting in spool files count against the endpoint's budget until the file is gone.
#include "foundation/result.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kvl {

// Bytes of push bodies being received or waiting to be stored.
class TPushBodyBudget {
public:
    explicit TPushBodyBudget(qint64 limit) : m_limit(limit) {}
    // False, and nothing taken, when the bytes would pass the limit.
    bool Take(qint64 bytes);
    void Give(qint64 bytes) { m_used -= bytes; }
    qint64 Used() const { return m_used; }
    qint64 Limit() const { return m_limit; }

private:
    const qint64 m_limit;
    std::atomic<qint64> m_used{0};
};

// A finished spool file. Removed with the last reference unless it was moved into place,
// and its bytes given back to the budget then.
class TPushedReportFile {
public:
    TPushedReportFile(QString path, qint64 budgetBytes, std::shared_ptr<TPushBodyBudget> budget);
    ~TPushedReportFile();
    TPushedReportFile(const TPushedReportFile &) = delete;
    TPushedReportFile &operator=(const TPushedReportFile &) = delete;

    const QString &Path() const { return m_path; }
    // Renames the file to `target` (a copy when they lie on different file systems) and
    // returns its bytes.
    Result<QByteArray> MoveTo(const QString &target) const;

private:
    QString m_path;
    qint64 m_budgetBytes;
    std::shared_ptr<TPushBodyBudget> m_budget;
};
using PPushedReportFile = std::shared_ptr<const TPushedReportFile>;

// Writes the decoded text of one pushed report into a new spool file as it arrives: each
// byte as the code page turns it into text and back (so the file is what the report text
// would be written as), every line ended by CR LF, the last one too.
class TPushReportWriter {
public:
    TPushReportWriter(QString spoolFolder, const QByteArray &codePage, qint64 maxFileBytes);
    ~TPushReportWriter();
    TPushReportWriter(const TPushReportWriter &) = delete;
    TPushReportWriter &operator=(const TPushReportWriter &) = delete;

    void Write(const char *data, qsizetype size);
    // Ends the last line and closes the file; false when it could not be written whole.
    bool Finish();
    // The file grew past maxFileBytes; nothing more is written.
    bool Over() const { return m_over; }
    const QString &Error() const { return m_error; }
    // The text's bytes as received, before any line ending was changed.
    qint64 TextBytes() const { return m_textBytes; }
    // Its first bytes, enough to tell a text of one character or the silence notice.
    const QByteArray &FirstBytes() const { return m_first; }
    // The finished file, handed on; the writer no longer removes it.
    QString TakeFile();

private:
    bool Open();
    void Put(const char *data, qsizetype size);
    void FlushBuffer();

    QString m_folder;
    std::optional<std::array<char, 256>> m_map;
    qint64 m_maxFileBytes;
    QString m_path;
    int m_fd = -1;
    QByteArray m_buffer;
    qint64 m_fileBytes = 0;
    qint64 m_textBytes = 0;
    QByteArray m_first;
    bool m_lastWasCR = false;
    char m_lastByte = 0;
    bool m_over = false;
    QString m_error;
};

// Removes spool files that no running server owns (left by an earlier process).
void RemoveStaleSpoolFiles(const QString &spoolFolder);

} // namespace kvl
