#pragma once
// The report document of a host: an agent's XML report held as a pugixml document.
// A document remembers where its content came from (a file, or a text it was given) so
// that it can be released between loads and parsed again by the next reader; thousands
// of hosts keep only the source, one host at a time holds a parsed tree.
//
// Parsing refuses what a conforming XML parser refuses, including a bare "&" and
// control characters that pugixml would let through: the repair of a damaged report
// only runs when the first parse fails. A report declared in a legacy encoding
// (ISO-8859-2, windows-1250, ...) is converted to UTF-8 before parsing.
#include "foundation/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <pugixml.hpp>

namespace kvl {

// The fall-back texts of a viewer that must always get a document.
inline constexpr char kEmptyReportText[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><T></T>";
inline constexpr char kEmptyReportText2[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><T2></T2>";
// The log that names reports which did not parse.
inline constexpr char kXmlParseLogName[] = "xmlparse.txt";
inline constexpr int kXmlParseLogLimitKB = 512;
// Stored report files larger than this are refused unread. Room above what a download
// accepts: storing a received report may widen its line ends and characters.
inline constexpr qint64 kMaxReportFileBytes = 64LL * 1024 * 1024;

class TReportDocument {
public:
    TReportDocument() = default;
    TReportDocument(const TReportDocument &) = delete;
    TReportDocument &operator=(const TReportDocument &) = delete;

    // Reads and parses a file; the file becomes the source. On failure the document is
    // inactive and the error is the parser's message with the line it stopped in.
    Status LoadFromFile(const QString &fileName);
    // The same for a file whose text the caller has read already (UTF-8, as
    // ReportBytesToUtf8 gives it): parsed from that text, the file stays the source.
    Status LoadFromFileText(const QString &fileName, const QByteArray &utf8);
    // Makes a text the source (it replaces a file); parsed by the next SetActive(true).
    void SetXMLText(const QString &text);
    // Active: parsed from the source (a no-op when active already). Inactive: the parsed
    // tree is released, the source kept.
    Status SetActive(bool active);
    bool IsActive() const { return m_active; }
    // Activates when needed; a null node when that fails.
    pugi::xml_node Root();
    // The whole document written out as text (one element per line); empty when it
    // cannot be made active.
    QString XMLText();
    // Writes XMLText to a file (UTF-8); false on any error.
    bool SaveToFile(const QString &fileName);
    // Writes a text XMLText gave (as UTF-8) to a file whole: several copies of one
    // document made without writing it out again for each. False on any error.
    static bool SaveTextToFile(const QString &fileName, const QByteArray &utf8);
    // The file last loaded, empty when the source is a text.
    QString FileName() const { return m_fileName; }

private:
    Status ParseSource();

    pugi::xml_document m_doc;
    QString m_fileName;
    QByteArray m_text; // UTF-8; used instead of the file when not null
    bool m_active = false;
};

// Decodes the bytes of a report by its byte-order mark or the encoding of its XML
// declaration. A legacy encoding is converted and the declaration then names UTF-8, so
// that the text saved again stays true to itself. Fails for an encoding not known here.
Result<QString> DecodeReportBytes(const QByteArray &bytes);
// The same text as UTF-8; a report that is plain ASCII already comes back unchanged.
Result<QByteArray> ReportBytesToUtf8(const QByteArray &bytes);

// The bytes of a report file; fails when it cannot be read or is over kMaxReportFileBytes.
// The file's modification time (milliseconds since the epoch) comes along when asked.
Result<QByteArray> ReadReportFile(const QString &fileName, qint64 *modifiedMs = nullptr);
// The same for a file already open for reading; the caller closes fd.
Result<QByteArray> ReadOpenReportFile(int fd, qint64 *modifiedMs = nullptr);

// The lines of a report file, decoded as above, blank lines (empty when trimmed) left out.
Result<QStringList> ReadReportLines(const QString &fileName);

// Parses UTF-8 report text into doc with the strictness described above. The error
// names the problem, the line and column, and the text of that line from its first "<".
Status ParseReportText(pugi::xml_document &doc, const QByteArray &utf8);

// The text a report that did not parse is given for its second parse: blank lines left
// out, control characters (line breaks included) and "&" blanked. With
// dropBrokenRecordLine, a S.M.A.R.T. record line that the parser's message names (a
// double quote inside its Name) is deleted first.
QString RepairReportText(const QString &parseError, QStringList lines, bool dropBrokenRecordLine);

// Whether a report's text (UTF-8) parses as it would be loaded: repaired as above when the
// first parse fails. The failure carries the parser's message about the repaired text.
Status CheckReportParses(const QByteArray &utf8);
// The same, keeping the document it parsed; logs nothing.
Status ParseReportTextRepaired(pugi::xml_document &doc, const QByteArray &utf8);
// The "EX " line of a report that did not parse even after its repair, in "xmlparse.txt"
// of the data folder and of the report's folder.
void LogUnrepairedReport(const QString &fileName, const QString &message);

// Opens a stored report into doc. A report that does not parse is repaired (the line a
// stray quote broke deleted, control characters and "&" blanked) and parsed once more;
// when that fails too "EX " + file name + " : " + message goes to "xmlparse.txt" of the
// data folder and of the report's folder, and the document stays inactive.
bool LoadReportXMLFile(TReportDocument &doc, const QString &fileName);
// The same for a file already read (its text as ReportBytesToUtf8 gives it).
bool LoadReportXMLText(TReportDocument &doc, const QString &fileName, const QByteArray &utf8);

// The same for the viewers: the first failure is logged at once (unless logFailure is
// false: a reader that opens the same files at every refresh), a file that does not
// begin as XML gets an empty document; doc always ends active.
void LoadXMLFileOrEmpty(TReportDocument &doc, const QString &fileName, bool logFailure = true);

} // namespace kvl
