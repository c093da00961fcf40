/*
 * Builds and parses the names of stored reports, hourly history copies, drive-change copies and
 * error files, and lists a host folder once through POSIX descriptors, sorted without regard to
 * case. It also tests report text for completeness and prunes old reports, history copies and
 * whole folder trees. THostFolderListing::Entries opens and reads the folder on first use and
 * keeps the descriptor. GetReportFileNames and FindNoCase work on that sorted list, and OpenFile
 * opens relative to the descriptor only after Entries has run. The completeness test runs from
 * file to bytes to UTF-8 text, and every deletion goes through DeleteFileForced, whose failures
 * are not counted.
 */
#include "core/model/report_files.h"

#include "core/model/report_document.h"
#include "foundation/dir_entries.h"
#include "foundation/save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvl {

namespace {

// Five characters long, which is why ReportFileNameToDateTime reads the year from position 5.
inline constexpr char kReportPrefix[] = "data_";
inline constexpr char kNewSuffix[] = ".new";
inline constexpr char kHistorySuffix[] = ".xm2";
inline constexpr char kAddedPrefix[] = "! added ";
inline constexpr char kRemovedPrefix[] = "! removed ";
inline constexpr char kErrorFileSuffix[] = "-part";

// A read-only file is made writable first, as a delete on the original system needs.
bool DeleteFileForced(const QString &path)
{
    QFile file(path);
    // Setting permissions through a link would act on its target, so a link is removed as it is.
    if (!QFileInfo(path).isSymLink())
        file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
    return file.remove();
}

QFileInfoList FilesOf(const QString &folder)
{
    // Only files, hidden ones included; sub-folders are left out.
    return QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

bool MatchesMask(const QString &name, const QString &mask)
{
    // Greedy match with one back-track point: the last "*" seen.
    qsizetype n = 0, m = 0, starMask = -1, starName = 0;
    // Example: name "a.XML", mask "*.xml". The star is recorded and "." fails against "a", so the
    // star takes "a" and matching resumes at "."; "XML" then folds to "xml" and both end together,
    // giving true.
    while (n < name.size()) {
        if (m < mask.size() && mask.at(m) == QLatin1Char('*')) {
            starMask = m++;
            starName = n;
        } else if (m < mask.size()
                   && (mask.at(m) == QLatin1Char('?')
                       || mask.at(m).toCaseFolded() == name.at(n).toCaseFolded())) {
            ++m;
            ++n;
        } else if (starMask >= 0) {
            // Back-track: the last star absorbs one more character of the name, and the mask
            // restarts just after that star.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Stars left at the end of the mask match nothing, so "abc" matches "abc*". An empty name
    // matches only a mask made of stars.
    while (m < mask.size() && mask.at(m) == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}

QString DailyReportFileName(const QDate &day)
{
    // Zero-padded fields make name order equal date order, which GetReportFileNames relies on when
    // it takes the last name as the newest.
    return QString::fromLatin1(kReportPrefix) + day.toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".xml");
}

QString DownloadFileName(const QDate &day)
{
    return DailyReportFileName(day) + QString::fromLatin1(kNewSuffix);
}

QString HistoryCopyName(const QString &reportFile, int hour)
{
    if (!reportFile.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
        return QString();
    // Hour 7 turns "x.xml" into "x_07.xm2"; the ".xml" ending is cut by its four characters.
    return reportFile.chopped(4) + QStringLiteral("_%1").arg(hour, 2, 10, QLatin1Char('0'))
           + QString::fromLatin1(kHistorySuffix);
}

QString DriveChangeCopyName(bool added, const QDateTime &when, int number)
{
    return QString::fromLatin1(added ? kAddedPrefix : kRemovedPrefix)
           + when.toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss")) + QLatin1Char(' ') + QString::number(number)
           + QStringLiteral(".txt");
}

QString ErrorFileName(const QString &targetFile)
{
    // The later of either separator; -1 when there is none, and then the whole text is the name
    // and the folder part is empty.
    const qsizetype slash = std::max(targetFile.lastIndexOf(QLatin1Char('/')), targetFile.lastIndexOf(QLatin1Char('\\')));
    QString name = targetFile.mid(slash + 1);
    // Every "xml" in the name is replaced: "dir/xmldata.xml" becomes "dir/errdata.err-part".
    name.replace(QLatin1String("xml"), QLatin1String("err"), Qt::CaseInsensitive);
    return targetFile.left(slash + 1) + name + QString::fromLatin1(kErrorFileSuffix);
}

QDateTime ReportFileNameToDateTime(const QString &name)
{
    const QString file = QFileInfo(name).fileName();
    bool ok[3] = {};
    // Fixed positions: year 5-8, month 10-11, day 13-14. The prefix and separators are not
    // checked, only that the digits parse and form a valid date.
    const int year = file.mid(5, 4).toInt(&ok[0]);
    const int month = file.mid(10, 2).toInt(&ok[1]);
    const int day = file.mid(13, 2).toInt(&ok[2]);
    const QDate date(year, month, day);
    if (!ok[0] || !ok[1] || !ok[2] || !date.isValid())
        return QDateTime();
    int hour = 0;
    // A "_" at position 15 demands a two-digit hour at 16-17, as in "data_yyyy_mm_dd_07.xm2"
    // giving 07:00. A report name has "." there and takes midnight.
    if (file.size() > 15 && file.at(15) == QLatin1Char('_')) {
        bool hourOk = false;
        hour = file.mid(16, 2).toInt(&hourOk);
        if (!hourOk || hour < 0 || hour > 23)
            return QDateTime();
    }
    return QDateTime(date, QTime(hour, 0));
}

bool GetReportFileNames(const QString &folder, QString &newest, QString &oldest, QString &previous, bool allFiles)
{
    // The temporary listing closes its descriptor before this returns.
    THostFolderListing(folder).GetReportFileNames(newest, oldest, previous, allFiles);
    return true;
}

namespace {

bool IsAsciiText(QStringView text)
{
    // True for empty text.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

char16_t FoldAscii(char16_t c)
{
    // Only A-Z fold; every other code unit stays as it is.
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Both texts ASCII: the sign of QString::compare without regard to case.
int CompareAsciiNoCase(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t ca = FoldAscii(a[i].unicode());
        const char16_t cb = FoldAscii(b[i].unicode());
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // When the common part is equal, the shorter text comes first.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

} // namespace

QString JoinFolderPath(const QString &folder, const QString &name)
{
    // QDir cuts a closing "/" of its path, and treats a name that starts with "/" or ":"
    // (a resource) as a path of its own.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')) || folder.startsWith(QLatin1Char(':'))
        || name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char(':')))
        return QDir(folder).filePath(name);
    // Fast path: "/srv/h" and "r.xml" give "/srv/h/r.xml". The string is created uninitialised and
    // every one of its characters is written below.
    QString path(folder.size() + 1 + name.size(), Qt::Uninitialized);
    QChar *out = path.data();
    std::copy_n(folder.constData(), folder.size(), out);
    out[folder.size()] = QLatin1Char('/');
    std::copy_n(name.constData(), name.size(), out + folder.size() + 1);
    return path;
}

QString FileNameOfPath(const QString &path)
{
    if (path.startsWith(QLatin1Char(':')))
        return QFileInfo(path).fileName();
    const QChar *chars = path.constData();
    qsizetype start = path.size();
    // Only "/" separates; a path ending in "/" gives an empty name, and a path without one is
    // returned whole.
    while (start > 0 && chars[start - 1] != QLatin1Char('/'))
        --start;
    return start == 0 ? path : QString(chars + start, path.size() - start);
}

bool LessNoCase(QStringView a, QStringView b, bool bothAscii)
{
    const int order = bothAscii ? CompareAsciiNoCase(a, b) : a.compare(b, Qt::CaseInsensitive);
    // Ties broken by code-unit order make the order total: "HOST.INI" sorts before "host.ini", so
    // std::sort gives one result.
    return order != 0 ? order < 0 : a < b;
}

bool MatchesReportMask(const QString &name)
{
    // Only the end decides; a non-ASCII character there may fold to anything, so it goes
    // the general way.
    const qsizetype size = name.size();
    if (size >= 4) {
        const QStringView tail = QStringView(name).sliced(size - 4);
        // Example: "a.XmL" has the ASCII tail ".XmL", which folds to ".xml". Names shorter than
        // four characters take the general way.
        if (IsAsciiText(tail))
            return tail[0] == u'.' && FoldAscii(tail[1].unicode()) == u'x' && FoldAscii(tail[2].unicode()) == u'm'
                   && FoldAscii(tail[3].unicode()) == u'l';
    }
    return MatchesMask(name, QString::fromLatin1(kReportMask));
}

QString DecodeEntryName(const char *name, bool &ascii)
{
    const QByteArrayView bytes(name);
    ascii = IsAsciiBytes(bytes);
    // Latin-1 decoding gives ASCII bytes the same characters as the locale decoding, without the
    // codec.
    return ascii ? QString::fromLatin1(bytes) : QFile::decodeName(name);
}

QList<TSubfolder> ListSubfolders(int dir)
{
    QList<TSubfolder> folders;
    ReadDirectory(dir, [dir, &folders](const char *name, unsigned char type) {
        if (!IsFolderEntry(dir, name, type))
            return;
        bool ascii = false;
        TSubfolder folder;
        folder.Name = DecodeEntryName(name, ascii);
        // Not the bytes read but what a path made of the decoded name opens.
        folder.LocalName = ascii ? QByteArray(name, folder.Name.size()) : QFile::encodeName(folder.Name);
        folders.append(std::move(folder));
    });
    return folders;
}

bool THostFolderListing::EntryLess(const TEntry &a, const TEntry &b)
{
    return LessNoCase(a.Name, b.Name, a.Ascii && b.Ascii);
}

const QList<THostFolderListing::TEntry> &THostFolderListing::Entries()
{
    // The flag is set before the open, so a folder that cannot be opened is not retried: its list
    // stays empty, m_dir stays -1 and OpenFile uses full paths.
    if (m_listed)
        return m_entries;
    m_listed = true;
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const int dir = m_parentDir >= 0 ? ::openat(m_parentDir, m_localName.constData(), flags)
                                     : ::open(QFile::encodeName(m_folder).constData(), flags);
    if (dir < 0)
        return m_entries;
    // Owned until the destructor closes it, which is why copying is deleted.
    m_dir = dir;
    // A host folder holds a few reports, "host.ini" and "log.txt".
    m_entries.reserve(8);
    ReadDirectory(dir, [this, dir](const char *name, unsigned char type) {
        TEntry item;
        item.Name = DecodeEntryName(name, item.Ascii);
        // Folders are listed too; only callers that filter on IsDir leave them out.
        item.IsDir = IsFolderEntry(dir, name, type);
        m_entries.append(std::move(item));
    });
    // The order of a search without regard to case: by name, case ignored; of names that
    // differ only in case, the one FindFileNoCase takes first.
    std::sort(m_entries.begin(), m_entries.end(), EntryLess);
    return m_entries;
}

THostFolderListing::~THostFolderListing()
{
    if (m_dir >= 0)
        ::close(m_dir);
}

int THostFolderListing::OpenFile(const QString &path)
{
    constexpr int flags = O_RDONLY | O_CLOEXEC;
    const qsizetype folderSize = m_folder.size();
    // Only a direct child counts: with m_folder "/srv/h", "/srv/h/r.xml" opens as "r.xml" relative
    // to m_dir, while "/srv/h/sub/r.xml" is opened by its whole path. Before Entries has run,
    // m_dir is -1 and every path is opened whole.
    const bool inFolder = m_dir >= 0 && path.size() > folderSize + 1 && path.startsWith(m_folder)
                          && path.at(folderSize) == QLatin1Char('/')
                          && path.indexOf(QLatin1Char('/'), folderSize + 1) < 0;
    if (!inFolder)
        return ::open(QFile::encodeName(path).constData(), flags);
    return ::openat(m_dir, QFile::encodeName(QStringView(path).sliced(folderSize + 1).toString()).constData(), flags);
}

void THostFolderListing::GetReportFileNames(QString &newest, QString &oldest, QString &previous, bool allFiles)
{
    // Cleared first, so a folder without matches leaves all three empty.
    newest.clear();
    oldest.clear();
    previous.clear();
    // Pointers into m_entries, which does not change once listed.
    QVarLengthArray<const TEntry *, 16> names;
    for (const TEntry &entry : Entries()) {
        if (entry.IsDir)
            continue;
        // Folders are skipped even with allFiles.
        if (allFiles || MatchesReportMask(entry.Name))
            names.append(&entry);
    }
    if (names.isEmpty())
        return;
    // With reports A, B and C in listing order: newest C, oldest A, previous B. A single report is
    // both newest and oldest, with previous empty.
    newest = JoinFolderPath(m_folder, names.last()->Name);
    oldest = JoinFolderPath(m_folder, names.first()->Name);
    // With two reports the previous one is the oldest: the same text, not a second one.
    if (names.size() == 2)
        previous = oldest;
    else if (names.size() > 2)
        previous = JoinFolderPath(m_folder, names.at(names.size() - 2)->Name);
}

QString THostFolderListing::FindNoCase(QLatin1String name)
{
    QString match;
    for (const TEntry &item : Entries()) {
        const QString &entry = item.Name;
        // An exact match returns at once; otherwise the first case-insensitive match in sorted
        // order is kept, so "HOST.INI" wins over "host.ini" when "Host.ini" is sought.
        if (entry == name)
            return entry;
        if (match.isEmpty() && entry.compare(name, Qt::CaseInsensitive) == 0)
            match = entry;
    }
    return match;
}

namespace {

// Blank when trimmed: only white space, as QString::trimmed sees it.
bool IsBlankLine(QByteArrayView line)
{
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80)
            return QString::fromUtf8(line).trimmed().isEmpty();
        // ASCII white space: space and tab through carriage return. Any byte of 0x80 or above
        // sends the whole line through UTF-8 decoding, where trimming also knows non-ASCII spaces.
        if (u != ' ' && (u < '\t' || u > '\r'))
            return false;
    }
    return true;
}

bool IsLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

// QByteArrayView::trimmed cuts the same white space from ASCII as QString::trimmed.
bool AsciiEqualsNoCase(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && qstrnicmp(a.data(), b.data(), size_t(a.size())) == 0;
}

// The completeness test of three ASCII lines: no text is decoded or upper-cased.
bool IsCompleteAscii(QByteArrayView first, QByteArrayView second, QByteArrayView last)
{
    bool namesXml = false;
    // Any three bytes equal to "xml" in any case: the ASCII form of toUpper().contains("XML").
    for (qsizetype at = 0; at + 3 <= first.size() && !namesXml; ++at)
        namesXml = AsciiEqualsNoCase(first.sliced(at, 3), "XML");
    if (!namesXml)
        return false;
    const QByteArrayView opening = second.trimmed();
    const QByteArrayView closing = last.trimmed();
    if (!opening.startsWith('<'))
        return AsciiEqualsNoCase(opening, closing);
    // "<name ...>" closes as "</name ...>".
    return closing.size() == opening.size() + 1 && closing.startsWith("</")
           && AsciiEqualsNoCase(opening.sliced(1), closing.sliced(2));
}

} // namespace

bool IsCompleteXMLFile(const QString &fileName)
{
    const Result<QByteArray> bytes = ReadReportFile(fileName);
    return bytes && IsCompleteXMLBytes(bytes.Value());
}

bool IsCompleteXMLBytes(const QByteArray &bytes)
{
    const Result<QByteArray> utf8 = ReportBytesToUtf8(bytes);
    return utf8 && IsCompleteReportText(utf8.Value());
}

bool IsCompleteReportText(const QByteArray &utf8)
{
    // Only the first two and the last non-blank line matter, so the rest of the text is
    // never decoded. Lines end at CR LF, LF or CR.
    const QByteArrayView text(utf8);
    const qsizetype size = text.size();
    QByteArrayView lines[3];
    int count = 0;
    qsizetype afterSecond = 0;
    // Forward pass for the first two non-blank lines; afterSecond ends up at the end of the
    // second.
    for (qsizetype start = 0; start < size && count < 2;) {
        qsizetype end = start;
        while (end < size && !IsLineBreak(text[end]))
            ++end;
        const QByteArrayView line = text.sliced(start, end - start);
        if (!IsBlankLine(line)) {
            lines[count++] = line;
            afterSecond = end;
        }
        start = end + 1;
    }
    if (count < 2)
        return false;
    // From the end back to the second line; the empty piece between CR and LF is blank.
    for (qsizetype end = size; end > afterSecond && lines[2].isNull();) {
        qsizetype start = end;
        while (start > afterSecond && !IsLineBreak(text[start - 1]))
            --start;
        const QByteArrayView line = text.sliced(start, end - start);
        if (!IsBlankLine(line))
            lines[2] = line;
        // Skips the break character before the line just read.
        end = start - 1;
    }
    if (lines[2].isNull())
        return false;
    if (IsAsciiBytes(lines[0]) && IsAsciiBytes(lines[1]) && IsAsciiBytes(lines[2]))
        return IsCompleteAscii(lines[0], lines[1], lines[2]);
    // General path: the three lines are decoded, upper-cased, and a "/" is put after the opening
    // "<".
    if (!QString::fromUtf8(lines[0]).toUpper().contains(QLatin1String("XML")))
        return false;
    QString opening = QString::fromUtf8(lines[1]).trimmed().toUpper();
    if (opening.startsWith(QLatin1Char('<')))
        opening.insert(1, QLatin1Char('/'));
    return opening == QString::fromUtf8(lines[2]).trimmed().toUpper();
}

bool MakeHourlyHistoryCopy(const QString &receivedFile, const QString &reportFile, int hour)
{
    const QString copy = HistoryCopyName(reportFile, hour);
    // An existing copy means the hour is already kept, so at most one copy is made per hour.
    if (copy.isEmpty() || QFileInfo::exists(copy))
        return false;
    // A copy kept for reference under a new name: QFile::copy would force it to the disk,
    // which costs more than the rest of storing the report.
    QFile received(receivedFile);
    if (!received.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = received.readAll();
    // A read error yields false rather than a partial copy.
    return received.error() == QFileDevice::NoError && WriteNewFileWhole(copy, bytes).IsOk();
}

void RemoveOldReports(const QString &folder, int keepOldest, int keep, const QString &mask)
{
    QFileInfoList files;
    for (const QFileInfo &info : FilesOf(folder)) {
        const QString name = info.fileName();
        // "DEBUG" is matched in its case; ".INI" in any case.
        if (MatchesMask(name, mask) && !name.contains(QLatin1String("DEBUG"))
            && !name.toUpper().contains(QLatin1String(".INI")))
            files.append(info);
    }
    if (files.size() <= keep)
        return;
    std::sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const qint64 ta = a.lastModified().toMSecsSinceEpoch();
        const qint64 tb = b.lastModified().toMSecsSinceEpoch();
        // Oldest modification first; ties are ordered by name.
        return ta != tb ? ta < tb : a.fileName() < b.fileName();
    });
    const qsizetype excess = files.size() - keep;
    // Example: 35 files, keep 30, keepOldest 2, so excess is 5. Indices 2-6 are deleted and 0, 1
    // and 7-34 stay. A failed delete is not retried, so more than keep may remain.
    for (qsizetype i = keepOldest; i < keepOldest + excess && i < files.size(); ++i)
        DeleteFileForced(files.at(i).filePath());
}

int RemoveOldHistory(const QString &folder, int days, const IClock &clock)
{
    // With days 2, the cutoff is midnight two days ago: a copy for hour 00 of that day goes, hour
    // 01 stays.
    const QDateTime cutoff(clock.Now().date().addDays(-days), QTime(0, 0));
    int deleted = 0;
    for (const QFileInfo &info : FilesOf(folder)) {
        if (!MatchesMask(info.fileName(), QString::fromLatin1(kHistoryMask)))
            continue;
        const QDateTime dated = ReportFileNameToDateTime(info.fileName());
        // Undated copies are kept.
        if (dated.isValid() && dated <= cutoff && DeleteFileForced(info.filePath()))
            ++deleted;
    }
    return deleted;
}

int DeleteMatchingFiles(const QString &folder, const QString &mask)
{
    int deleted = 0;
    const QDir dir(folder);
    for (const QFileInfo &info :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // Real sub-folders are walked; a link to a folder is matched by name and removed as a
        // link.
        if (info.isDir() && !info.isSymLink())
            deleted += DeleteMatchingFiles(info.filePath(), mask);
        else if (MatchesMask(info.fileName(), mask) && DeleteFileForced(info.filePath()))
            ++deleted;
    }
    return deleted;
}

int DeleteFolderTree(const QString &folder)
{
    const QFileInfo root(folder);
    if (!root.isDir() || root.isSymLink())
        return 0;
    // The files of every depth go first, so the recursive calls below find only folders.
    const int deleted = DeleteMatchingFiles(folder, QStringLiteral("*"));
    const QDir dir(folder);
    for (const QFileInfo &info : dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        DeleteFolderTree(info.filePath());
    // Fails quietly when anything is left in the folder; the count covers the first pass only.
    QDir().rmdir(dir.absolutePath());
    return deleted;
}

} // namespace kvl
