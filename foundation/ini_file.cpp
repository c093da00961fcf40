/*
 * Reads, edits and writes INI-style settings files while keeping their layout. Each loaded line
 * keeps its raw text, so comments, blanks, spacing and the case of keys come back unchanged on
 * save. Load or LoadFromBytes decodes the bytes with the set encoding, and LoadFromText splits the
 * text into sections of lines. The Read methods look up sections and keys without regard to case,
 * and the Write methods change the lines in memory. Save encodes ToText and replaces the file
 * through QSaveFile. Lines before the first header sit in an unnamed section that no look-up by
 * name reaches.
 */
#include "foundation/ini_file.h"
#include "foundation/save_file.h"
#include "foundation/text_routines.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace kvl {

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;

// What a line says: blanks and byte-order marks at its start count for nothing, so that
// a mark left inside a file (two files joined, an editor's doing) neither hides a section
// header nor shows it after the next save drops the mark.
QString LineContent(const QString &line)
{
    qsizetype start = 0;
    while (start < line.size() && (line.at(start).unicode() == kByteOrderMark || line.at(start).isSpace()))
        ++start;
    return line.mid(start).trimmed();
}

// A value holding a line break would start a new line, or even a section header, in the saved
// file, so each CR and LF becomes a blank: "a\nb" is kept as "a b".
QString OneLine(const QString &text)
{
    if (!text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString flat = text;
    return flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

bool IsBlank(const QString &raw)
{
    return LineContent(raw).isEmpty();
}

// The line ending of the file's first line break; `fallback` for a text without one.
IniFile::LineEnding LineEndingOf(const QString &text, IniFile::LineEnding fallback)
{
    // A text holding "x\r\ny" gives CRLF, "x\ny" gives LF, and "x\ry" gives CR. A CR as the very
    // last character also counts as CR.
    qsizetype at = 0;
    while (at < text.size() && text.at(at) != QLatin1Char('\r') && text.at(at) != QLatin1Char('\n'))
        ++at;
    if (at == text.size())
        return fallback;
    if (text.at(at) == QLatin1Char('\n'))
        return IniFile::LineEnding::LF;
    return at + 1 < text.size() && text.at(at + 1) == QLatin1Char('\n') ? IniFile::LineEnding::CRLF
                                                                          : IniFile::LineEnding::CR;
}

} // namespace

// The sections are cleared first, so a file that cannot be opened or is too large leaves the
// object empty and returns false.
bool IniFile::Load()
{
    m_sections.clear();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Read one byte past the cap rather than trust the size: the file may still grow.
    const QByteArray bytes = file.read(kMaxIniFileBytes + 1);
    if (bytes.size() > kMaxIniFileBytes)
        return false;
    LoadFromBytes(bytes);
    return true;
}

void IniFile::LoadFromBytes(const QByteArray &bytes)
{
    // An encoding name that the decoder does not know falls back to UTF-8.
    QStringDecoder decoder(m_encoding.constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    // A byte-order mark says UTF-8 whatever the file's usual code page, as it does to the
    // editor that wrote it; the file is read so unless its bytes are no UTF-8 after all.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        const QByteArray data = bytes.mid(3);
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8.decode(data);
        LoadFromText(utf8.hasError() ? decoder.decode(data) : text);
        return;
    }
    LoadFromText(decoder.decode(bytes));
}

void IniFile::LoadFromText(const QString &text)
{
    m_sections.clear();
    // Lines end at CR LF, LF or a lone CR, as in any editor.
    const QStringList lines = SplitTextLines(text);
    // Lines ending in LF are written in the ending set (agents take CR LF); a file of lone
    // CRs, an old editor's, is written as it came.
    if (m_keepLoneCR && LineEndingOf(text, m_lineEnding) == LineEnding::CR)
        m_lineEnding = LineEnding::CR;
    for (const QString &line : lines) {
        const QString content = LineContent(line);
        if (content.startsWith(QLatin1Char('[')) && content.endsWith(QLatin1Char(']'))) {
            // The header's raw line is kept, so it is written back as it stood. "[ Main ]" is
            // named "Main" but saved as "[ Main ]".
            m_sections.push_back({content.mid(1, content.size() - 2).trimmed(), line, {}});
            continue;
        }
        if (m_sections.empty())
            m_sections.push_back({QString(), QString(), {}});
        Line entry;
        entry.raw = line;
        const qsizetype eq = content.indexOf(QLatin1Char('='));
        // The content is trimmed while the value keeps the blanks after "=". "  Port = 80 " gives
        // the key "Port" and the value " 80". A line like "=x" (eq 0) or a ";" comment stays a
        // keyless raw line.
        if (eq > 0 && !content.startsWith(QLatin1Char(';'))) {
            entry.key = content.left(eq).trimmed();
            entry.value = content.mid(eq + 1);
        }
        m_sections.back().lines.push_back(entry);
    }
    if (m_trimAfterEquals)
        TrimBlanksAfterEquals();
}

QString IniFile::ToText() const
{
    const QString eol = m_lineEnding == LineEnding::CRLF ? QStringLiteral("\r\n")
                        : m_lineEnding == LineEnding::CR ? QStringLiteral("\r")
                                                         : QStringLiteral("\n");
    QString out;
    for (const Section &section : m_sections) {
        if (!section.name.isNull())
            out += (section.header.isNull() ? QLatin1Char('[') + section.name + QLatin1Char(']') : section.header) + eol;
        for (const Line &line : section.lines) {
            // Key lines whose raw text was cleared by a write are rebuilt. Every other line goes
            // out as it was read. Every line, the last included, ends with the line ending.
            if (!line.key.isEmpty() && line.raw.isNull())
                out += line.key + QLatin1Char('=') + line.value + eol;
            else
                out += line.raw + eol;
        }
    }
    return out;
}

QByteArray IniFile::ToBytes() const
{
    QStringEncoder encoder(m_encoding.constData());
    if (!encoder.isValid())
        encoder = QStringEncoder(QStringEncoder::Utf8);
    // The text is encoded in the encoding it was read with; no byte-order mark is added, so one
    // read from the file is dropped.
    return encoder.encode(ToText());
}

Status IniFile::Save() const
{
    // An empty path fails with a Status instead of letting QSaveFile open a file without a name.
    if (m_path.isEmpty())
        return Status::Fail(QStringLiteral("Cannot write a settings file without a name"));
    QSaveFile file(m_path);
    const auto failed = [&file] {
        return Status::Fail(QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    // The temporary file gets the permissions before any byte is written, so a secret
    // never sits in a file others can read, not even before the rename.
    if (m_hasPermissions && !file.setPermissions(m_permissions))
        return failed();
    return WriteAndCommitWhole(file, ToBytes());
}

const IniFile::Section *IniFile::FindSection(const QString &name) const
{
    // The first section whose name matches wins, so later duplicates are unreachable here.
    for (const Section &section : m_sections)
        if (!section.name.isNull() && section.name.compare(name, Qt::CaseInsensitive) == 0)
            return &section;
    return nullptr;
}

IniFile::Section *IniFile::FindSection(const QString &name)
{
    // The non-const overload reuses the const search, so both keep the same matching rule.
    return const_cast<Section *>(static_cast<const IniFile *>(this)->FindSection(name));
}

const IniFile::Line *IniFile::FindLine(const QString &section, const QString &key) const
{
    const Section *s = FindSection(section);
    if (!s)
        return nullptr;
    // The key is trimmed like the keys parsed from the file. Keyless lines (comments, blanks)
    // never match.
    const QString wanted = key.trimmed();
    for (const Line &line : s->lines)
        if (!line.key.isEmpty() && line.key.compare(wanted, Qt::CaseInsensitive) == 0)
            return &line;
    return nullptr;
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &fallback) const
{
    const Line *line = FindLine(section, key);
    // A key present with an empty value gives the empty text, not the fallback.
    return line ? line->value : fallback;
}

// Accepts decimal, "$" hex and "0x" hex, each with an optional leading "-" that is applied after
// parsing. " 42 " gives 42, "$1F" gives 31, and "-0x10" gives -16. Callers use the value only when
// the function returns true.
static bool ParseInteger(QString text, qint64 &out)
{
    text = text.trimmed();
    bool ok = false;
    bool negative = false;
    if (text.startsWith(QLatin1Char('-'))) {
        negative = true;
        text.remove(0, 1);
    }
    if (text.startsWith(QLatin1Char('$')))
        out = text.mid(1).toLongLong(&ok, 16);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        out = text.mid(2).toLongLong(&ok, 16);
    else
        out = text.toLongLong(&ok, 10);
    if (negative)
        out = -out;
    return ok;
}

int IniFile::ReadInteger(const QString &section, const QString &key, int fallback) const
{
    const qint64 v = ReadInt64(section, key, fallback);
    // The value is read as 64 bits and then range-checked, so "3000000000" returns the fallback
    // instead of wrapping.
    if (v < INT_MIN || v > INT_MAX)
        return fallback;
    return int(v);
}

qint64 IniFile::ReadInt64(const QString &section, const QString &key, qint64 fallback) const
{
    const Line *line = FindLine(section, key);
    qint64 value = 0;
    if (!line || !ParseInteger(line->value, value))
        return fallback;
    return value;
}

bool IniFile::ReadBool(const QString &section, const QString &key, bool fallback) const
{
    const Line *line = FindLine(section, key);
    if (!line)
        return fallback;
    qint64 value = 0;
    // A number is tried first: "2" gives true and "0" gives false. Then "true" or "false" in any
    // case is accepted. Any other text, such as "yes", gives the fallback.
    if (ParseInteger(line->value, value))
        return value != 0;
    const QString t = line->value.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return fallback;
}

double IniFile::ReadFloat(const QString &section, const QString &key, double fallback) const
{
    const Line *line = FindLine(section, key);
    if (!line)
        return fallback;
    bool ok = false;
    QString t = line->value.trimmed();
    // A decimal comma is accepted: "1,5" reads as 1.5. Because of the replacement, "1,000.5"
    // becomes "1.000.5" and yields the fallback.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    const double v = t.toDouble(&ok);
    return ok ? v : fallback;
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const QString name = OneLine(section);
    Section *s = FindSection(name);
    if (!s) {
        // A blank line sets the new section off from the one before it.
        if (!m_sections.empty()) {
            Section &last = m_sections.back();
            // An empty named section still needs a blank line after its header. An empty unnamed
            // section writes nothing, so it counts as ending blank.
            const bool endsBlank = last.lines.empty() ? last.name.isNull()
                                                      : last.lines.back().key.isEmpty() && IsBlank(last.lines.back().raw);
            if (!endsBlank)
                last.lines.push_back(Line{QString(), QString(), QStringLiteral("")});
        }
        // A null name would mark the header-less leading section. The new section gets "" instead,
        // so it is written with a header and can be found again.
        m_sections.push_back({name.isNull() ? QStringLiteral("") : name, QString(), {}});
        s = &m_sections.back();
    }
    const QString wanted = OneLine(key).trimmed();
    const QString flat = OneLine(value);
    for (Line &line : s->lines) {
        if (!line.key.isEmpty() && line.key.compare(wanted, Qt::CaseInsensitive) == 0) {
            // The raw text is cleared only when the value changes, so writing the same value keeps
            // the line untouched. The key keeps the case it has in the file.
            if (line.value != flat) {
                line.value = flat;
                line.raw = QString();
            }
            return;
        }
    }
    // New keys go after the last key line of the section, before trailing blank lines.
    auto pos = s->lines.end();
    // With the lines [A=1, blank, blank], the new key goes to index 1, so the blank lines still
    // separate this section from the next.
    while (pos != s->lines.begin() && std::prev(pos)->key.isEmpty() && IsBlank(std::prev(pos)->raw))
        --pos;
    // The raw text is null, so ToText builds the line as "key=value".
    s->lines.insert(pos, Line{wanted, flat, QString()});
}

void IniFile::WriteInteger(const QString &section, const QString &key, qint64 value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    // "1" and "0" read back through the numeric path of ReadBool.
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::WriteFloat(const QString &section, const QString &key, double value)
{
    // Fifteen significant digits keep values like 0.1 from printing their binary tail.
    WriteString(section, key, QString::number(value, 'g', 15));
}

bool IniFile::SectionExists(const QString &section) const
{
    return FindSection(section) != nullptr;
}

bool IniFile::ValueExists(const QString &section, const QString &key) const
{
    return FindLine(section, key) != nullptr;
}

QStringList IniFile::Sections() const
{
    QStringList names;
    // The leading unnamed section is left out. Duplicate section names are listed each time they
    // occur.
    for (const Section &section : m_sections)
        if (!section.name.isNull())
            names << section.name;
    return names;
}

QStringList IniFile::Keys(const QString &section) const
{
    QStringList keys;
    if (const Section *s = FindSection(section))
        for (const Line &line : s->lines)
            if (!line.key.isEmpty())
                keys << line.key;
    return keys;
}

QStringList IniFile::SectionLines(const QString &section) const
{
    QStringList lines;
    if (const Section *s = FindSection(section))
        for (const Line &line : s->lines) {
            // Key lines are given rebuilt as "key=value" rather than in their raw form. Comments
            // are given without their leading blanks, and blank lines are dropped.
            if (!line.key.isEmpty())
                lines << line.key + QLatin1Char('=') + line.value;
            else if (!IsBlank(line.raw))
                lines << LineContent(line.raw);
        }
    return lines;
}

void IniFile::EraseSection(const QString &section)
{
    // Only the first matching section is erased; a later section of the same name then becomes the
    // one that FindSection finds.
    for (auto it = m_sections.begin(); it != m_sections.end(); ++it)
        if (!it->name.isNull() && it->name.compare(section, Qt::CaseInsensitive) == 0) {
            m_sections.erase(it);
            return;
        }
}

void IniFile::DeleteKey(const QString &section, const QString &key)
{
    Section *s = FindSection(section);
    if (!s)
        return;
    const QString wanted = key.trimmed();
    // Only the first line with the key is removed.
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
        if (!it->key.isEmpty() && it->key.compare(wanted, Qt::CaseInsensitive) == 0) {
            s->lines.erase(it);
            return;
        }
}

} // namespace kvl
