#pragma once
// Reading and writing one list of keys both ways: a block lists its keys once in a
// template over these two, so a key's name and type cannot differ between load and save.
// Inside the settings code only.
#include "foundation/ini_file.h"
#include "foundation/scramble.h"

#include <QDate>
#include <QStringEncoder>

namespace kvl::settings_io {

// Dates are kept as year-month-day, readable whatever the locale of whoever runs next.
inline constexpr Qt::DateFormat DateForm = Qt::ISODate;

class TReader {
public:
    explicit TReader(const IniFile &ini) : m_ini(ini) {}
    void Int(const QString &section, const QString &key, int &field) { field = m_ini.ReadInteger(section, key, field); }
    void Bool(const QString &section, const QString &key, bool &field) { field = m_ini.ReadBool(section, key, field); }
    void Text(const QString &section, const QString &key, QString &field) { field = m_ini.ReadString(section, key, field); }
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
    const IniFile &m_ini;
};

class TWriter {
public:
    explicit TWriter(IniFile &ini) : m_ini(ini) {}
    void Int(const QString &section, const QString &key, int field) { m_ini.WriteInteger(section, key, field); }
    void Bool(const QString &section, const QString &key, bool field) { m_ini.WriteBool(section, key, field); }
    void Text(const QString &section, const QString &key, const QString &field) { m_ini.WriteString(section, key, field); }
    void Date(const QString &section, const QString &key, const QDate &field)
    {
        if (field.isValid())
            m_ini.WriteString(section, key, field.toString(DateForm));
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
    IniFile &m_ini;
};

} // namespace kvl::settings_io
