#pragma once
// In-memory settings file ("INI"): sections and keys matched without regard to case,
// order and unknown keys kept, values raw (no unescaping, no quote stripping), whole-file
// load and atomic save. Replaces QSettings, which renames [General], splits comma values
// and matches case-sensitively.
#include "foundation/result.h"

#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <vector>

namespace kvl {

// Settings files are small; a larger one is not read at all (it would take seconds and
// gigabytes of memory to hold).
inline constexpr qint64 kMaxIniFileBytes = 8 * 1024 * 1024;

class IniFile {
public:
    enum class LineEnding { CRLF, LF, CR };

    IniFile() = default;
    explicit IniFile(QString path) : m_path(std::move(path)) {}

    // File name and encoding. The encoding name is one QStringDecoder knows
    // ("UTF-8", "windows-1252", ...); files exchanged with agents use the agent code page.
    void SetPath(const QString &path) { m_path = path; }
    const QString &Path() const { return m_path; }
    void SetEncoding(const QByteArray &name) { m_encoding = name; }
    void SetLineEnding(LineEnding ending) { m_lineEnding = ending; }
    // With this set, a file whose first line break is a lone CR is saved with lone CRs
    // again; other files keep the ending set.
    void SetKeepLoneCR(bool keep) { m_keepLoneCR = keep; }
    // Permissions given to the file on save (owner-only for files that hold secrets).
    void SetPermissions(QFileDevice::Permissions permissions) { m_permissions = permissions; m_hasPermissions = true; }

    // Reads the whole file (lines ending in CR LF, LF or CR; a UTF-8 byte-order mark makes it
    // UTF-8 whatever the encoding set). A missing file, or one over kMaxIniFileBytes,
    // gives an empty settings file and false.
    bool Load();
    void LoadFromText(const QString &text);
    void LoadFromBytes(const QByteArray &bytes);
    // Writes the whole file atomically; the reason when it could not be written. Lines that
    // were read and not changed are written as they were read, blank ones included.
    Status Save() const;
    QString ToText() const;
    QByteArray ToBytes() const;
    void Clear() { m_sections.clear(); }

    QString ReadString(const QString &section, const QString &key, const QString &fallback = QString()) const;
    // Decimal, or hexadecimal with a leading "$" or "0x"; the fallback when the value is not a number.
    int ReadInteger(const QString &section, const QString &key, int fallback) const;
    qint64 ReadInt64(const QString &section, const QString &key, qint64 fallback) const;
    // A number: non-zero is true; otherwise "true"/"false" in any case; else the fallback.
    bool ReadBool(const QString &section, const QString &key, bool fallback) const;
    double ReadFloat(const QString &section, const QString &key, double fallback) const;

    // A line break in the section, key or value becomes a blank: it would cut the value or
    // start a line of its own in the file.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, qint64 value);
    void WriteBool(const QString &section, const QString &key, bool value); // "1" or "0"
    void WriteFloat(const QString &section, const QString &key, double value);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QStringList Sections() const;
    QStringList Keys(const QString &section) const;
    // The section's lines as "key=value" (other lines of the section, such as plain
    // entries without "=", as they stand).
    QStringList SectionLines(const QString &section) const;
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &key);

    // --- what files exchanged with agents need (ini_file_agent.cpp) ---

    // Agents and users write "Key = value"; with this set the blanks after "=" are not
    // part of the value. Takes effect at the next load.
    void SetTrimBlanksAfterEquals(bool trim) { m_trimAfterEquals = trim; }
    enum class LoadOutcome { Loaded, Missing, Unreadable };
    // As Load, but an existing file that cannot be read (or is over kMaxIniFileBytes) is
    // told apart from a missing one (both leave the settings empty), so that a caller never
    // overwrites what it could not read.
    LoadOutcome LoadChecked();
    // "[section] key" of the first name or value that the encoding cannot hold; empty
    // when every character can be written.
    QString FirstUnencodable() const;
    // Save, refused with an error naming the key when a character cannot be written in
    // the encoding (the encoder would put a substitute in its place), or when the file
    // cannot be written.
    Status SaveChecked() const;
    // The leading number of the value (LeadingNumber); the fallback text is read the same
    // way when the key is absent.
    qint64 ReadNumber(const QString &section, const QString &key, const QString &fallback) const;
    // The value as a comma text (ParseCommaText); the fallback when the key is absent.
    QStringList ReadCommaList(const QString &section, const QString &key,
                              const QStringList &fallback = QStringList()) const;
    void WriteCommaList(const QString &section, const QString &key, const QStringList &list);

private:
    void TrimBlanksAfterEquals();

    struct Line {
        QString key;    // empty for a line that is not "key=value"
        QString value;  // raw text after the first "="
        QString raw;    // the line as read; null for a key line written since
    };
    struct Section {
        QString name;
        QString header; // the header line as read; null for a section written since
        std::vector<Line> lines;
    };
    const Section *FindSection(const QString &name) const;
    Section *FindSection(const QString &name);
    const Line *FindLine(const QString &section, const QString &key) const;

    QString m_path;
    QByteArray m_encoding = "UTF-8";
    LineEnding m_lineEnding = LineEnding::CRLF;
    QFileDevice::Permissions m_permissions;
    bool m_hasPermissions = false;
    bool m_trimAfterEquals = false;
    bool m_keepLoneCR = false;
    std::vector<Section> m_sections; // the first may have an empty name: lines before any header
};

// The leading number of a text: leading blanks, one sign, decimal digits or hexadecimal
// digits after "$" or "0x"; reading stops at the first other character; 0 when there are
// no digits.
qint64 LeadingNumber(const QString &text);

// Comma text of a string list: entries are separated by commas; an entry that holds a
// blank, a comma or a double quote (or is empty between others) is enclosed in double
// quotes with inner quotes doubled. Reading: blanks around entries are skipped, a quoted
// entry may hold commas and blanks, an unquoted entry ends at a comma or a blank (a
// character 0 is no blank: it stays in its entry, as a quoted entry holds it when written).
QStringList ParseCommaText(const QString &text);
QString ComposeCommaText(const QStringList &list);

// The one way to open a file exchanged with agents: the agent code page, CR LF line
// ends (lone CRs kept for a file written so), blanks after "=" trimmed. The file is not read yet.
IniFile AgentIniFile(const QString &path, const QByteArray &agentCodePage);

} // namespace kvl
