#pragma once
// Reading and writing one list of keys both ways: a block lists its keys once in a
// template over these two, so a key's name and type cannot differ between load and save.
// Inside the settings code only.
#include "foundation/ini_file.h"
#include "core/server/settings.h"
#include "foundation/scramble.h"
#include "foundation/text_routines.h"

#include <QDate>
#include <QStringEncoder>
#include <QStringList>

namespace kvl::settings_io {

// Dates are kept as year-month-day, readable whatever the locale of whoever runs next.
inline constexpr Qt::DateFormat DateForm = Qt::ISODate;

// Reads the keys into their fields; a value that is there but cannot be read as the
// key's number or Boolean leaves the default and is noted in `unreadable` (when given),
// one line each naming the key, the value and the default used.
class TReader {
public:
    explicit TReader(const IniFile &ini, QStringList *unreadable = nullptr) : m_ini(ini), m_unreadable(unreadable) {}
    void Int(const QString &section, const QString &key, int &field)
    {
        // The same parse with two fallbacks: a value it cannot read gives each fallback back.
        const int value = m_ini.ReadInteger(section, key, field);
        if (value == field && m_ini.ReadInteger(section, key, field ^ 1) != value && m_ini.ValueExists(section, key))
            Note(section, key, QStringLiteral("is not a number"), QString::number(field));
        field = value;
    }
    void Bool(const QString &section, const QString &key, bool &field)
    {
        const bool value = m_ini.ReadBool(section, key, field);
        if (value == field && m_ini.ReadBool(section, key, !field) != value && m_ini.ValueExists(section, key))
            Note(section, key, QStringLiteral("is not 0 or 1"), field ? QStringLiteral("1") : QStringLiteral("0"));
        field = value;
    }
    void Text(const QString &section, const QString &key, QString &field) { field = m_ini.ReadString(section, key, field); }
    // A port is a plain decimal number from 1 to 65535 and nothing else: a sign, a blank,
    // a hexadecimal form or a number beyond 16 bits names no port anyone meant, and a
    // socket would take it cut or as "any port". Such a value leaves 0 in the field, which
    // nothing opens or reaches, and is kept as written for the user of the port to name.
    void Port(const QString &section, const QString &key, int &field, QString &refused)
    {
        refused.clear();
        // An empty value sets nothing, as a missing key does.
        const QString text = m_ini.ReadString(section, key);
        if (text.isEmpty())
            return;
        const int port = PortFromSettingText(text);
        field = port;
        if (port == 0)
            refused = text;
    }
    void Date(const QString &section, const QString &key, QDate &field)
    {
        const QDate date = QDate::fromString(m_ini.ReadString(section, key).trimmed(), DateForm);
        if (date.isValid())
            field = date;
    }
    // An unknown code page would garble every file exchanged with agents.
    void CodePage(const QString &section, const QString &key, QString &field)
    {
        const QString name = m_ini.ReadString(section, key).trimmed();
        if (!name.isEmpty() && QStringEncoder(name.toLatin1().constData()).isValid())
            field = name;
    }
    // A stored password whose check sum fails is no password: sending the error text to
    // a server, or saving it back, would only spread the damage.
    void Password(const QString &section, const QString &key, QString &field, bool &damaged, const QString &codePage)
    {
        const Result<QString> plain = UnscrambleTextChecked(m_ini.ReadString(section, key), codePage.toLatin1());
        damaged = !plain;
        field = plain.ValueOr(QString());
    }

private:
    void Note(const QString &section, const QString &key, const QString &what, const QString &fallback)
    {
        if (!m_unreadable)
            return;
        // The line goes to a log: no control character of a hand-written file comes along.
        const QString value = TextForLogLine(m_ini.ReadString(section, key));
        m_unreadable->append(QStringLiteral("[%1] %2=%3 %4: the default %5 is used").arg(section, key, value, what, fallback));
    }

    const IniFile &m_ini;
    QStringList *m_unreadable;
};

// Writes the fields into their keys; with onlyMissing, only into the keys the file lacks,
// and Added says whether there were any.
class TWriter {
public:
    explicit TWriter(IniFile &ini, bool onlyMissing = false) : m_ini(ini), m_onlyMissing(onlyMissing) {}
    bool Added = false;
    void Int(const QString &section, const QString &key, int field)
    {
        if (Wanted(section, key))
            m_ini.WriteInteger(section, key, field);
    }
    void Bool(const QString &section, const QString &key, bool field)
    {
        if (Wanted(section, key))
            m_ini.WriteBool(section, key, field);
    }
    void Text(const QString &section, const QString &key, const QString &field)
    {
        if (Wanted(section, key))
            m_ini.WriteString(section, key, field);
    }
    // A refused value is written back as it was, so that the file still shows what the
    // user wrote, until another port is chosen.
    void Port(const QString &section, const QString &key, int field, const QString &refused)
    {
        if (field == 0 && !refused.isEmpty())
            Text(section, key, refused);
        else
            Int(section, key, field);
    }
    void Date(const QString &section, const QString &key, const QDate &field)
    {
        if (field.isValid())
            Text(section, key, field.toString(DateForm));
    }
    void CodePage(const QString &section, const QString &key, const QString &field) { Text(section, key, field); }
    // A stored password that could not be read stays as it is until a new one is typed:
    // it may be mended by hand, and the empty text it reads as (or the error text shown
    // for it) is no password anyone chose.
    void Password(const QString &section, const QString &key, const QString &field, bool damaged,
                  const QString &codePage)
    {
        if (field == ScrambleErrorText || (damaged && field.isEmpty()))
            return;
        Text(section, key, ScrambleText(field, codePage.toLatin1()));
    }

private:
    bool Wanted(const QString &section, const QString &key)
    {
        if (m_onlyMissing && m_ini.ValueExists(section, key))
            return false;
        Added = true;
        return true;
    }

    IniFile &m_ini;
    bool m_onlyMissing;
};

} // namespace kvl::settings_io
