#pragma once
// The report's XML: one element per line, record lists as attributes, every text
// escaped and stripped of what XML 1.0 cannot carry, so that whatever smartctl or the
// system said, the document stays well-formed.
#include <QByteArray>
#include <QString>
#include <QByteArrayView>
#include <QStringView>

#include <algorithm>
#include <initializer_list>

namespace kvl::agent {

// Longest text of one element or attribute; the server cuts descriptions at 4000.
inline constexpr qsizetype MaxReportTextChars = 4000;

// The text as XML character data: markup escaped, line breaks and other control
// characters as blanks, unpaired surrogates and non-characters as U+FFFD, cut to
// MaxReportTextChars.
QString EscapeXmlText(const QString &text);

// A byte buffer written through a pointer: room is made once per piece of the document,
// its size set once at the end, rather than the array resized for every piece.
class TXmlBuffer {
public:
    explicit TXmlBuffer(qsizetype reserve = 0) { m_bytes.resize(reserve); }
    // Room for at least `most` more bytes, where writing goes on.
    char *Reserve(qsizetype most)
    {
        if (m_used + most > m_bytes.size())
            m_bytes.resize(std::max(2 * m_bytes.size(), m_used + most));
        return m_bytes.data() + m_used;
    }
    // Where the writing into the room stopped.
    void Commit(const char *end) { m_used = end - m_bytes.constData(); }
    void Add(QByteArrayView bytes);
    qsizetype Size() const { return m_used; }
    QByteArrayView View() const { return QByteArrayView(m_bytes.constData(), m_used); }
    QByteArray Take()
    {
        m_bytes.resize(m_used);
        m_used = 0;
        return std::move(m_bytes);
    }

private:
    QByteArray m_bytes;
    qsizetype m_used = 0;
};

// One attribute of a record: a text (escaped), a number, or a number in hex digits.
struct TXmlAttribute {
    TXmlAttribute(QByteArrayView key, QStringView text) : Key(key), Text(text), IsText(true) {}
    TXmlAttribute(QByteArrayView key, qint64 number) : Key(key), Number(quint64(number)) {}
    static TXmlAttribute Hex(QByteArrayView key, quint64 number, int digits)
    {
        TXmlAttribute a(key, qint64(number));
        a.HexDigits = digits;
        return a;
    }
    QByteArrayView Key;
    QStringView Text;
    quint64 Number = 0;
    int HexDigits = 0;    // above 0: in hex, padded to that many digits
    bool IsText = false;
};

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
    // "<name>value unit</name>": a number and its unit without a text made for them.
    void Text(QByteArrayView name, qint64 value, QByteArrayView unit);
    // "<name>3 days, 4 hours</name>"; the first unit carries its own separator.
    void Text(QByteArrayView name, qint64 first, QByteArrayView firstUnit, qint64 second, QByteArrayView secondUnit);
    // A record, "<name key="value" .../>", written as one piece.
    void Record(QByteArrayView name, std::initializer_list<TXmlAttribute> attributes);
    void Append(const TXmlLines &fragment) { Out.Add(fragment.Out.View()); }
    qsizetype Size() const { return Out.Size(); }
    // The document with the root closed.
    QByteArray Finish();

private:
    QByteArray Root;
    TXmlBuffer Out;
};

} // namespace kvl::agent
