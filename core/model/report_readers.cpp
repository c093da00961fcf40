#include "core/model/report_readers.h"

#include "core/model/report_values.h"
#include "foundation/fields.h"
#include "foundation/paths.h"
#include "foundation/text_routines.h"

#include <QTemporaryFile>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvl {

namespace {

inline constexpr char kSmartElement[] = "<S.M.A.R.T.>";
inline constexpr char kPartitionElement[] = "<Partition_Information>";

// Sections a report summary leaves out, besides every disk.
const char *const kSummaryOmitted[] = {"Errors",       "ClientThresholds", "Projects",
                                       "Additional_Info", "DriveEvents",  "Windows_Volume_RAID_Information"};

QString FromUtf8(const char *text)
{
    return QString::fromUtf8(text);
}

// A name holding a NUL stands for its part before it, as a C string would.
std::string_view CName(std::string_view name)
{
    return name.substr(0, name.find('\0'));
}

// Whether a node's name (a C string) is exactly name; name holds no NUL.
bool NameIs(const char *nodeName, std::string_view name)
{
    for (const char c : name) {
        if (*nodeName++ != c)
            return false;
    }
    return *nodeName == '\0';
}

// memcmp(a, b, size) == 0 for the short names of a report, without a call.
inline bool SameBytes(const char *a, const char *b, size_t size)
{
    if (size < 8) {
        for (size_t i = 0; i < size; ++i) {
            if (a[i] != b[i])
                return false;
        }
        return true;
    }
    const auto word = [](const char *at) {
        quint64 value;
        std::memcpy(&value, at, 8);
        return value;
    };
    for (size_t i = 0; i + 8 < size; i += 8) {
        if (word(a + i) != word(b + i))
            return false;
    }
    return word(a + size - 8) == word(b + size - 8);
}

// The first of the items from `first` on (each next one given by `next`) named name; an
// empty name finds nothing. Compares lengths and bytes in place rather than handing a C
// string to pugixml's lookup: the readers make dozens of lookups per disk.
template <typename TItem, typename TNext>
TItem FirstNamed(TItem first, TNext next, std::string_view name)
{
    name = CName(name);
    if (name.empty())
        return TItem();
    for (TItem item = first; item; item = next(item)) {
        if (NameIs(item.name(), name))
            return item;
    }
    return TItem();
}

pugi::xml_node ChildNamed(pugi::xml_node node, std::string_view name)
{
    return FirstNamed(node.first_child(), [](pugi::xml_node child) { return child.next_sibling(); }, name);
}

struct TNameHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The proper-case spelling of an element name, worked out once per name: readers look
// for the same missing elements in every report.
const std::string &ProperCaseName(std::string_view name)
{
    constexpr size_t kMaxCachedNames = 4096;
    thread_local std::unordered_map<std::string, std::string, TNameHash, std::equal_to<>> cache;
    const auto known = cache.find(name);
    if (known != cache.end())
        return known->second;
    if (cache.size() >= kMaxCachedNames)
        cache.clear();
    const QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
    return cache.emplace(std::string(name), ProperCase(text, false).toStdString()).first->second;
}

// Follows the "<name>" groups of a path (UTF-8) down from the root; rest receives what
// follows the last group. A null element when a name is missing.
TReportElement FindElement(TReportDocument &doc, std::string_view path, bool properCaseRetry,
                           std::string_view *rest)
{
    TReportElement element = TReportElement::Root(doc);
    if (!element)
        return element;
    size_t at = 0;
    while (at < path.size() && path[at] == '<') {
        const size_t close = path.find('>', at);
        if (close == std::string_view::npos)
            return TReportElement();
        const std::string_view name = path.substr(at + 1, close - at - 1);
        at = close + 1;
        if (name.empty())
            continue;
        element = properCaseRetry ? element.Child(name) : element.ExactChild(name);
        if (!element)
            return element;
    }
    const std::string_view remainder = path.substr(at);
    if (rest)
        *rest = remainder;
    else if (!remainder.empty())
        return TReportElement();
    return element;
}

// Whether every byte is printable ASCII (0x20 to 0x7F), sixteen at a time where it can.
[[gnu::always_inline]] inline bool IsPrintableAscii(const char *text, size_t size)
{
    size_t i = 0;
#if defined(__SSE2__)
    // Signed, the bytes from 0x80 up are negative: one comparison finds them and the
    // control characters.
    const __m128i space = _mm_set1_epi8(0x20);
    for (; size - i >= 16; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        if (_mm_movemask_epi8(_mm_cmplt_epi8(bytes, space)) != 0)
            return false;
    }
    // The rest in one load that ends with the text, overlapping bytes already checked.
    if (i < size && size >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + size - 16));
        return _mm_movemask_epi8(_mm_cmplt_epi8(bytes, space)) == 0;
    }
#endif
    // Eight bytes at a time: a byte below 0x20 borrows into its top bit when 0x20 is
    // taken from it, a byte from 0x80 up has it set already.
    const auto printable = [](const char *at) {
        quint64 word;
        std::memcpy(&word, at, 8);
        constexpr quint64 kBlanks = 0x2020202020202020ULL;
        constexpr quint64 kTops = 0x8080808080808080ULL;
        return (((word - kBlanks) & ~word) | word) & kTops;
    };
    for (; size - i >= 8; i += 8) {
        if (printable(text + i) != 0)
            return false;
    }
    if (i < size && size >= 8)
        return printable(text + size - 8) == 0;
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x80)
            return false;
    }
    return true;
}

QString BlankedText(const char *text, size_t size)
{
    if (IsPrintableAscii(text, size))
        return QString::fromLatin1(text, qsizetype(size));
    bool control = false;
    bool ascii = true;
    for (size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        control = control || c < 0x20;
        ascii = ascii && c < 0x80;
    }
    // Plain ASCII, nearly every value, is widened as it stands.
    const QString value = ascii ? QString::fromLatin1(text, qsizetype(size)) : QString::fromUtf8(text, qsizetype(size));
    return control ? BlankControlChars(value) : value;
}

// The plain text an element holds; empty when it holds elements.
QString ElementText(pugi::xml_node node)
{
    std::string joined;
    const char *single = nullptr;
    int parts = 0;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        const pugi::xml_node_type type = child.type();
        if (type == pugi::node_element)
            return QString();
        if (type != pugi::node_pcdata && type != pugi::node_cdata)
            continue;
        if (parts++ == 0) {
            single = child.value();
            continue;
        }
        if (parts == 2)
            joined = single;
        joined += child.value();
    }
    if (parts == 0)
        return QString();
    return parts == 1 ? BlankedText(single, std::strlen(single)) : BlankedText(joined.data(), joined.size());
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

namespace {

// The first and the last eight bytes and the length tell the names of a report apart
// ("..._Disk_0" from "..._Disk_1", "Last_Short_..." from "Last_Extended_..."); equal
// hashes are told apart by comparing the names.
inline quint32 NameHash(const char *name, size_t size)
{
    quint64 head = 0;
    quint64 tail = 0;
    if (size >= 8) {
        std::memcpy(&head, name, 8);
        std::memcpy(&tail, name + size - 8, 8);
    } else {
        for (size_t i = 0; i < size; ++i)
            head |= quint64(static_cast<unsigned char>(name[i])) << (8 * i);
    }
    quint64 hash = (head ^ (quint64(size) << 56)) * 0x9E3779B97F4A7C15ULL;
    hash ^= (tail + hash) * 0xC2B2AE3D27D4EB4FULL;
    hash ^= hash >> 32;
    return quint32(hash);
}

} // namespace

quint32 ChildNameHash(const char *name, size_t size)
{
    return NameHash(name, size);
}

TChildName::TChildName(std::string_view name) : m_name(name)
{
    m_exact = CName(m_name);
    m_exactHash = ChildNameHash(m_exact.data(), m_exact.size());
    // As the element lookups retry: the proper case of the whole name, cut at a NUL.
    const std::string &proper = ProperCaseName(m_name);
    m_proper = std::string(CName(proper));
    m_properHash = ChildNameHash(m_proper.data(), m_proper.size());
    // A retry under the same spelling finds nothing the exact lookup missed.
    m_hasProper = !m_proper.empty() && m_proper != m_exact;
}

void TChildIndex::Assign(const TReportElement &element)
{
    // The arrays only grow: an index read again for the next disk reuses their room.
    qsizetype count = 0;
    for (pugi::xml_node child = element.Node().first_child(); child; child = child.next_sibling()) {
        const char *name = child.name();
        const size_t size = std::strlen(name);
        const TEntry entry{name, size, NameHash(name, size), child};
        if (count < m_children.size())
            m_children[count] = entry;
        else
            m_children.append(entry);
        ++count;
    }
    m_count = count;
    // A few children are compared one after the other: filing them would cost more.
    if (count <= kLinearChildren)
        return;
    quint32 capacity = 8;
    while (capacity < quint32(count) * 2)
        capacity *= 2;
    m_mask = capacity - 1;
    if (m_slots.size() < qsizetype(capacity))
        m_slots.resize(qsizetype(capacity));
    quint32 *table = m_slots.data();
    std::fill(table, table + capacity, 0U);
    const TEntry *entries = m_children.constData();
    for (qsizetype i = 0; i < count; ++i) {
        const TEntry &entry = entries[i];
        // No lookup finds an empty name (text, comments).
        if (entry.Size == 0)
            continue;
        quint32 slot = entry.Hash & m_mask;
        bool known = false;
        for (; table[slot] != 0 && !known; slot = (slot + 1) & m_mask) {
            const TEntry &other = entries[table[slot] - 1];
            known = other.Hash == entry.Hash && other.Size == entry.Size
                    && SameBytes(other.Name, entry.Name, entry.Size);
        }
        // The first child of a name is the one found, as a walk over the children finds it.
        if (!known)
            table[slot] = quint32(i + 1);
    }
}

TReportElement TChildIndex::Find(std::string_view name, quint32 hash) const
{
    if (name.empty() || m_count == 0)
        return TReportElement();
    const TEntry *entries = m_children.constData();
    if (m_count <= kLinearChildren) {
        for (qsizetype i = 0; i < m_count; ++i) {
            const TEntry &entry = entries[i];
            if (entry.Hash == hash && entry.Size == name.size() && SameBytes(entry.Name, name.data(), name.size()))
                return TReportElement(entry.Node);
        }
        return TReportElement();
    }
    const quint32 *table = m_slots.constData();
    for (quint32 slot = hash & m_mask; table[slot] != 0; slot = (slot + 1) & m_mask) {
        const TEntry &entry = entries[table[slot] - 1];
        if (entry.Hash == hash && entry.Size == name.size() && SameBytes(entry.Name, name.data(), name.size()))
            return TReportElement(entry.Node);
    }
    return TReportElement();
}

TReportElement TChildIndex::ExactChild(std::string_view name) const
{
    // No child's name holds a NUL: a name that holds one is looked for cut there.
    name = CName(name);
    return Find(name, NameHash(name.data(), name.size()));
}

TReportElement TChildIndex::Child(std::string_view name) const
{
    if (const TReportElement exact = ExactChild(name))
        return exact;
    return m_count == 0 ? TReportElement() : ExactChild(ProperCaseName(name));
}

TReportElement TChildIndex::ExactChild(const TChildName &name) const
{
    return Find(name.Exact(), name.ExactHash());
}

TReportElement TChildIndex::Child(const TChildName &name) const
{
    if (const TReportElement exact = Find(name.Exact(), name.ExactHash()))
        return exact;
    return name.HasProperCase() ? Find(name.ProperCase(), name.ProperHash()) : TReportElement();
}

QLatin1String PlainAsciiText(const TReportElement &element)
{
    const char *single = nullptr;
    for (pugi::xml_node child = element.Node().first_child(); child; child = child.next_sibling()) {
        const pugi::xml_node_type type = child.type();
        if (type == pugi::node_element)
            return QLatin1String();
        if (type != pugi::node_pcdata && type != pugi::node_cdata)
            continue;
        if (single)
            return QLatin1String();
        single = child.value();
    }
    if (!single)
        return QLatin1String();
    const size_t size = std::strlen(single);
    return size > 0 && IsPrintableAscii(single, size) ? QLatin1String(single, qsizetype(size)) : QLatin1String();
}

TElementText::TElementText(const TReportElement &element)
{
    const QLatin1String plain = PlainAsciiText(element);
    if (plain.isNull() || plain.size() > qsizetype(m_short.size())) {
        m_long = element.Text();
        return;
    }
    std::copy(plain.begin(), plain.end(), m_short.begin());
    m_size = plain.size();
}

TReportElement TReportElement::ExactChild(std::string_view name) const
{
    return TReportElement(m_node ? ChildNamed(m_node, name) : pugi::xml_node());
}

TReportElement TReportElement::Child(std::string_view name) const
{
    if (!m_node)
        return TReportElement();
    if (const pugi::xml_node exact = ChildNamed(m_node, name))
        return TReportElement(exact);
    return TReportElement(ChildNamed(m_node, ProperCaseName(name)));
}

TReportElement TReportElement::Child(const TChildName &name) const
{
    if (!m_node)
        return TReportElement();
    if (const pugi::xml_node exact = ChildNamed(m_node, name.Exact()))
        return TReportElement(exact);
    return TReportElement(name.HasProperCase() ? ChildNamed(m_node, name.ProperCase()) : pugi::xml_node());
}

QString TReportElement::Text() const
{
    return m_node ? ElementText(m_node) : QString();
}

namespace {

// found(i, attribute) with the `wanted` attribute of the first child whose attribute
// `key` has values[i] (and which has the wanted one). Each child's attributes are walked
// once for both names, and left at the key when its value is none looked for.
template <typename TFound>
void FindChildAttributes(pugi::xml_node node, std::string_view key, std::span<const std::string_view> values,
                         std::string_view wanted, TFound found)
{
    key = CName(key);
    wanted = CName(wanted);
    if (!node || key.empty() || wanted.empty())
        return;
    QVarLengthArray<bool, 16> done(values.size(), false);
    qsizetype left = qsizetype(values.size());
    const auto open = [&](std::string_view keyValue) {
        for (size_t i = 0; i < values.size(); ++i) {
            if (!done[i] && values[i] == keyValue)
                return true;
        }
        return false;
    };
    for (pugi::xml_node child = node.first_child(); child && left > 0; child = child.next_sibling()) {
        std::string_view keyValue;
        pugi::xml_attribute wantedAttribute;
        bool haveKey = false;
        bool haveWanted = false;
        for (pugi::xml_attribute attribute = child.first_attribute(); attribute; attribute = attribute.next_attribute()) {
            const char *name = attribute.name();
            if (!haveKey && NameIs(name, key)) {
                keyValue = attribute.value();
                if (!open(keyValue))
                    break;
                haveKey = true;
                if (haveWanted)
                    break;
            }
            // Not "else": the key may be the wanted attribute itself.
            if (!haveWanted && NameIs(name, wanted)) {
                wantedAttribute = attribute;
                haveWanted = true;
                if (haveKey)
                    break;
            }
        }
        // A match without the wanted attribute leaves the value open for a later one.
        if (!haveKey || !haveWanted)
            continue;
        for (size_t i = 0; i < values.size(); ++i) {
            if (done[i] || values[i] != keyValue)
                continue;
            found(i, wantedAttribute);
            done[i] = true;
            --left;
        }
    }
}

QString AttributeText(pugi::xml_attribute attribute)
{
    return BlankControlChars(FromUtf8(attribute.value()));
}

// HexReportValue of AttributeText, read from the bytes when the value is ASCII: control
// characters are blanks there, and blanks at the ends are trimmed away.
qint64 HexAttributeValue(pugi::xml_attribute attribute)
{
    constexpr quint64 kMax = quint64(std::numeric_limits<qint64>::max());
    const char *value = attribute.value();
    size_t size = std::strlen(value);
    size_t first = 0;
    while (first < size && static_cast<unsigned char>(value[first]) <= 0x20)
        ++first;
    while (size > first && static_cast<unsigned char>(value[size - 1]) <= 0x20)
        --size;
    if (first == size)
        return -1;
    static constexpr auto kDigits = [] {
        std::array<qint8, 256> digits{};
        for (int c = 0; c < 256; ++c)
            digits[size_t(c)] = qint8(c >= '0' && c <= '9' ? c - '0'
                                     : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                     : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                            : -1);
        return digits;
    }();
    quint64 number = 0;
    for (size_t i = first; i < size; ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x80)
            return HexReportValue(AttributeText(attribute));
        const int digit = kDigits[c];
        if (digit < 0) {
            // Not a number, unless a character beyond ASCII (a blank of another kind) follows.
            for (size_t j = i + 1; j < size; ++j) {
                if (static_cast<unsigned char>(value[j]) >= 0x80)
                    return HexReportValue(AttributeText(attribute));
            }
            return -1;
        }
        // Fifteen digits cannot pass the limit; only a longer value needs the clamp.
        number = i - first < 15 ? number * 16 + quint64(digit)
                 : number > (kMax >> 4) ? kMax
                                        : std::min(kMax, number * 16 + quint64(digit));
    }
    return qint64(number);
}

} // namespace

QString TReportElement::ChildAttribute(std::string_view key, std::string_view value, std::string_view wanted) const
{
    QString found;
    FindChildAttributes(m_node, key, std::span(&value, 1), wanted,
                        [&found](size_t, pugi::xml_attribute attribute) { found = AttributeText(attribute); });
    return found;
}

void TReportElement::ReadRecords(QStringList &list) const
{
    list.clear();
    if (!m_node)
        return;
    for (pugi::xml_node child : m_node.children()) {
        if (child.type() == pugi::node_element)
            list.append(RecordLine(child));
    }
}

QString GetXMLPathText(TReportDocument &doc, const QString &path)
{
    const QByteArray utf8 = path.toUtf8();
    return FindElement(doc, std::string_view(utf8.constData(), size_t(utf8.size())), true, nullptr).Text();
}

QString GetXMLAttributeValue(TReportDocument &doc, const QString &path)
{
    const QByteArray utf8 = path.toUtf8();
    std::string_view rest;
    const TReportElement element = FindElement(doc, std::string_view(utf8.constData(), size_t(utf8.size())), false, &rest);
    if (!element || rest.empty() || rest.front() != ':')
        return QString();
    const size_t colon = rest.find(':', 1);
    if (colon == std::string_view::npos)
        return QString();
    const std::string_view pair = rest.substr(1, colon - 1);
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos)
        return QString();
    return element.ChildAttribute(pair.substr(0, equals), pair.substr(equals + 1), rest.substr(colon + 1));
}

void ReadXMLRecords(TReportDocument &doc, const QString &path, QStringList &list)
{
    const QByteArray utf8 = path.toUtf8();
    FindElement(doc, std::string_view(utf8.constData(), size_t(utf8.size())), false, nullptr).ReadRecords(list);
}

void ReadXMLAttributeRecords(TReportDocument &doc, const QString &path, QStringList &list)
{
    ReadXMLRecords(doc, path, list);
}

int ListDiskNumbers(TReportDocument &doc, std::span<quint8> numbers)
{
    std::fill(numbers.begin(), numbers.end(), quint8(255));
    const pugi::xml_node root = doc.Root();
    if (!root)
        return 0;
    // One walk over the root's children: a disk counts when its element name is the
    // prefix and the number written as digits without leading zeros.
    const std::string_view prefix(kDiskElementPrefix);
    std::array<bool, kMaxDiskNumber + 1> present{};
    // Only the numbers between the lowest and the highest found are gone through.
    int lowest = kMaxDiskNumber + 1;
    int highest = -1;
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        const std::string_view name(child.name());
        if (!name.starts_with(prefix))
            continue;
        const std::string_view digits = name.substr(prefix.size());
        if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits.front() == '0'))
            continue;
        int n = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (error == std::errc() && end == digits.data() + digits.size() && n <= kMaxDiskNumber) {
            present[size_t(n)] = true;
            lowest = std::min(lowest, n);
            highest = std::max(highest, n);
        }
    }
    size_t count = 0;
    for (int n = lowest; n <= highest && count < numbers.size(); ++n) {
        if (present[size_t(n)])
            numbers[count++] = quint8(n);
    }
    return int(count);
}

QString ReadPartitions(TReportDocument &doc)
{
    QStringList records;
    ReadXMLRecords(doc, QString::fromLatin1(kPartitionElement), records);
    return PartitionSummaryText(records);
}

QString PartitionSummaryText(const QStringList &records)
{
    return PartitionSummaryText(VolumeRecords(records));
}

QList<TVolumeRecord> VolumeRecords(const QStringList &records)
{
    QList<TVolumeRecord> volumes;
    volumes.reserve(records.size());
    for (const QString &record : records) {
        TVolumeRecord volume;
        volume.Drive = ValueAfterEquals(GetField(record, 2));
        volume.TotalMB = SizeTextToMB(ValueAfterEquals(GetField(record, 3)));
        volume.FreeMB = SizeTextToMB(ValueAfterEquals(GetField(record, 4)));
        volumes.append(volume);
    }
    return volumes;
}

namespace {

// The attribute that field (from 2 on) of a record line is made of; null when the
// element has fewer attributes.
pugi::xml_attribute RecordAttribute(const TReportElement &record, int field)
{
    int at = 2;
    for (pugi::xml_attribute attribute = record.Node().first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
        if (at++ == field)
            return attribute;
    }
    return pugi::xml_attribute();
}

// The value of a record attribute when it is printable ASCII, with nothing to blank:
// only its trailing blanks cut. Null for any other value, and for one of blanks only.
QLatin1String PlainRecordValue(pugi::xml_attribute attribute)
{
    const char *value = attribute.value();
    const size_t size = std::strlen(value);
    size_t end = size;
    while (end > 0 && value[end - 1] == ' ')
        --end;
    return end > 0 && IsPrintableAscii(value, size) ? QLatin1String(value, qsizetype(end)) : QLatin1String();
}

// SizeTextToMB(RecordFieldValue(record, field)), the value widened on the stack when it
// is short plain ASCII.
QString RecordFieldSizeMB(const TReportElement &record, int field)
{
    const pugi::xml_attribute attribute = RecordAttribute(record, field);
    if (!attribute)
        return SizeTextToMB(u"");
    const QLatin1String plain = PlainRecordValue(attribute);
    std::array<char16_t, 64> wide;
    if (plain.isNull() || plain.size() > qsizetype(wide.size()))
        return SizeTextToMB(TrimTrailingBlanks(AttributeText(attribute)));
    std::copy(plain.begin(), plain.end(), wide.begin());
    return SizeTextToMB(QStringView(wide.data(), plain.size()));
}

} // namespace

QString RecordFieldValue(const TReportElement &record, int field)
{
    const pugi::xml_attribute attribute = RecordAttribute(record, field);
    // Not null: the unquoted missing field is an empty text.
    if (!attribute)
        return QString::fromLatin1("");
    const QLatin1String plain = PlainRecordValue(attribute);
    return plain.isNull() ? TrimTrailingBlanks(AttributeText(attribute)) : QString(plain);
}

QList<TVolumeRecord> VolumeRecords(const TReportElement &partitions)
{
    QList<TVolumeRecord> volumes;
    if (!partitions)
        return volumes;
    for (pugi::xml_node child : partitions.Node().children()) {
        if (child.type() != pugi::node_element)
            continue;
        const TReportElement record(child);
        TVolumeRecord volume;
        volume.Drive = RecordFieldValue(record, 2);
        volume.TotalMB = RecordFieldSizeMB(record, 3);
        volume.FreeMB = RecordFieldSizeMB(record, 4);
        volumes.append(volume);
    }
    return volumes;
}

QString PartitionSummaryText(const QList<TVolumeRecord> &volumes)
{
    if (volumes.isEmpty())
        return QString();
    // Put together on the stack and made into a text once.
    QVarLengthArray<QChar, 256> summary;
    const auto append = [&summary](QStringView text) { summary.append(text.data(), text.size()); };
    for (qsizetype i = 0; i < volumes.size(); ++i) {
        const TVolumeRecord &volume = volumes[i];
        const QStringView drive = volume.Drive;
        QStringView disks = u"0";
        const qsizetype hash = drive.indexOf(QLatin1Char('#'));
        if (hash >= 0) {
            disks = drive.sliced(hash + 1);
            const qsizetype close = disks.indexOf(QLatin1Char(')'));
            if (close >= 0)
                disks.truncate(close);
        }
        const qsizetype colon = drive.indexOf(QLatin1Char(':'));
        const QStringView letter = colon < 0 ? QStringView() : drive.first(colon);
        if (i > 0)
            append(u"&");
        append(disks);
        append(u",");
        append(letter);
        append(u",");
        append(volume.TotalMB);
        append(u",");
        append(volume.FreeMB);
    }
    return QString(summary.constData(), summary.size());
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

void ReadSMARTData(const TReportElement &smart, std::span<const int> ids, std::span<qint64> data)
{
    constexpr size_t kMaxIds = 16;
    std::array<std::array<char, 12>, kMaxIds> numbers;
    std::array<std::string_view, kMaxIds> values;
    const size_t count = std::min(ids.size(), kMaxIds);
    for (size_t i = 0; i < count; ++i) {
        const auto end = std::to_chars(numbers[i].data(), numbers[i].data() + numbers[i].size(), ids[i]).ptr;
        values[i] = std::string_view(numbers[i].data(), size_t(end - numbers[i].data()));
    }
    std::fill(data.begin(), data.end(), qint64(-1));
    FindChildAttributes(smart.Node(), "ID", std::span(values.data(), count), "Data",
                        [data](size_t i, pugi::xml_attribute attribute) {
                            if (i < data.size())
                                data[i] = HexAttributeValue(attribute);
                        });
}

QString WriteReportSummaryFile(TReportDocument &doc, const QString &folder)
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
    QTemporaryFile file(IncludePath(folder.isEmpty() ? GetTempFolder() : folder, QString::fromLatin1(kSummaryFilePrefix))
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
