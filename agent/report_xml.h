#pragma once
// The report's XML: one element per line, record lists as attributes, every text
// escaped and stripped of what XML 1.0 cannot carry, so that whatever smartctl or the
// system said, the document stays well-formed.
#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace kvl::agent {

// Longest text of one element or attribute; the server cuts descriptions at 4000.
inline constexpr qsizetype MaxReportTextChars = 4000;

// The text as XML character data: markup escaped, line breaks and other control
// characters as blanks, unpaired surrogates and non-characters as U+FFFD, cut to
// MaxReportTextChars.
QString EscapeXmlText(const QString &text);

class TXmlLines {
public:
    // Without a root: a fragment to Append to a document.
    explicit TXmlLines(const char *root = "");
    void Open(const QString &name);
    void Close(const QString &name);
    void Text(const QString &name, const QString &value);
    void Record(const QString &name, const std::vector<std::pair<QString, QString>> &attributes);
    void Append(const TXmlLines &fragment) { Out += fragment.Out; }
    // The document with the root closed.
    QByteArray Finish();

private:
    QString Root;
    QString Out;
};

} // namespace kvl::agent
