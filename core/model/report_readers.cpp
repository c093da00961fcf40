#include "core/model/report_readers.h"

#include "core/model/report_values.h"
#include "foundation/fields.h"
#include "foundation/paths.h"
#include "foundation/text_routines.h"

#include <QTemporaryFile>

#include <algorithm>
#include <cstring>
#include <string>

namespace kvl {

namespace {

inline constexpr char kSummaryFilePrefix[] = "VORURA-";
inline constexpr char kSmartElement[] = "<S.M.A.R.T.>";
inline constexpr char kPartitionElement[] = "<Partition_Information>";

// Sections a report summary leaves out, besides every disk.
const char *const kSummaryOmitted[] = {"Errors",       "ClientThresholds", "Projects",
                                       "Additional_Info", "DriveEvents",  "Windows_Volume_RAID_Information"};

std::string Utf8(const QString &text)
{
    return text.toStdString();
}

QString FromUtf8(const char *text)
{
    return QString::fromUtf8(text);
}

// Follows the "<name>" groups of a path down from the root; rest receives what follows
// the last group. A null node when a name is missing.
pugi::xml_node FindElement(TReportDocument &doc, const QString &path, bool properCaseRetry, QString *rest)
{
    pugi::xml_node node = doc.Root();
    if (!node)
        return node;
    qsizetype at = 0;
    while (at < path.size() && path.at(at) == QLatin1Char('<')) {
        const qsizetype close = path.indexOf(QLatin1Char('>'), at);
        if (close < 0)
            return pugi::xml_node();
        const QString name = path.mid(at + 1, close - at - 1);
        at = close + 1;
        if (name.isEmpty())
            continue;
        pugi::xml_node next = node.child(Utf8(name).c_str());
        if (!next && properCaseRetry)
            next = node.child(Utf8(ProperCase(name, false)).c_str());
        if (!next)
            return next;
        node = next;
    }
    const QString remainder = path.mid(at);
    if (rest)
        *rest = remainder;
    else if (!remainder.isEmpty())
        return pugi::xml_node();
    return node;
}

// The plain text an element holds; empty when it holds elements.
QString ElementText(pugi::xml_node node)
{
    QString text;
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_element)
            return QString();
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += FromUtf8(child.value());
    }
    return BlankControlChars(text);
}

QString RecordLine(pugi::xml_node node)
{
    QString line = QuoteField(ElementText(node));
    for (pugi::xml_attribute attribute : node.attributes()) {
        line += QLatin1Char(',')
                + QuoteField(BlankControlChars(FromUtf8(attribute.name()) + QLatin1Char('=')
                                               + FromUtf8(attribute.value())));
    }
    return line;
}

// The value of the field "name=value" of a record line; false when there is none.
bool RecordValue(const QString &record, const QString &name, QString &value)
{
    const int count = CountFields(record);
    for (int i = 2; i <= count; ++i) {
        const QString field = GetField(record, i);
        if (field.section(QLatin1Char('='), 0, 0) == name) {
            value = ValueAfterEquals(field);
            return true;
        }
    }
    return false;
}

bool IsDiskElement(const char *name)
{
    const QString text = FromUtf8(name);
    const QString prefix = QString::fromLatin1(kDiskElementPrefix);
    if (!text.startsWith(prefix) || text.size() == prefix.size())
        return false;
    return std::all_of(text.begin() + prefix.size(), text.end(), [](QChar c) { return c.isDigit(); });
}

bool IsOmittedFromSummary(const char *name)
{
    return IsDiskElement(name)
           || std::any_of(std::begin(kSummaryOmitted), std::end(kSummaryOmitted),
                          [name](const char *omitted) { return std::strcmp(name, omitted) == 0; });
}

} // namespace

QString DiskPath(int n)
{
    return QLatin1Char('<') + QString::fromLatin1(kDiskElementPrefix) + QString::number(n) + QLatin1Char('>');
}

QString GetXMLPathText(TReportDocument &doc, const QString &path)
{
    const pugi::xml_node node = FindElement(doc, path, true, nullptr);
    return node ? ElementText(node) : QString();
}

QString GetXMLAttributeValue(TReportDocument &doc, const QString &path)
{
    QString rest;
    const pugi::xml_node node = FindElement(doc, path, false, &rest);
    if (!node || !rest.startsWith(QLatin1Char(':')))
        return QString();
    const qsizetype colon = rest.indexOf(QLatin1Char(':'), 1);
    if (colon < 0)
        return QString();
    const QString pair = rest.mid(1, colon - 1);
    const qsizetype equals = pair.indexOf(QLatin1Char('='));
    if (equals < 0)
        return QString();
    const std::string key = Utf8(pair.left(equals));
    const std::string value = Utf8(pair.mid(equals + 1));
    const std::string wanted = Utf8(rest.mid(colon + 1));
    for (pugi::xml_node child : node.children()) {
        const pugi::xml_attribute keyAttribute = child.attribute(key.c_str());
        if (!keyAttribute || value != keyAttribute.value())
            continue;
        if (const pugi::xml_attribute found = child.attribute(wanted.c_str()))
            return BlankControlChars(FromUtf8(found.value()));
    }
    return QString();
}

void ReadXMLRecords(TReportDocument &doc, const QString &path, QStringList &list)
{
    list.clear();
    const pugi::xml_node node = FindElement(doc, path, false, nullptr);
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_element)
            list.append(RecordLine(child));
    }
}

void ReadXMLAttributeRecords(TReportDocument &doc, const QString &path, QStringList &list)
{
    ReadXMLRecords(doc, path, list);
}

int ListDiskNumbers(TReportDocument &doc, std::span<quint8> numbers)
{
    std::fill(numbers.begin(), numbers.end(), quint8(255));
    const pugi::xml_node root = doc.Root();
    size_t count = 0;
    for (int n = 0; n <= kMaxDiskNumber && root && count < numbers.size(); ++n) {
        if (root.child(Utf8(QString::fromLatin1(kDiskElementPrefix) + QString::number(n)).c_str()))
            numbers[count++] = quint8(n);
    }
    return int(count);
}

QString ReadPartitions(TReportDocument &doc)
{
    QStringList records;
    ReadXMLRecords(doc, QString::fromLatin1(kPartitionElement), records);
    QStringList entries;
    for (const QString &record : records) {
        const QString drive = ValueAfterEquals(GetField(record, 2));
        QString disks = QStringLiteral("0");
        const qsizetype hash = drive.indexOf(QLatin1Char('#'));
        if (hash >= 0) {
            disks = drive.mid(hash + 1);
            const qsizetype close = disks.indexOf(QLatin1Char(')'));
            if (close >= 0)
                disks.truncate(close);
        }
        const qsizetype colon = drive.indexOf(QLatin1Char(':'));
        const QString letter = colon < 0 ? QString() : drive.left(colon);
        entries.append(disks + QLatin1Char(',') + letter + QLatin1Char(',')
                       + SizeTextToMB(ValueAfterEquals(GetField(record, 3))) + QLatin1Char(',')
                       + SizeTextToMB(ValueAfterEquals(GetField(record, 4))));
    }
    return entries.join(QLatin1Char('&'));
}

QString FormatSMARTRecord(const QString &record, bool full)
{
    static const QStringList kFull = {QStringLiteral("ID"),    QStringLiteral("Name"),   QStringLiteral("Threshold"),
                                      QStringLiteral("Value"), QStringLiteral("Worst"),  QStringLiteral("Status"),
                                      QStringLiteral("Data")};
    static const QStringList kShort = {QStringLiteral("Name"), QStringLiteral("Threshold"), QStringLiteral("Value")};
    QStringList values;
    for (const QString &name : full ? kFull : kShort) {
        QString value;
        if (!RecordValue(record, name, value))
            return QString();
        values.append(value);
    }
    return values.join(QLatin1Char(','));
}

void GetSMARTTableText(TReportDocument &doc, const QString &diskPath, QString &text)
{
    text = QStringLiteral("NA");
    QStringList records;
    ReadXMLAttributeRecords(doc, diskPath + QString::fromLatin1(kSmartElement), records);
    if (records.isEmpty())
        return;
    const bool full = CountFields(records.first()) > 5;
    QStringList lines;
    for (const QString &record : records)
        lines.append(FormatSMARTRecord(record, full));
    const QString result = lines.join(QLatin1Char('\r'));
    if (result.size() > 5)
        text = result;
}

bool IsWaitReport(TReportDocument &doc)
{
    return doc.XMLText().contains(QLatin1String("<WAIT"), Qt::CaseInsensitive);
}

qint64 ReadSMARTData(TReportDocument &doc, const QString &diskPath, int id)
{
    return HexReportValue(GetXMLAttributeValue(
        doc, diskPath + QString::fromLatin1(kSmartElement) + QStringLiteral(":ID=%1:Data").arg(id)));
}

QString WriteReportSummaryFile(TReportDocument &doc)
{
    if (!doc.Root())
        return QString();
    TReportDocument summary;
    summary.SetXMLText(doc.XMLText());
    pugi::xml_node root = summary.Root();
    if (!root)
        return QString();
    for (pugi::xml_node child = root.first_child(); child;) {
        const pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_element && IsOmittedFromSummary(child.name()))
            root.remove_child(child);
        child = next;
    }
    QTemporaryFile file(GetTempFolder() + QString::fromLatin1(kSummaryFilePrefix)
                        + QStringLiteral("XXXXXXXXXXXXXXXX.tmp"));
    file.setAutoRemove(false);
    if (!file.open())
        return QString();
    const QByteArray bytes = summary.XMLText().toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.remove();
        return QString();
    }
    file.close();
    return file.fileName();
}

} // namespace kvl
