#pragma once
// In-memory settings file ("INI"): sections and keys matched without regard to case,
// order and unknown keys kept, values raw (no unescaping, no quote stripping), whole-file
// load and atomic save. Replaces QSettings, which renames [General], splits comma values
// and matches case-sensitively.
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
    enum class LineEnding { CRLF, LF };

    IniFile() = default;
    explicit IniFile(QString path) : m_path(std::move(path)) {}

    // File name and encoding. The encoding name is one QStringDecoder knows
    // ("UTF-8", "windows-1252", ...); files exchanged with agents use the agent code page.
    void SetPath(const QString &path) { m_path = path; }
    const QString &Path() const { return m_path; }
    void SetEncoding(const QByteArray &name) { m_encoding = name; }
    void SetLineEnding(LineEnding ending) { m_lineEnding = ending; }
    // Permissions given to the file on save (owner-only for files that hold secrets).
    void SetPermissions(QFileDevice::Permissions permissions) { m_permissions = permissions; m_hasPermissions = true; }

    // Reads the whole file (LF or CR LF). A missing file, or one over kMaxIniFileBytes,
    // gives an empty settings file and false.
    bool Load();
    void LoadFromText(const QString &text);
    void LoadFromBytes(const QByteArray &bytes);
    // Writes the whole file atomically; false when it could not be written. Lines that were
    // read and not changed are written as they were read, blank ones included.
    bool Save() const;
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

private:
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
    std::vector<Section> m_sections; // the first may have an empty name: lines before any header
};

} // namespace kvl
