#pragma once
// The poll list: one entry per host whose agent is asked for its report, kept in
// "hosts.cfg" in the data folder, and the removal list "pollremove.dat" of hosts that are
// no longer polled and leave "hosts.cfg" at the next start.
//
// A line of "hosts.cfg" is the quoted host, a comma, the port and a comma (the third
// field empty). Older files carry the unquoted host, the port and a description; those
// lines are converted at load. Web-service entries are named "CLOUD:" and a provider id.
//
// The file is often written by hand. Lines end at CR LF, LF or a lone CR; a line that
// begins with ";" or "#" is a comment. A save writes every line the user did not change
// with the bytes it was read with, and lines that are not polled (comments, blank lines,
// lines naming no pollable host) where they stood, so that a save never changes the
// meaning of a line. A file with a UTF-16 byte-order mark is read and saved as UTF-16.
#include "foundation/result.h"

#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kvl {

struct TCustomization;

inline constexpr QLatin1String PollListFileName("hosts.cfg");
inline constexpr QLatin1String PollRemoveFileName("pollremove.dat");

// The run-time mark of an entry: set while one report download of the entry runs.
struct TRunMark {
    quint64 DownloadId = 0;  // the download the mark belongs to
    qint64 StartMs = 0;      // monotonic start, for the age of the mark
    double StartSerial = 0;  // day number of the start, for the debug copy only
};

struct TPollEntry {
    QString Name;            // the line of "hosts.cfg", or a web-service entry
    std::optional<TRunMark> Mark;
    // The line's bytes as the file held them, and the Name the load made of them. While
    // Name is still that, a save writes the bytes again; an edited or new line is written
    // in its current form.
    QByteArray ReadBytes;
    QString ReadName;

    bool IsAsRead() const { return !ReadBytes.isNull() && Name == ReadName; }

    QString Host() const;     // first field, trimmed
    QString PortText() const; // second field as written; "61230" when the line names none
    int Port() const;         // the port, 61230 when the text is not a number
    // "" without a mark, else the start's day number (8 decimals) followed by ",A".
    QString ValueText() const;
};

class TPollList {
public:
    int Count() const { return int(m_entries.size()); }
    bool IsEmpty() const { return m_entries.empty(); }
    bool IsValidIndex(int index) const { return index >= 0 && index < Count(); }
    const TPollEntry &At(int index) const { return m_entries[size_t(index)]; }
    TPollEntry &At(int index) { return m_entries[size_t(index)]; }

    QStringList Names() const;
    // Entries without marks, one per non-blank line; a line's text after "=" is dropped.
    void SetNames(const QStringList &lines);
    // The entries as given, without marks. The lines that are not polled stay.
    void SetEntries(std::vector<TPollEntry> entries);
    void Append(const QString &name)
    {
        TPollEntry entry;
        entry.Name = name;
        m_entries.push_back(std::move(entry));
    }
    void RemoveAt(int index) { m_entries.erase(m_entries.begin() + index); }

    // Missing or unreadable file: an empty list and false. Lines that name no pollable
    // host are not polled, each with a line in the diagnostic log, and are kept as they
    // stand for every later save; so are comments and blank lines, without a word.
    bool LoadFromFile(const QString &path);
    // Lines ended by CR LF, written whole in the encoding the file was read in; the lines
    // the load did not take stay where they stood.
    Status SaveToFile(const QString &path) const;
    // The lines of the file that are not polled, as read.
    QStringList KeptLines() const;
    // "name=value" lines, as the debug copy shows them.
    QString DebugText() const;

    // How the file stores its text; a save writes it back the same way.
    enum class TEncoding { Utf8, Utf8WithBom, Utf16LE, Utf16BE };

private:
    // A line that is not polled: the number of entries that stood before it, its bytes as
    // read and its text.
    struct TKeptLine {
        int Before = 0;
        QByteArray Bytes;
        QString Text;
    };
    std::vector<TPollEntry> m_entries;
    std::vector<TKeptLine> m_kept;
    TEncoding m_encoding = TEncoding::Utf8;
    // UTF-16 recognised by its 0 bytes alone: saved without a mark too.
    bool m_withoutMark = false;
    // The odd last byte of a UTF-16 file, which belongs to no character; written back.
    QByteArray m_strayByte;
    // Why a poll list that exists could not be read; while set, no save replaces it.
    QString m_unreadable;
};

// Why a line of "hosts.cfg" names no host that can be polled (no host, a port that is
// not a number from 1 to 65535, a host that cannot name its folder); empty when it does,
// and for web-service entries. A line without a port (or without a comma) names the
// host on port 61230.
QString PollListLineProblem(const QString &line);

// "hosts.cfg" in the data folder.
QString PollListFilePath();
// The current line form: quoted host, comma, port, comma.
QString MakePollListLine(const QString &host, const QString &portText);

// The removal list: a comma list of "HOST*port" entries, kept in "pollremove.dat".
class TPollRemoveList {
public:
    static QString FilePath();
    const QString &Text() const { return m_text; }
    void SetText(const QString &text) { m_text = text; }
    bool IsEmpty() const { return m_text.isEmpty(); }

    void LoadPollRemoveFile();
    Status UpdatePollRemoveFile() const;
    // Appends "HOST*port" unless listed already, then writes the file.
    void SaveHostToBeRemovedFromPollList(const QString &hostName, int port);
    bool IsHostSetPollRemoved(const QString &hostName, const QString &portText) const;

private:
    QString m_text;
};

// Deletes the lines of the hosts in the removal list and empties the list. True when
// the list held an entry (whether or not a line matched); the caller then saves both.
bool RemoveHostsFromPollist(TPollList &list, TPollRemoveList &removeList);
// Moves the description of every old-form line to the host's "host.ini" and rewrites the
// line in the current form; every line gets its closing comma. True when a description
// was moved (the caller then saves "hosts.cfg").
bool ConvertDescriptionFromPollList(TPollList &list);
// With the web service in use: drops every "CLOUD:" line and adds one per provider id.
void AddCloudEntries(TPollList &list, const TCustomization &customization);

// The whole start-up load: "hosts.cfg" read, removed hosts dropped (both files saved
// then), old lines converted, web-service entries added.
void LoadPollListAtStartup(TPollList &list, TPollRemoveList &removeList, const TCustomization &customization,
                           const QString &path = PollListFilePath());

} // namespace kvl
