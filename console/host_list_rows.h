#pragma once
// The rows of the host list dialog and their rules, without widgets: filling from the poll
// list, adding with the duplicate test, editing ports and descriptions, removal into the
// archive and delete lists, sorting, and the result handed to the poll-list edit. Also
// the address range, the import lines and the typed port, which the dialog's companions
// use.
#include "core/server/poll_list_edit.h"
#include "foundation/result.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

namespace kvl {

// Values shared by the host list dialog, its companions and the selection window; they
// keep their values while the program runs.
struct THostListShared {
    int DefaultPort = 61230;          // a job's port when its row has no valid one
    bool UseSelectionWindow = false;  // found hosts pass through the selection window
    int MaxJobs = 5;                  // host jobs running at once
    std::atomic<bool> CancelJobs{false};
    int HostSortColumn = -1;
    int SortDirection = 1;
};
THostListShared &HostListShared();

inline constexpr int kHostRowBand = 3;        // rows are tinted in bands of this many
inline constexpr int kMaxHostCandidates = 65536; // of one range, domain or import
inline constexpr qint64 kMaxImportFileBytes = 8LL * 1024 * 1024;
inline constexpr char kNotTestedText[] = "-";
inline constexpr char kFailedVersionText[] = "?";

// Row images of the main form's image list.
inline constexpr int kHostRowImage = 6;
inline constexpr int kStatusImageError = 1;
inline constexpr int kStatusImageHostOnly = 9;
inline constexpr int kStatusImageOk = 10;

struct THostRow {
    QString Caption;       // host name or address as entered
    QString PortText;
    QString Description;
    QString Version = QStringLiteral("-");  // kNotTestedText, without an allocation per row
    QString Status = QStringLiteral("-");
    int StatusImage = -1;
    QString LoadedName;    // the name when the list was filled; empty for rows added since
    QString LoadedPort;
    QString JobLog;        // of the last job on this row
    int JobState = 0;      // 0 idle, 1000 + operation while queued, 1 while running
    bool IsExisting() const { return !LoadedName.isEmpty(); }
};

enum class TAddHost { Added, Duplicate, Blank, Unsafe };

class THostListRows {
public:
    // Describes a host of the poll list for its row (the record's, else the stored one).
    using TDescribe = std::function<QString(const QString &host, const QString &portText)>;

    // One row per poll-list line (field 1 host, field 2 port text) and per restore line
    // (name, port text, description); the removal lists are emptied.
    void Fill(const QStringList &pollLines, const QStringList &restoreLines, const TDescribe &describe);

    // Adds a row unless the name is blank, unsafe as a folder name, or the same name
    // (any case) and port are there already. Up to two leading backslashes are dropped; a
    // port below 1 is the agent's default. Adding a host cancels its pending removal.
    TAddHost AddHost(const QString &name, int port, const QString &description);

    // Room for that many more rows, before adding a range or an import in one go.
    void Reserve(int extra);

    int Count() const { return int(m_rows.size()); }
    const THostRow &At(int index) const { return m_rows[index]; }
    const QList<THostRow> &Rows() const { return m_rows; }
    THostRow &Edit(int index); // a change of caption or port must go through the setters below

    void SetPortText(const QList<int> &indices, const QString &portText);
    void SetDescription(const QList<int> &indices, const QString &description);
    // F2 in the list: the loaded name stays, so the caller sees a rename. Refused (false)
    // for a blank or unsafe name.
    bool Rename(int index, const QString &name);

    bool AnyExisting(const QList<int> &indices) const;
    // Removes the rows; existing hosts among them go to DeleteList or ArchiveList.
    void Remove(QList<int> indices, bool deleteData);

    // Sorts by column (0 host, 1 port as a number, 2 description, 3 version, 4 status).
    void Sort(int column, int direction);

    QStringList ArchiveList;
    QStringList DeleteList;

    // What the poll-list edit applies.
    THostListEdit ToEdit() const;

private:
    static QString DuplicateKey(const QString &name, const QString &portText);
    void EnsureIndex();

    QList<THostRow> m_rows;
    // Names and ports already listed, beside the rows, so that adding a range stays
    // linear; rebuilt after edits that change keys of rows inside the list.
    QHash<QString, int> m_keys;
    bool m_keysValid = false;
    int m_lastPort = -1;
    QString m_lastPortText;
};

// The status text of a status probe's result code: "Error", agent running, host reached
// without agent, host not reachable.
QString StatusProbeText(int result);
// The agent's version as a row shows it: followed by " (S)" for a service, " (A)" for an
// application.
QString AgentVersionText(const QString &version, bool isService);

// The value of the leading digits of a port text; 0 without any.
int LeadingDigitsValue(const QString &text);

// A port typed by the user: 1 to 65535. A text that is not one gives nothing.
std::optional<int> ParseTypedPort(const QString &text);
// What every dialog says of a typed port that is none.
inline constexpr QLatin1String kBadPortText("The port must be a number from 1 to 65535.");

// True when the name can name a host folder (no separator, "..", control character,
// over-long text).
bool IsSafeHostName(const QString &name);

// A computer name as network browsers and users write it, two backslashes before the
// name: up to two leading backslashes are not part of the name.
QString WithoutLeadingBackslashes(const QString &name);

// Every address of the range, octet by octet (each octet from its start to its end
// value, nested from the first); refused when it holds more than `cap` addresses.
Result<QStringList> ExpandIPRange(quint32 start, quint32 end, int cap = kMaxHostCandidates);

struct TImportedHost {
    QString Host;
    QString PortText;
    QString Description;
};
struct TImportLines {
    QList<TImportedHost> Hosts;
    int Skipped = 0;        // a quoted host holding a comma, or a blank host
    bool Capped = false;    // more lines than kMaxHostCandidates; the first ones kept
};

// The lines of an import file: blank lines skipped; a line with one field gets the
// default port; the host is cut at its first "/"; a host still holding a comma or blank
// is skipped.
TImportLines ParseImportLines(const QStringList &lines, int defaultPort);
// The file's lines, refused when unreadable or over kMaxImportFileBytes.
Result<QStringList> ReadImportFile(const QString &fileName);

// Candidate lines of the selection window: host, port text and description fields.
QStringList CandidateLines(const QList<TImportedHost> &hosts);

} // namespace kvl
