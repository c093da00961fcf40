#pragma once
// WMI queries turned into plain text lines that callers search by class and property
// name. Linux has no WMI: the installed provider answers "not available on this system",
// and that answer ends up as the one line of the result, as any query error does. Tests
// install a provider of their own. The same line forms come back from the remote-execution
// program (foundation/platform/detect_program.h), one object per comma-separated line.
#include "foundation/result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kvl {

inline constexpr char kWMINotAvailable[] = "WMI is not available on this system";
inline constexpr char kWMIHeaderPrefix[] = "+ WMI Path: ";
// Never listed: a picture, of no use as text.
inline constexpr char kWMIHiddenProperty[] = "OEMLogoBitmap";
// The wireless-network property whose elements become two lines each.
inline constexpr char kWMIBssidListProperty[] = "NDIS80211BSSILIST";

// One property of a returned object. Value: a scalar (its text form counts), a
// QVariantList for an array, and for the wireless list a QVariantList of QVariantMaps
// with "Ndis80211SsId" (QByteArray) and "Ndis80211SupportedRate" (QVariantList of numbers).
struct TWMIProperty {
    QString Name;
    QVariant Value;
};

struct TWMIObject {
    QString Path; // as WMI gives it, backslashes doubled
    QList<TWMIProperty> Properties;
};

// What a provider gathered; an error ends the query after the objects it gave so far.
struct TWMIAnswer {
    QList<TWMIObject> Objects;
    QString Error;
};

class IWMIProvider {
public:
    virtual ~IWMIProvider() = default;
    // `host` is never empty here; `wmiNamespace` as WMINamespace gives it.
    virtual TWMIAnswer Query(const QString &host, const QString &wmiNamespace, const QString &query) = 0;
};

// The provider of this platform: no objects, the error kWMINotAvailable.
class TUnavailableWMIProvider : public IWMIProvider {
public:
    TWMIAnswer Query(const QString &host, const QString &wmiNamespace, const QString &query) override;
};

// The provider WMIQuery uses; nullptr puts the platform's back.
void SetWMIProvider(IWMIProvider *provider);
IWMIProvider &WMIProvider();

// "root\default" for a query naming system restore, else "root\cimv2" for one naming a
// Win32 class, else "root\WMI".
QString WMINamespace(const QString &query);

// "+ WMI Path: " and the path with every doubled backslash reduced to one.
QString WMIHeaderLine(const QString &path);
// "  + name = value"
QString WMIPropertyLine(const QString &name, const QString &value);
// The lines of one object: its header, then its properties (empty ones left out with
// skipEmpty; the hidden property never listed; the wireless list as SSID and rate lines).
QStringList WMIObjectLines(const TWMIObject &object, bool skipEmpty);

// Clears the list and fills it with the objects of the query; an empty host means this
// computer. A query error adds its text as one more line after the lines gathered.
void WMIQuery(const QString &host, const QString &query, QStringList &list, bool skipEmpty);

// The value of the property in the first object whose header names the class (any case);
// `value` is left unchanged, and false returned, when nothing matches.
bool WMIGetValue(const QStringList &list, const QString &className, const QString &propertyName, QString &value);
// The same over one result line of the remote-execution program: its comma fields are
// the header and the property lines.
bool WMIGetValueFromText(const QString &line, const QString &propertyName, QString &value);

} // namespace kvl
