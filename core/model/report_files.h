#pragma once
// The stored reports of a host folder: their names and dates, the completeness test a
// report must pass before it is loaded, the hourly history copy and the upkeep that
// keeps the folder bounded. File errors are swallowed: a file that cannot be read,
// copied or deleted stays as it is and is not counted.
#include "foundation/clock.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QString>

namespace kvl {

inline constexpr char kReportMask[] = "*.xml";
inline constexpr char kHistoryMask[] = "*.xm2";
inline constexpr int kKeepOldestReports = 2;
inline constexpr int kKeepReports = 30;
inline constexpr int kKeepHistoryDays = 2;

// A file-name mask: "*" any run of characters, "?" any one character, every other
// character itself without regard to case.
bool MatchesMask(const QString &name, const QString &mask);

// "data_yyyy_mm_dd.xml": the day's report.
QString DailyReportFileName(const QDate &day);
// "data_yyyy_mm_dd.xml.new": the day's report while it is being received.
QString DownloadFileName(const QDate &day);
// The hourly history copy of a report file: "..._hh.xm2" in place of ".xml" (any
// case); empty when the report file does not end in ".xml".
QString HistoryCopyName(const QString &reportFile, int hour);
// "! added yyyy_mm_dd_hh_nn_ss n.txt" or "! removed ...": the copy of a report in which
// a drive appeared or disappeared; the caller draws n from 0 to 999999.
QString DriveChangeCopyName(bool added, const QDateTime &when, int number);
// The file a failed transfer leaves beside its target: "xml" (any case) replaced by
// "err" in the file's own name only (never in its folder), then "-part".
QString ErrorFileName(const QString &targetFile);

// The date of a stored report or history copy from its name (a path is allowed):
// "data_yyyy_mm_dd" and, for "data_yyyy_mm_dd_hh", the hour. Invalid when the name does
// not carry a valid date.
QDateTime ReportFileNameToDateTime(const QString &name);

// Files of the folder matching "*.xml" ("*" with allFiles) sorted by name without regard
// to case, as full paths: newest the last, oldest the first, previous the one before
// the last (empty when fewer than two). Always true; all empty for an empty folder.
bool GetReportFileNames(const QString &folder, QString &newest, QString &oldest, QString &previous,
                        bool allFiles = false);

// A report file is complete when, blank lines left out, it has at least 3 lines, the
// first names XML and the last closes the element the second opens.
bool IsCompleteXMLFile(const QString &fileName);
// The same test on the bytes of a report file, as they were received.
bool IsCompleteXMLBytes(const QByteArray &bytes);
// The same test on the text of a report already read (UTF-8, as ReportBytesToUtf8
// gives it).
bool IsCompleteReportText(const QByteArray &utf8);

// QDir(folder).filePath(name) and QFileInfo(path).fileName(), without building a QDir
// or QFileInfo for the plain paths of a folder scan.
QString JoinFolderPath(const QString &folder, const QString &name);
QString FileNameOfPath(const QString &path);
// The order of a folder's listing: a.compare(b, Qt::CaseInsensitive) < 0, and of names
// equal but for case, a < b. bothAscii: both names are plain ASCII (the listing knows it
// from reading them), which orders them without the general case folding.
bool LessNoCase(QStringView a, QStringView b, bool bothAscii);
// MatchesMask(name, "*.xml"), quicker for ASCII names.
bool MatchesReportMask(const QString &name);
// QFile::decodeName of a name read from a directory; ascii: whether its bytes are plain
// ASCII (then the name has as many characters as bytes).
QString DecodeEntryName(const char *name, bool &ascii);

// A sub-folder as its directory lists it: the name, and the bytes that open it relative
// to that directory.
struct TSubfolder {
    QString Name;
    QByteArray LocalName;
};
// The sub-folders of the open directory `dir` (hidden ones and links to folders
// included, "." and ".." not), in the order the directory gives them: the names and
// order of QDir's unsorted listing of folders.
QList<TSubfolder> ListSubfolders(int dir);

// The entries of a host folder, listed once on first use for every lookup that a load
// makes in it (its reports, "host.ini", "log.txt").
class THostFolderListing {
public:
    explicit THostFolderListing(const QString &folder) : m_folder(folder) {}
    // The folder opened as localName relative to the open directory parentDir, which
    // spares the walk down the whole path when every folder of one parent is listed.
    THostFolderListing(const QString &folder, int parentDir, const QByteArray &localName)
        : m_folder(folder), m_parentDir(parentDir), m_localName(localName)
    {
    }
    ~THostFolderListing();
    THostFolderListing(const THostFolderListing &) = delete;
    THostFolderListing &operator=(const THostFolderListing &) = delete;
    const QString &Folder() const { return m_folder; }
    // Opens a file of the folder for reading: once the folder is listed, relative to the
    // descriptor the listing keeps, which spares the walk down the whole path; by the path
    // otherwise. -1 with errno set when it cannot be opened.
    int OpenFile(const QString &path);
    // As GetReportFileNames of the folder.
    void GetReportFileNames(QString &newest, QString &oldest, QString &previous, bool allFiles = false);
    // The name of the entry as it stands on disk: the one of exactly that name, else the
    // first in the listing's order that equals it without regard to case (the one
    // FindFileNoCase gives); empty when there is none.
    QString FindNoCase(QLatin1String name);

private:
    struct TEntry {
        QString Name;
        bool IsDir = false;
        bool Ascii = false;
    };
    const QList<TEntry> &Entries();
    static bool EntryLess(const TEntry &a, const TEntry &b);

    QString m_folder;
    int m_parentDir = -1;
    QByteArray m_localName;
    int m_dir = -1; // the listed folder, kept open for OpenFile
    QList<TEntry> m_entries;
    bool m_listed = false;
};

// Copies the received file to the report's history copy of the hour (0-23, local time)
// unless it exists already; true when the copy was made (then the old history is due for
// upkeep).
bool MakeHourlyHistoryCopy(const QString &receivedFile, const QString &reportFile, int hour);

// Of more than `keep` matching files (names holding "DEBUG" or ".INI" are left aside),
// the keepOldest oldest and the newest stay: the ones after the oldest are deleted,
// oldest first, until `keep` remain. Ordered by modification time.
void RemoveOldReports(const QString &folder, int keepOldest = kKeepOldestReports, int keep = kKeepReports,
                      const QString &mask = QString::fromLatin1(kReportMask));
// Deletes the history copies dated at or before midnight `days` days before today.
// Copies whose name carries no valid date are kept. Returns how many were deleted.
int RemoveOldHistory(const QString &folder, int days = kKeepHistoryDays, const IClock &clock = SystemClock());

// Deletes every file below the folder, then the emptied folders and the folder itself;
// returns the number of files deleted. Symbolic links are removed, never followed.
int DeleteFolderTree(const QString &folder);
// Deletes every file whose name matches the mask in the folder and its sub-folders;
// returns the number deleted.
int DeleteMatchingFiles(const QString &folder, const QString &mask);

} // namespace kvl
