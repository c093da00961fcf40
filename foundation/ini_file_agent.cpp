// The parts of IniFile that files exchanged with agents need: trimmed values, a load that
// tells a missing file from an unreadable one, a save that refuses characters the agent
// code page cannot hold, the number and comma-list readers.
#include "foundation/ini_file.h"
#include "foundation/save_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

namespace kvl {

void IniFile::TrimBlanksAfterEquals()
{
    for (Section &section : m_sections)
        for (Line &line : section.lines) {
            if (line.key.isEmpty())
                continue;
            qsizetype at = 0;
            while (at < line.value.size() && (line.value.at(at) == QLatin1Char(' ') || line.value.at(at) == QLatin1Char('\t')))
                ++at;
            line.value.remove(0, at);
            // Key lines are written back in the form agents write them, not as they were read.
            line.raw = QString();
        }
}

IniFile::LoadOutcome IniFile::LoadChecked()
{
    m_sections.clear();
    if (!QFileInfo::exists(m_path))
        return LoadOutcome::Missing;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return LoadOutcome::Unreadable;
    const QByteArray bytes = file.read(kMaxIniFileBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxIniFileBytes)
        return LoadOutcome::Unreadable;
    LoadFromBytes(bytes);
    return LoadOutcome::Loaded;
}

QString IniFile::FirstUnencodable() const
{
    QStringEncoder encoder(m_encoding.constData());
    QStringDecoder decoder(m_encoding.constData());
    if (!encoder.isValid() || !decoder.isValid())
        return QString(); // written as UTF-8, which holds every character
    const auto holds = [&](const QString &text) {
        const QByteArray bytes = encoder.encode(text);
        return !encoder.hasError() && decoder.decode(bytes) == text;
    };
    for (const Section &section : m_sections) {
        if (!holds(section.name))
            return QLatin1Char('[') + section.name + QLatin1Char(']');
        for (const Line &line : section.lines) {
            const bool fits = line.key.isEmpty() ? holds(line.raw) : holds(line.key) && holds(line.value);
            if (!fits)
                return QLatin1Char('[') + section.name + QStringLiteral("] ") + (line.key.isEmpty() ? line.raw : line.key);
        }
    }
    return QString();
}

Status IniFile::SaveChecked() const
{
    const QString bad = FirstUnencodable();
    if (!bad.isEmpty())
        return Status::Fail(QStringLiteral("the code page %1 cannot hold a character of %2")
                                .arg(QString::fromLatin1(m_encoding), bad));
    return Save();
}

qint64 LeadingNumber(const QString &text)
{
    qsizetype at = 0;
    while (at < text.size() && text.at(at) == QLatin1Char(' '))
        ++at;
    bool negative = false;
    if (at < text.size() && (text.at(at) == QLatin1Char('-') || text.at(at) == QLatin1Char('+'))) {
        negative = text.at(at) == QLatin1Char('-');
        ++at;
    }
    int base = 10;
    if (at < text.size() && text.at(at) == QLatin1Char('$')) {
        base = 16;
        ++at;
    } else if (at + 1 < text.size() && text.at(at) == QLatin1Char('0')
               && (text.at(at + 1) == QLatin1Char('x') || text.at(at + 1) == QLatin1Char('X'))) {
        base = 16;
        at += 2;
    }
    quint64 value = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text.at(at).unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            break;
        // Saturates instead of wrapping: an absurd value must not turn into a small one.
        value = value > (quint64(1) << 58) ? quint64(1) << 62 : value * base + digit;
    }
    return negative ? -qint64(value) : qint64(value);
}

QStringList ParseCommaText(const QString &text)
{
    QStringList list;
    const qsizetype n = text.size();
    const auto isBlank = [&](qsizetype i) { return i < n && text.at(i).unicode() >= 1 && text.at(i).unicode() <= ' '; };
    qsizetype at = 0;
    while (isBlank(at))
        ++at;
    while (at < n) {
        QString entry;
        if (text.at(at) == QLatin1Char('"')) {
            ++at;
            while (at < n) {
                if (text.at(at) == QLatin1Char('"')) {
                    if (at + 1 < n && text.at(at + 1) == QLatin1Char('"')) {
                        entry += QLatin1Char('"');
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                entry += text.at(at++);
            }
        } else {
            // A character 0 is neither a blank nor an end here: it belongs to the entry, so
            // every character moves the reader on and a save writes it back (quoted).
            const qsizetype start = at;
            while (at < n && (text.at(at).unicode() > ' ' || text.at(at).unicode() == 0)
                   && text.at(at) != QLatin1Char(','))
                ++at;
            entry = text.mid(start, at - start);
        }
        list << entry;
        while (isBlank(at))
            ++at;
        if (at < n && text.at(at) == QLatin1Char(',')) {
            if (at + 1 == n)
                list << QString();
            do
                ++at;
            while (isBlank(at));
        }
    }
    return list;
}

QString ComposeCommaText(const QStringList &list)
{
    if (list.size() == 1 && list.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList parts;
    parts.reserve(list.size());
    for (const QString &entry : list) {
        bool quote = false;
        for (const QChar c : entry)
            if (c.unicode() <= ' ' || c == QLatin1Char('"') || c == QLatin1Char(',')) {
                quote = true;
                break;
            }
        if (quote) {
            QString doubled = entry;
            doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            parts << QLatin1Char('"') + doubled + QLatin1Char('"');
        } else {
            parts << entry;
        }
    }
    return parts.join(QLatin1Char(','));
}

qint64 IniFile::ReadNumber(const QString &section, const QString &key, const QString &fallback) const
{
    return LeadingNumber(ReadString(section, key, fallback));
}

QStringList IniFile::ReadCommaList(const QString &section, const QString &key, const QStringList &fallback) const
{
    if (!ValueExists(section, key))
        return fallback;
    return ParseCommaText(ReadString(section, key));
}

void IniFile::WriteCommaList(const QString &section, const QString &key, const QStringList &list)
{
    WriteString(section, key, ComposeCommaText(list));
}

IniFile AgentIniFile(const QString &path, const QByteArray &agentCodePage)
{
    IniFile ini(path);
    ini.SetEncoding(agentCodePage);
    ini.SetLineEnding(IniFile::LineEnding::CRLF);
    // A file edited by hand on the agent's computer in an old editor keeps its lone CRs.
    ini.SetKeepLoneCR(true);
    ini.SetTrimBlanksAfterEquals(true);
    // The agent's configuration holds its mail and protection passwords.
    ini.SetPermissions(kOwnerOnly);
    return ini;
}

} // namespace kvl
