#pragma once
// A pushed report on its way from the socket to the host's folder. The endpoint turns the
// report text as it arrives into the form a report file has (the agents' code page, lines
// ended by CR LF). A report of usual size stays in memory, within a budget of its own, and
// the download of the pushed host writes it once and loads it from the bytes in hand, as
// a polled one; a larger one, or any beyond that budget, streams into a private spool file
// that the download moves into place, so that no large report is held whole in memory
// before it is loaded. The bytes waiting count against the endpoint's budget until the
// report is stored or dropped.
#include "foundation/result.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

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

// A finished pushed report: its bytes in hand, or a spool file. The file is removed with
// the last reference unless it was moved into place; the bytes taken from the budgets are
// given back then.
class TPushedReportFile {
public:
    TPushedReportFile(QString path, qint64 budgetBytes, std::shared_ptr<TPushBodyBudget> budget);
    // In memory: `memoryBytes` of `memoryBudget` stay taken while the bytes live.
    TPushedReportFile(QByteArray bytes, qint64 budgetBytes, std::shared_ptr<TPushBodyBudget> budget,
                      qint64 memoryBytes, std::shared_ptr<TPushBodyBudget> memoryBudget);
    ~TPushedReportFile();
    TPushedReportFile(const TPushedReportFile &) = delete;
    TPushedReportFile &operator=(const TPushedReportFile &) = delete;

    // Empty for a report in memory.
    const QString &Path() const { return m_path; }
    bool InMemory() const { return m_path.isEmpty(); }
    // The report file's bytes of a report in memory.
    const QByteArray &Bytes() const { return m_bytes; }
    // Bytes of the report file it makes.
    qint64 Size() const;
    // Renames the file to `target` (a copy when they lie on different file systems) and
    // returns its bytes.
    Result<QByteArray> MoveTo(const QString &target) const;

private:
    QString m_path;
    QByteArray m_bytes;
    qint64 m_budgetBytes;
    std::shared_ptr<TPushBodyBudget> m_budget;
    qint64 m_memoryBytes = 0;
    std::shared_ptr<TPushBodyBudget> m_memoryBudget;
};
using PPushedReportFile = std::shared_ptr<const TPushedReportFile>;

// Writes the decoded text of one pushed report as it arrives: each byte as the code page
// turns it into text and back (so the bytes are what the report text would be written as),
// every line ended by CR LF, the last one too. Up to keepInMemory bytes stay in memory;
// the first byte beyond opens a new spool file and everything goes there.
class TPushReportWriter {
public:
    TPushReportWriter(QString spoolFolder, const QByteArray &codePage, qint64 maxFileBytes, qint64 keepInMemory = 0);
    ~TPushReportWriter();
    TPushReportWriter(const TPushReportWriter &) = delete;
    TPushReportWriter &operator=(const TPushReportWriter &) = delete;

    void Write(const char *data, qsizetype size);
    // Ends the last line and closes the file; false when it could not be written whole.
    bool Finish();
    // After Finish: the report stayed in memory (TakeBytes), or is a file (TakeFile).
    bool InMemory() const { return m_fd < 0 && m_path.isEmpty() && m_error.isEmpty(); }
    QByteArray TakeBytes();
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
    qint64 m_keepInMemory;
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
