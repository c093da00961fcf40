/*
 * Turns the objects a WMI provider returns into text lines, and searches those lines again.
 * WMIQuery picks the namespace from the query text and asks the installed provider, or the
 * unavailable one when none is set. For each object it appends a header line and one line per
 * property, then any error text. WMIGetValue walks such a list: it finds the first header naming
 * the class, then scans the property lines up to the next header. The installed provider is one
 * process-wide pointer, set by SetWMIProvider and read on every query.
 */
#include "foundation/platform/wmi.h"

#include "foundation/fields.h"
#include "foundation/system_info.h"

namespace kvl {

namespace {

// A function-local static, so it is null before any caller sets it; nothing here deletes the
// provider, so it must outlive its installation.
IWMIProvider *&InstalledProvider()
{
    static IWMIProvider *provider = nullptr;
    return provider;
}

QString ScalarText(const QVariant &value)
{
    return value.toString().trimmed();
}

QString ValueText(const QVariant &value)
{
    // Arrays become their elements' trimmed texts, each followed by a backslash, e.g. {"a ", "b"}
    // gives "a\b\"; any other value is just its trimmed text.
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return ScalarText(value);
    QString text;
    for (const QVariant &element : value.toList())
        text += ScalarText(element) + QLatin1Char('\\');
    return text;
}

// Each element of the wireless list gives its network name and its supported rates.
void AppendBssidLines(const QVariant &value, QStringList &lines)
{
    for (const QVariant &element : value.toList()) {
        const QVariantMap fields = element.toMap();
        QString ssid;
        for (const char byte : fields.value(QStringLiteral("Ndis80211SsId")).toByteArray()) {
            // Bytes below 32 are dropped; each other byte becomes the character of that code, so
            // the name is read as Latin-1.
            if (quint8(byte) >= 32)
                ssid += QChar(quint8(byte));
        }
        QString rates;
        for (const QVariant &rate : fields.value(QStringLiteral("Ndis80211SupportedRate")).toList()) {
            // Zero rates are left out; the others are listed as numbers, each followed by a
            // backslash.
            if (rate.toLongLong() != 0)
                rates += QString::number(rate.toLongLong()) + QLatin1Char('\\');
        }
        lines.append(WMIPropertyLine(QStringLiteral("SSID"), ssid.trimmed()));
        lines.append(WMIPropertyLine(QStringLiteral("SupportedRate"), rates));
    }
}

bool IsHeader(const QString &line)
{
    // Property lines start with two blanks, so only header lines have '+' first.
    return line.startsWith(QLatin1Char('+'));
}

} // namespace

TWMIAnswer TUnavailableWMIProvider::Query(const QString &, const QString &, const QString &)
{
    return {{}, QLatin1String(kWMINotAvailable)};
}

void SetWMIProvider(IWMIProvider *provider)
{
    InstalledProvider() = provider;
}

IWMIProvider &WMIProvider()
{
    static TUnavailableWMIProvider platform;
    return InstalledProvider() ? *InstalledProvider() : platform;
}

QString WMINamespace(const QString &query)
{
    const QString upper = query.toUpper();
    // The checks run in this order, so a query naming both system restore and a Win32_ class gets
    // root\default.
    if (upper.contains(QLatin1String("SYSTEMRESTORE")))
        return QStringLiteral("root\\default");
    if (upper.contains(QLatin1String("WIN32_")))
        return QStringLiteral("root\\cimv2");
    return QStringLiteral("root\\WMI");
}

QString WMIHeaderLine(const QString &path)
{
    QString reduced = path;
    // Pairs are reduced left to right, so four backslashes in a row become two.
    reduced.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    return QLatin1String(kWMIHeaderPrefix) + reduced;
}

QString WMIPropertyLine(const QString &name, const QString &value)
{
    return QLatin1String("  + ") + name + QLatin1String(" = ") + value;
}

QStringList WMIObjectLines(const TWMIObject &object, bool skipEmpty)
{
    QStringList lines{WMIHeaderLine(object.Path)};
    for (const TWMIProperty &property : object.Properties) {
        // Both special names match in any case and are checked before skipEmpty, so the wireless
        // list gives its lines even when skipEmpty is set.
        if (property.Name.compare(QLatin1String(kWMIHiddenProperty), Qt::CaseInsensitive) == 0)
            continue;
        if (property.Name.compare(QLatin1String(kWMIBssidListProperty), Qt::CaseInsensitive) == 0) {
            AppendBssidLines(property.Value, lines);
            continue;
        }
        const QString value = ValueText(property.Value);
        if (skipEmpty && value.isEmpty())
            continue;
        lines.append(WMIPropertyLine(property.Name, value));
    }
    return lines;
}

void WMIQuery(const QString &host, const QString &query, QStringList &list, bool skipEmpty)
{
    list.clear();
    // Providers never get an empty host: an empty one is replaced by this computer's name.
    const QString target = host.isEmpty() ? GetComputerNameText() : host;
    const TWMIAnswer answer = WMIProvider().Query(target, WMINamespace(query), query);
    for (const TWMIObject &object : answer.Objects)
        list.append(WMIObjectLines(object, skipEmpty));
    if (!answer.Error.isEmpty())
        list.append(answer.Error);
}

bool WMIGetValue(const QStringList &list, const QString &className, const QString &propertyName, QString &value)
{
    const QString wantedClass = className.trimmed().toUpper();
    const QString wantedProperty = propertyName.trimmed().toUpper();
    qsizetype i = 0;
    // The class only has to appear somewhere in the upper-cased header, so "BIOS" also matches a
    // header naming Win32_BIOS.
    while (i < list.size() && !(IsHeader(list.at(i)) && list.at(i).toUpper().contains(wantedClass)))
        ++i;
    // If no header matched, i is already past the end and the loop does not run, so false is
    // returned.
    for (++i; i < list.size() && !IsHeader(list.at(i)); ++i) {
        const QString &line = list.at(i);
        const qsizetype plus = line.indexOf(QLatin1Char('+'));
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without a '+' and lines whose first '=' comes before it; the property name
        // is the text between the first '+' and the first '='.
        if (plus < 0 || equals < plus)
            continue;
        if (line.mid(plus + 1, equals - plus - 1).trimmed().toUpper() != wantedProperty)
            continue;
        // The value is everything after the first '=', so an '=' inside the value is kept.
        value = UnquoteField(line.mid(equals + 1)).trimmed();
        return true;
    }
    return false;
}

bool WMIGetValueFromText(const QString &line, const QString &propertyName, QString &value)
{
    const int count = CountFields(line);
    QStringList fields;
    fields.reserve(count);
    // GetField numbers fields from 1. The first field is passed as the class name, so when it is a
    // header, the search starts at that header itself.
    for (int i = 1; i <= count; ++i)
        fields.append(GetField(line, i));
    return WMIGetValue(fields, fields.value(0), propertyName, value);
}

} // namespace kvl
