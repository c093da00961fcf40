#include "core/model/report_document.h"

#include "core/model/report_values.h"
#include "foundation/log.h"
#include "foundation/save_file.h"
#include "foundation/text_routines.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStringConverter>
#include <QStringDecoder>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvl {

namespace {

// --- the strictness pugixml leaves out ---

bool IsXmlChar(quint32 c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

// Length of a well-formed reference that starts at the "&" at data[at], or 0.
size_t ReferenceLength(const char *data, size_t size, size_t at)
{
    size_t end = at + 1;
    while (end < size && end - at <= 12 && data[end] != ';')
        ++end;
    if (end >= size || data[end] != ';')
        return 0;
    const std::string_view body(data + at + 1, end - at - 1);
    static constexpr std::string_view kNamed[] = {"amp", "lt", "gt", "quot", "apos"};
    for (const std::string_view name : kNamed) {
        if (body == name)
            return end - at + 1;
    }
    if (body.size() < 2 || body[0] != '#')
        return 0;
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty())
        return 0;
    quint32 value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return 0;
        value = value * (hex ? 16 : 10) + quint32(digit);
        if (value > 0x10FFFF)
            return 0;
    }
    return IsXmlChar(value) ? end - at + 1 : 0;
}

bool StartsWith(const char *data, size_t size, size_t at, std::string_view prefix)
{
    return size - at >= prefix.size() && std::memcmp(data + at, prefix.data(), prefix.size()) == 0;
}

// Bytes the strict scan must look at: control characters other than tab, LF and CR,
// and the starts of references and markup. Every other byte is passed over.
constexpr std::array<bool, 256> MakeScanStops(char extra)
{
    std::array<bool, 256> stops{};
    for (int c = 0; c < 0x20; ++c)
        stops[size_t(c)] = c != '\t' && c != '\n' && c != '\r';
    stops[size_t(static_cast<unsigned char>(extra))] = true;
    return stops;
}

// From i on, the first byte outside comments, CDATA sections and instructions that the
// scan must look at, sixteen bytes at a time: a control character other than tab, LF and
// CR, an "&", or a "<" that may open one of those sections ("<!" or "<?"). Element tags
// are passed over here, since nearly every line holds two. Returns where it stopped,
// perhaps short of the end: the bytewise scan takes the rest.
size_t SkipPlainMarkup(const unsigned char *data, size_t size, size_t i)
{
#if defined(__SSE2__)
    const auto same = [](__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    // The next byte is loaded too, so a block needs one byte beyond it.
    while (size - i >= 17) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + 1));
        const __m128i control = _mm_andnot_si128(
            _mm_or_si128(_mm_or_si128(same(bytes, '\t'), same(bytes, '\n')), same(bytes, '\r')),
            _mm_cmpeq_epi8(_mm_max_epu8(bytes, lastControl), lastControl));
        const __m128i section = _mm_and_si128(same(bytes, '<'), _mm_or_si128(same(next, '!'), same(next, '?')));
        const int stops = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(control, same(bytes, '&')), section));
        if (stops != 0)
            return i + size_t(__builtin_ctz(unsigned(stops)));
        i += 16;
    }
#else
    (void)data;
    (void)size;
#endif
    return i;
}

// Offset of the first control character or stray "&" (outside comments, CDATA sections
// and processing instructions, where "&" is plain text), or -1.
qsizetype FindStrictError(const QByteArray &utf8, const char **what)
{
    static constexpr std::array<bool, 256> kMarkupStops = [] {
        std::array<bool, 256> stops = MakeScanStops('&');
        stops['<'] = true;
        return stops;
    }();
    static constexpr std::array<bool, 256> kCommentStops = MakeScanStops('-');
    static constexpr std::array<bool, 256> kCDataStops = MakeScanStops(']');
    static constexpr std::array<bool, 256> kInstructionStops = MakeScanStops('?');

    const auto *data = reinterpret_cast<const unsigned char *>(utf8.constData());
    const char *text = utf8.constData();
    const size_t size = size_t(utf8.size());
    std::string_view closing; // end mark of the section we are in
    const std::array<bool, 256> *stops = &kMarkupStops;
    for (size_t i = 0; i < size; ++i) {
        if (closing.empty())
            i = SkipPlainMarkup(data, size, i);
        while (i < size && !(*stops)[data[i]])
            ++i;
        if (i == size)
            break;
        const unsigned char c = data[i];
        if (c < 0x20) {
            *what = "Invalid character";
            return qsizetype(i);
        }
        if (!closing.empty()) {
            if (StartsWith(text, size, i, closing)) {
                i += closing.size() - 1;
                closing = {};
                stops = &kMarkupStops;
            }
            continue;
        }
        if (c == '<') {
            if (StartsWith(text, size, i, "<!--")) {
                closing = "-->";
                stops = &kCommentStops;
            } else if (StartsWith(text, size, i, "<![CDATA[")) {
                closing = "]]>";
                stops = &kCDataStops;
            } else if (StartsWith(text, size, i, "<?")) {
                closing = "?>";
                stops = &kInstructionStops;
            }
        } else {
            const size_t length = ReferenceLength(text, size, i);
            if (length == 0) {
                *what = "Invalid reference or bare '&'";
                return qsizetype(i);
            }
            i += length - 1;
        }
    }
    return -1;
}

// "<what> at line L, column C: <the line from its first '<'>".
QString ParseErrorText(const QByteArray &utf8, qsizetype offset, const char *what)
{
    offset = std::clamp<qsizetype>(offset, 0, utf8.size());
    const qsizetype lineStart = utf8.lastIndexOf('\n', offset - 1) + 1;
    qsizetype lineEnd = utf8.indexOf('\n', offset);
    if (lineEnd < 0)
        lineEnd = utf8.size();
    const int lineNumber = int(utf8.left(lineStart).count('\n')) + 1;
    QString line = QString::fromUtf8(utf8.mid(lineStart, lineEnd - lineStart));
    const qsizetype tag = line.indexOf(QLatin1Char('<'));
    if (tag > 0)
        line = line.mid(tag);
    return BlankControlChars(QStringLiteral("%1 at line %2, column %3: %4")
                                 .arg(QString::fromLatin1(what))
                                 .arg(lineNumber)
                                 .arg(offset - lineStart + 1)
                                 .arg(line.trimmed()));
}

QStringList NonBlankLines(const QString &text)
{
    // Lines end at CR LF, LF or CR.
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (at < text.size() && text[at] != QLatin1Char('\n') && text[at] != QLatin1Char('\r'))
            continue;
        const QStringView line = QStringView(text).sliced(start, at - start);
        if (!line.trimmed().isEmpty())
            lines.append(line.toString());
        if (at + 1 < text.size() && text[at] == QLatin1Char('\r') && text[at + 1] == QLatin1Char('\n'))
            ++at;
        start = at + 1;
    }
    return lines;
}

// Line breaks and every other control character, and every "&", become blanks: the
// whole report on one line that no longer trips over them.
QString BlankForRepair(const QStringList &lines)
{
    QString text = lines.join(QLatin1Char('\r'));
    for (QChar &c : text) {
        if (c.unicode() < 32 || c == QLatin1Char('&'))
            c = QLatin1Char(' ');
    }
    return text;
}

Result<QString> ReadReportText(const QString &fileName)
{
    const Result<QByteArray> bytes = ReadReportFile(fileName);
    if (!bytes)
        return Result<QString>::Fail(bytes.Error());
    return DecodeReportBytes(bytes.Value());
}

bool IsUtf8Name(const QString &name)
{
    return name.isEmpty() || name.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0
           || name.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0;
}

// The encoding that an XML declaration at the start of the bytes names: the name as
// written (Start and Length give its place in the bytes) and trimmed (Name, empty when
// the declaration names none). Only the first 256 bytes are looked at.
struct TDeclaredEncoding {
    QString Name;
    qsizetype Start = -1;
    qsizetype Length = 0;
};

bool IsDeclarationSpace(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u == ' ' || (u >= '\t' && u <= '\r') || u == 0x85 || u == 0xA0;
}

// '<?xml', then before its first '>' the word "encoding", then '=' and a quoted name,
// all without regard to case and with blanks where XML allows them.
TDeclaredEncoding DeclaredEncoding(const QByteArray &bytes)
{
    constexpr qsizetype kLookAt = 256;
    const QByteArrayView head = QByteArrayView(bytes).first(std::min(bytes.size(), kLookAt));
    const qsizetype size = head.size();
    const auto skipBlanks = [&](qsizetype at) {
        while (at < size && IsDeclarationSpace(head[at]))
            ++at;
        return at;
    };
    const auto wordAt = [&](qsizetype at, QByteArrayView word) {
        return size - at >= word.size() && qstrnicmp(head.data() + at, word.data(), word.size()) == 0;
    };
    const auto isQuote = [](char c) { return c == '"' || c == '\''; };

    TDeclaredEncoding found;
    qsizetype at = skipBlanks(0);
    if (!wordAt(at, "<?xml"))
        return found;
    at += 5;
    const QByteArrayView kWord("encoding");
    const qsizetype close = head.indexOf('>', at);
    const qsizetype wordEnd = close < 0 ? size : close;
    for (; at + kWord.size() <= wordEnd; ++at) {
        if (!wordAt(at, kWord))
            continue;
        qsizetype k = skipBlanks(at + kWord.size());
        if (k >= size || head[k] != '=')
            continue;
        k = skipBlanks(k + 1);
        if (k >= size || !isQuote(head[k]))
            continue;
        const qsizetype valueStart = k + 1;
        qsizetype valueEnd = valueStart;
        while (valueEnd < size && !isQuote(head[valueEnd]))
            ++valueEnd;
        if (valueEnd >= size)
            continue;
        found.Start = valueStart;
        found.Length = valueEnd - valueStart;
        found.Name = QString::fromLatin1(head.sliced(valueStart, found.Length)).trimmed();
        return found;
    }
    return found;
}

// Exactly the byte sequences that a decoder passes through unchanged: no overlong
// form, no surrogate, nothing above U+10FFFF, no cut-off sequence.
bool IsValidUtf8(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const size_t size = size_t(bytes.size());
    constexpr quint64 kHighBits = 0x8080808080808080ULL;
    size_t i = 0;
    while (i < size) {
        // ASCII runs sixteen, then eight bytes at a time.
#if defined(__SSE2__)
        while (size - i >= 16
               && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i))) == 0)
            i += 16;
#endif
        quint64 word = 0;
        if (size - i >= sizeof(word)) {
            std::memcpy(&word, data + i, sizeof(word));
            if ((word & kHighBits) == 0) {
                i += sizeof(word);
                continue;
            }
        }
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (size - i < length || data[i + 1] < low || data[i + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k) {
            if ((data[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

void LogParseFailure(const QString &text, const QString &reportFile, bool inReportFolder)
{
    const QString line = TextForLogLine(text);
    WriteLog(line, QString::fromLatin1(kXmlParseLogName), kXmlParseLogLimitKB);
    if (inReportFolder) {
        const QString folder = QFileInfo(reportFile).absolutePath();
        WriteLog(line, folder + QLatin1Char('/') + QString::fromLatin1(kXmlParseLogName), kXmlParseLogLimitKB);
    }
}

struct TStringWriter : pugi::xml_writer {
    std::string text;
    void write(const void *data, size_t size) override { text.append(static_cast<const char *>(data), size); }
};

} // namespace

namespace {

Result<QByteArray> OpenFailure(int error)
{
    return Result<QByteArray>::Fail(QStringLiteral("Cannot open the file: ") + QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

Result<QByteArray> ReadReportFile(const QString &fileName, qint64 *modifiedMs)
{
    // Plain system calls: start-up reads two reports of every host, and a QFile costs
    // several more calls and a copy per file.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return OpenFailure(errno);
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    return ReadOpenReportFile(fd, modifiedMs);
}

Result<QByteArray> ReadOpenReportFile(int fd, qint64 *modifiedMs)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return OpenFailure(errno);
    if (S_ISDIR(info.st_mode))
        return OpenFailure(EISDIR);
    if (info.st_size > kMaxReportFileBytes)
        return Result<QByteArray>::Fail(QStringLiteral("The file is too large"));
    if (modifiedMs)
        *modifiedMs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    // The size the file has now: reports are written beside and renamed into place, so
    // a file does not grow while it is read.
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Result<QByteArray>::Fail(QStringLiteral("Cannot read the file: ")
                                            + QString::fromLocal8Bit(std::strerror(errno)));
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    return Result<QByteArray>::Ok(bytes);
}

Result<QString> DecodeReportBytes(const QByteArray &bytes)
{
    if (const auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom);
        return Result<QString>::Ok(decoder.decode(bytes));
    }
    const TDeclaredEncoding declared = DeclaredEncoding(bytes);
    const QString &name = declared.Name;
    if (IsUtf8Name(name))
        return Result<QString>::Ok(QString::fromUtf8(bytes));
    QStringDecoder decoder(name.toLatin1().constData());
    if (!decoder.isValid())
        return Result<QString>::Fail(QStringLiteral("Unsupported encoding: ") + name);
    QString text = decoder.decode(bytes);
    // Both the declaration's head and the name are ASCII, so positions match the bytes.
    text.replace(declared.Start, declared.Length, QStringLiteral("UTF-8"));
    return Result<QString>::Ok(text);
}

Result<QByteArray> ReportBytesToUtf8(const QByteArray &bytes)
{
    if (!QStringConverter::encodingForData(bytes)) {
        if (IsUtf8Name(DeclaredEncoding(bytes).Name) && IsValidUtf8(bytes))
            return Result<QByteArray>::Ok(bytes);
    }
    const Result<QString> text = DecodeReportBytes(bytes);
    if (!text)
        return Result<QByteArray>::Fail(text.Error());
    return Result<QByteArray>::Ok(text.Value().toUtf8());
}

Result<QStringList> ReadReportLines(const QString &fileName)
{
    const Result<QString> text = ReadReportText(fileName);
    if (!text)
        return Result<QStringList>::Fail(text.Error());
    return Result<QStringList>::Ok(NonBlankLines(text.Value()));
}

Status ParseReportText(pugi::xml_document &doc, const QByteArray &utf8)
{
    doc.reset();
    const char *what = nullptr;
    const qsizetype bad = FindStrictError(utf8, &what);
    if (bad >= 0)
        return Status::Fail(ParseErrorText(utf8, bad, what));
    const pugi::xml_parse_result result = doc.load_buffer(
        utf8.constData(), size_t(utf8.size()), pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
    if (!result) {
        doc.reset();
        return Status::Fail(ParseErrorText(utf8, qsizetype(result.offset), result.description()));
    }
    return Status::Ok();
}

// --- TReportDocument ---

Status TReportDocument::LoadFromFile(const QString &fileName)
{
    SetActive(false);
    m_fileName = fileName;
    m_text = QByteArray();
    return SetActive(true);
}

Status TReportDocument::LoadFromFileText(const QString &fileName, const QByteArray &utf8)
{
    SetActive(false);
    m_fileName = fileName;
    m_text = QByteArray();
    const Status status = ParseReportText(m_doc, utf8);
    m_active = status.IsOk();
    return status;
}

void TReportDocument::SetXMLText(const QString &text)
{
    SetActive(false);
    m_text = text.toUtf8();
    if (m_text.isNull())
        m_text = QByteArray("");
}

Status TReportDocument::SetActive(bool active)
{
    if (!active) {
        m_doc.reset();
        m_active = false;
        return Status::Ok();
    }
    if (m_active)
        return Status::Ok();
    const Status status = ParseSource();
    m_active = status.IsOk();
    return status;
}

Status TReportDocument::ParseSource()
{
    if (!m_text.isNull())
        return ParseReportText(m_doc, m_text);
    if (m_fileName.isEmpty())
        return Status::Fail(QStringLiteral("The document has no content"));
    const Result<QByteArray> bytes = ReadReportFile(m_fileName);
    if (!bytes)
        return Status::Fail(bytes.Error());
    const Result<QByteArray> utf8 = ReportBytesToUtf8(bytes.Value());
    if (!utf8)
        return Status::Fail(utf8.Error());
    return ParseReportText(m_doc, utf8.Value());
}

pugi::xml_node TReportDocument::Root()
{
    if (!SetActive(true))
        return pugi::xml_node();
    return m_doc.document_element();
}

QString TReportDocument::XMLText()
{
    if (!SetActive(true))
        return QString();
    TStringWriter writer;
    m_doc.save(writer, "", pugi::format_indent, pugi::encoding_utf8);
    return QString::fromStdString(writer.text);
}

bool TReportDocument::SaveToFile(const QString &fileName)
{
    if (!SetActive(true))
        return false;
    return SaveTextToFile(fileName, XMLText().toUtf8());
}

bool TReportDocument::SaveTextToFile(const QString &fileName, const QByteArray &utf8)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(utf8) == utf8.size() && CommitWhole(file).IsOk();
}

// --- loading with repair ---

QString RepairReportText(const QString &parseError, QStringList lines, bool dropBrokenRecordLine)
{
    const QString message = BlankControlChars(parseError);
    // A double quote inside a S.M.A.R.T. attribute name breaks its whole record line;
    // the record is given up so that the rest of the report can be read.
    const QString upper = message.toUpper();
    if (dropBrokenRecordLine && upper.contains(QLatin1String("<ATTRIBUTE")) && upper.contains(QLatin1String("THRESHOLD"))
        && message.contains(QLatin1String("SC"))) {
        const QString tail = message.mid(message.lastIndexOf(QLatin1Char('<'))).trimmed();
        if (tail.startsWith(QLatin1Char('<')) && tail.size() > 30)
            lines.removeIf([&tail](const QString &line) { return line.contains(tail); });
    }
    lines.removeIf([](const QString &line) { return line.trimmed().isEmpty(); });
    return BlankForRepair(lines);
}

namespace {

// A report that does not parse is repaired once; false when that fails too (logged).
bool RepairReport(TReportDocument &doc, const QString &fileName, const Status &first, const QStringList &lines)
{
    doc.SetXMLText(RepairReportText(first.Error(), lines, true));
    const Status second = doc.SetActive(true);
    if (second)
        return true;
    LogUnrepairedReport(fileName, second.Error());
    return false;
}

} // namespace

void LogUnrepairedReport(const QString &fileName, const QString &message)
{
    LogParseFailure(QStringLiteral("EX ") + fileName + QStringLiteral(" : ") + message, fileName, fileName.size() > 10);
}

Status CheckReportParses(const QByteArray &utf8)
{
    pugi::xml_document doc;
    return ParseReportTextRepaired(doc, utf8);
}

Status ParseReportTextRepaired(pugi::xml_document &doc, const QByteArray &utf8)
{
    const Status first = ParseReportText(doc, utf8);
    if (first)
        return first;
    return ParseReportText(doc, RepairReportText(first.Error(), NonBlankLines(QString::fromUtf8(utf8)), true).toUtf8());
}

bool LoadReportXMLFile(TReportDocument &doc, const QString &fileName)
{
    const Status first = doc.LoadFromFile(fileName);
    if (first)
        return true;
    return RepairReport(doc, fileName, first, ReadReportLines(fileName).ValueOr(QStringList()));
}

bool LoadReportXMLText(TReportDocument &doc, const QString &fileName, const QByteArray &utf8)
{
    const Status first = doc.LoadFromFileText(fileName, utf8);
    if (first)
        return true;
    return RepairReport(doc, fileName, first, NonBlankLines(QString::fromUtf8(utf8)));
}

void LoadXMLFileOrEmpty(TReportDocument &doc, const QString &fileName, bool logFailure)
{
    const Status first = doc.LoadFromFile(fileName);
    if (first)
        return;
    if (logFailure)
        LogParseFailure(fileName + QStringLiteral(" : ") + first.Error(), fileName, false);
    const Result<QString> text = ReadReportText(fileName);
    if (text && text.Value().left(10).toUpper().contains(QLatin1String("<?XML"))) {
        doc.SetXMLText(RepairReportText(first.Error(), NonBlankLines(text.Value()), false));
    } else {
        doc.SetXMLText(QString::fromLatin1(kEmptyReportText));
    }
    if (!doc.SetActive(true)) {
        doc.SetXMLText(QString::fromLatin1(kEmptyReportText2));
        doc.SetActive(true);
    }
}

} // namespace kvl
