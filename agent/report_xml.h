#pragma once
// The report's XML: one element per line, record lists as attributes, every text
// escaped and stripped of what XML 1.0 cannot carry, so that whatever smartctl or the
// system said, the document stays well-formed.
#include <QByteArray>
#include <QString>
#include <QByteArrayView>
#include <QStringView>

namespace kvl::agent {

// Longest text of one element or attribute; the server cuts descriptions at 4000.
inline constexpr qsizetype MaxReportTextChars = 4000;

// The text as XML character data: markup escaped, line breaks and other control
// characters as blanks, unpaired surrogates and non-characters as U+FFFD, cut to
// MaxReportTextChars.
QString EscapeXmlText(const QString &text);

// Writes UTF-8 straight into one buffer: a report of two dozen disks is written in less
// time than smartctl's JSON of them takes to parse.
class TXmlLines {
public:
    // Without a root: a fragment to Append to a document.
    explicit TXmlLines(const char *root = "", qsizetype reserve = 16 * 1024);
    void Open(QByteArrayView name);
    void Close(QByteArrayView name);
    void Text(QByteArrayView name, QStringView value);
    void Text(QByteArrayView name, qint64 value);
    // A record: its attributes in order, then EndRecord.
    void BeginRecord(QByteArrayView name);
    void Attribute(QByteArrayView key, QStringView value);
    void Attribute(QByteArrayView key, qint64 value);
    void HexAttribute(QByteArrayView key, quint64 value, int digits);
    void EndRecord();
    void Append(const TXmlLines &fragment) { Out += fragment.Out; }
    qsizetype Size() const { return Out.size(); }
    // The document with the root closed.
    QByteArray Finish();

private:
    QByteArray Root;
    QByteArray Out;
};

} // namespace kvl::agent
