#pragma once
// Reading values out of a report document by element path. A path names the elements
// from the root's child down, each in angle brackets: "<General_Information>
// <Computer_Information><Computer_Name>" (without the blanks). Every reader first makes
// the document active; any failure gives the empty text or an empty list, never an
// exception. Control characters in values come back as blanks.
#include "core/model/report_document.h"

#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <string>
#include <span>
#include <string_view>

namespace kvl {

// The element of disk n below the root is named this prefix + n (n from 0 to 100).
inline constexpr char kDiskElementPrefix[] = "Physical_Disk_Information_Disk_";
inline constexpr int kMaxDiskNumber = 100;

// "<Physical_Disk_Information_Disk_n>", the start of every path into disk n.
QString DiskPath(int n);

class TChildName;

// An element of a report held by a reader that takes several values below it, so that
// the path down to it is walked once. Its lookups follow the rules of the path readers
// below; a null element finds nothing and reads as the empty text.
class TReportElement {
public:
    TReportElement() = default;
    explicit TReportElement(pugi::xml_node node) : m_node(node) {}
    // The root element; null when the document cannot be made active.
    static TReportElement Root(TReportDocument &doc) { return TReportElement(doc.Root()); }

    // The child by its exact name, else (as GetXMLPathText does) by its proper case.
    TReportElement Child(std::string_view name) const;
    TReportElement ExactChild(std::string_view name) const;
    TReportElement Child(const TChildName &name) const;
    // As GetXMLPathText of the element.
    QString Text() const;
    QString ChildText(std::string_view name) const { return Child(name).Text(); }
    QString ChildText(const TChildName &name) const { return Child(name).Text(); }
    // As GetXMLAttributeValue below the element: the `wanted` attribute of the first
    // child whose attribute `key` has `value` (and which has the wanted one).
    QString ChildAttribute(std::string_view key, std::string_view value, std::string_view wanted) const;
    // As ReadXMLRecords of the element.
    void ReadRecords(QStringList &list) const;

    pugi::xml_node Node() const { return m_node; }
    explicit operator bool() const { return bool(m_node); }

private:
    pugi::xml_node m_node;
};

// A child name a reader looks up in report after report: its hash and its proper-case
// spelling worked out once, not on every lookup. Written "Hard_Disk_Summary"_child.
class TChildName {
public:
    explicit TChildName(std::string_view name);
    TChildName(const TChildName &) = delete; // its views point into itself
    TChildName &operator=(const TChildName &) = delete;
    // The name as the exact lookup takes it (cut at a NUL, as a C string would be).
    std::string_view Exact() const { return m_exact; }
    quint32 ExactHash() const { return m_exactHash; }
    // Whether the proper-case retry looks for another spelling at all.
    bool HasProperCase() const { return m_hasProper; }
    std::string_view ProperCase() const { return m_proper; }
    quint32 ProperHash() const { return m_properHash; }

private:
    std::string m_name;
    std::string_view m_exact;
    std::string m_proper;
    quint32 m_exactHash = 0;
    quint32 m_properHash = 0;
    bool m_hasProper = false;
};

// The hash TChildIndex files a name under.
quint32 ChildNameHash(const char *name, size_t size);

template <size_t N>
struct TChildNameLiteral {
    constexpr TChildNameLiteral(const char (&text)[N]) { std::copy_n(text, N, Text); }
    char Text[N];
};

inline namespace child_name_literals {
// One TChildName per distinct literal, made on its first use.
template <TChildNameLiteral L>
const TChildName &operator""_child()
{
    static const TChildName name(std::string_view(L.Text, sizeof(L.Text) - 1));
    return name;
}
} // namespace child_name_literals

// The children of an element listed once, for a reader that looks up many of them:
// lookups as the element's own Child and ExactChild give them, without walking the
// document for each. The children are filed by the hash of their names, so a lookup,
// found or missing, costs about one comparison.
class TChildIndex {
public:
    TChildIndex() = default;
    explicit TChildIndex(const TReportElement &element) { Assign(element); }
    // Lists the children of another element instead.
    void Assign(const TReportElement &element);
    TReportElement Child(std::string_view name) const;
    TReportElement ExactChild(std::string_view name) const;
    TReportElement Child(const TChildName &name) const;
    TReportElement ExactChild(const TChildName &name) const;
    QString ChildText(std::string_view name) const { return Child(name).Text(); }
    QString ChildText(const TChildName &name) const { return Child(name).Text(); }

private:
    TReportElement Find(std::string_view name, quint32 hash) const;

    struct TEntry {
        const char *Name;
        size_t Size;
        quint32 Hash;
        pugi::xml_node Node;
    };
    static constexpr qsizetype kLinearChildren = 8;
    QVarLengthArray<TEntry, 32> m_children; // the first m_count hold the children
    qsizetype m_count = 0;
    // Open addressing: the index + 1 of the first child of each name, 0 where free.
    QVarLengthArray<quint32, 64> m_slots;
    quint32 m_mask = 0;
};

// The text of an element when it is one piece of printable ASCII, as Text gives it then;
// a null view for any other text (in pieces, with control characters or other
// characters, an element holding elements, no text at all).
QLatin1String PlainAsciiText(const TReportElement &element);

// The text of an element exactly as TReportElement::Text gives it, held without a
// QString when it is short plain ASCII in one piece (nearly every value of a report):
// a value read as a number then costs no allocation.
class TElementText {
public:
    explicit TElementText(const TReportElement &element);
    QStringView View() const { return m_long.isNull() ? QStringView(m_short.data(), m_size) : QStringView(m_long); }
    QString ToString() const { return m_long.isNull() ? View().toString() : m_long; }

private:
    std::array<char16_t, 256> m_short;
    qsizetype m_size = 0;
    QString m_long;
};

// The text of the last element of the path; empty when an element is missing or the
// last one holds child elements. An element not found under its exact name is looked
// for once more in proper case ("Hard_Disk_Summary" finds "Hard_disk_summary").
QString GetXMLPathText(TReportDocument &doc, const QString &path);

// Path + ":" + key + "=" + value + ":" + attribute, as "<Disk><S.M.A.R.T.>:ID=199:Data":
// the named attribute of the first child of the element whose attribute key has that
// value (and which has the named attribute). Names are matched exactly.
QString GetXMLAttributeValue(TReportDocument &doc, const QString &path);

// One line per child of the element at path (exact names): the child's own text
// quoted, then for each attribute in document order "," and the quoted name=value.
// Fields are read with GetField (2 is the first attribute) and ValueAfterEquals.
void ReadXMLRecords(TReportDocument &doc, const QString &path, QStringList &list);
// The same; the name S.M.A.R.T. tables are read under.
void ReadXMLAttributeRecords(TReportDocument &doc, const QString &path, QStringList &list);

// numbers filled with 255, then the disk numbers present below the root in ascending
// order (as many as fit); returns how many were stored.
int ListDiskNumbers(TReportDocument &doc, std::span<quint8> numbers);

// The partition summary: per volume "disks,letter,totalMB,freeMB", joined by "&", as
// "0,C,237824,120345&1-2,D,1572864,524800".
QString ReadPartitions(TReportDocument &doc);
// The same from the record lines of Partition_Information.
QString PartitionSummaryText(const QStringList &records);

// What the summary and the host's volumes take from a record line of
// Partition_Information: its Drive text and its two sizes as SizeTextToMB gives them.
struct TVolumeRecord {
    QString Drive;
    QString TotalMB;
    QString FreeMB;
};
// Each record line read once, for both.
QList<TVolumeRecord> VolumeRecords(const QStringList &records);
// The same straight from the Partition_Information element: what its record lines give,
// without making them.
QList<TVolumeRecord> VolumeRecords(const TReportElement &partitions);
// ValueAfterEquals(GetField(line, field)) of the record line of the element (as
// ReadRecords makes it) for a field from 2 on, without making the line: the value of
// attribute field - 1, control characters blanked and trailing blanks cut; empty when
// the element has fewer attributes.
QString RecordFieldValue(const TReportElement &record, int field);
QString PartitionSummaryText(const QList<TVolumeRecord> &volumes);

// A S.M.A.R.T. record line as "ID,Name,Threshold,Value,Worst,Status,Data" (full) or
// "Name,Threshold,Value"; empty when the record lacks one of them.
QString FormatSMARTRecord(const QString &record, bool full);
// The S.M.A.R.T. table of a disk (diskPath as DiskPath gives it) as CR-separated lines;
// text is set to "NA" first and replaced only by a result of more than 5 characters.
void GetSMARTTableText(TReportDocument &doc, const QString &diskPath, QString &text);

// A report the agent has not finished: its text holds "<WAIT" in any case.
bool IsWaitReport(TReportDocument &doc);

// The raw data of a S.M.A.R.T. attribute of a disk read as hexadecimal: -1 when the
// attribute or its data is missing or not a number; 64 bits wide, clamped.
qint64 ReadSMARTData(TReportDocument &doc, const QString &diskPath, int id);
// The same from the S.M.A.R.T. element of a disk (exact names) for several attributes in
// one pass: data[i] for ids[i].
void ReadSMARTData(const TReportElement &smart, std::span<const int> ids, std::span<qint64> data);

// The names of report summary files begin with this.
inline constexpr char kSummaryFilePrefix[] = "VORURA-";

// The report without the sections a summary leaves out (disks, errors, thresholds,
// projects, additional information, drive events, volume RAID information) written to
// a new private file in the folder (the temporary folder when empty); its path, empty on
// failure. The caller deletes it.
QString WriteReportSummaryFile(TReportDocument &doc, const QString &folder = QString());

} // namespace kvl
