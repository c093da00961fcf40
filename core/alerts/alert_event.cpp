/*
 * Converts monitoring events to and from the JSON object that webhooks send and the webhook queue
 * stores, and gives the name and severity of each kind. Kind names sit in one table at the index
 * of their code, with position 0 empty. The reader turns a name back into its code and refuses
 * events without a known kind or a readable time. Unknown numbers (-1) are written as JSON null
 * and read back as -1, so a round trip keeps them.
 */
#include "core/alerts/alert_event.h"

#include "core/alerts/drive_event_sink.h"

#include <QJsonValue>
#include <QUuid>

#include <array>

namespace kvl {

namespace {

// Each name sits at its code's index; the empty entry at 0 keeps code 0 nameless.
constexpr std::array<const char *, 10> kKindNames{"",        "HostOnline", "HostOffline", "NewDrive", "RemoveDrive",
                                                  "FailPred", "YelHealth", "RedHealth",  "YelTemp",  "RedTemp"};

// Field names of the JSON object; the README documents them.
const QString kId = QStringLiteral("id");
const QString kKind = QStringLiteral("kind");
const QString kSeverity = QStringLiteral("severity");
const QString kTime = QStringLiteral("time");
const QString kHost = QStringLiteral("host");
const QString kComputer = QStringLiteral("computer");
const QString kDrive = QStringLiteral("drive");
const QString kModel = QStringLiteral("model");
const QString kSerial = QStringLiteral("serial");
const QString kHealth = QStringLiteral("health");
const QString kTemperature = QStringLiteral("temperature");
const QString kValue = QStringLiteral("value");
const QString kUnit = QStringLiteral("unit");
const QString kThresholds = QStringLiteral("thresholds");
const QString kHealthWarning = QStringLiteral("health_warning");
const QString kHealthCritical = QStringLiteral("health_critical");
const QString kTemperatureWarning = QStringLiteral("temperature_warning");
const QString kTemperatureCritical = QStringLiteral("temperature_critical");
const QString kText = QStringLiteral("text");
const QString kTest = QStringLiteral("test");

// With the default, -1 becomes null: drive -1, a host event, is written as "drive": null.
QJsonValue NumberOrNull(int value, int unknown = -1)
{
    return value == unknown ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
}

int IntOr(const QJsonValue &value, int fallback)
{
    // Anything but a number, null and a missing field included, gives the fallback, which undoes
    // NumberOrNull; a number that is not a whole int also gives it.
    return value.isDouble() ? value.toInt(fallback) : fallback;
}

} // namespace

QString AlertKindName(int code)
{
    // Code 3 gives "NewDrive"; 0 and 10 give an empty string.
    return code >= 1 && code < int(kKindNames.size()) ? QLatin1String(kKindNames[size_t(code)]) : QString();
}

int AlertKindFromName(const QString &name)
{
    // The search starts at 1, so no name, the empty one included, can match the empty entry.
    for (int code = 1; code < int(kKindNames.size()); ++code)
        if (name.compare(QLatin1String(kKindNames[size_t(code)]), Qt::CaseInsensitive) == 0)
            return code;
    return 0;
}

QString EventSeverity(int code)
{
    switch (code) {
    case FailPred:
    case RedHealth:
    case RedTemp:
        return QStringLiteral("critical");
    case YelHealth:
    case YelTemp:
    case HostOffline:
    case RemoveDrive:
        return QStringLiteral("warning");
    // Codes not listed, out-of-range ones included, are info.
    default:
        return QStringLiteral("info");
    }
}

QString NewAlertEventId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QJsonObject AlertEventToJson(const TAlertEvent &event)
{
    QJsonObject object;
    object.insert(kId, event.Id);
    object.insert(kKind, AlertKindName(event.Code));
    object.insert(kSeverity, EventSeverity(event.Code));
    // With the offset, so that a receiver in another zone reads the same instant.
    const QDateTime time = event.Time.toOffsetFromUtc(event.Time.offsetFromUtc());
    object.insert(kTime, time.toString(Qt::ISODate));
    object.insert(kHost, event.HostKey);
    object.insert(kComputer, event.Computer);
    object.insert(kDrive, NumberOrNull(event.Drive));
    object.insert(kModel, event.Model);
    object.insert(kSerial, event.Serial);
    object.insert(kHealth, NumberOrNull(event.Health));
    if (event.HasTemperature)
        object.insert(kTemperature, QJsonObject{{kValue, event.Temperature}, {kUnit, event.TemperatureUnit}});
    else
        object.insert(kTemperature, QJsonValue(QJsonValue::Null));
    // Only thresholds that apply are written; with none the object is empty, not null.
    QJsonObject thresholds;
    if (event.HealthWarning >= 0)
        thresholds.insert(kHealthWarning, event.HealthWarning);
    if (event.HealthCritical >= 0)
        thresholds.insert(kHealthCritical, event.HealthCritical);
    if (event.TemperatureWarning >= 0)
        thresholds.insert(kTemperatureWarning, event.TemperatureWarning);
    if (event.TemperatureCritical >= 0)
        thresholds.insert(kTemperatureCritical, event.TemperatureCritical);
    object.insert(kThresholds, thresholds);
    object.insert(kText, event.Text);
    // The flag appears only when set; the reader's toBool gives false when it is missing.
    if (event.Test)
        object.insert(kTest, true);
    return object;
}

Result<TAlertEvent> AlertEventFromJson(const QJsonObject &object)
{
    TAlertEvent event;
    event.Code = AlertKindFromName(object.value(kKind).toString());
    if (event.Code == 0)
        return Result<TAlertEvent>::Fail(QStringLiteral("unknown event kind '%1'").arg(object.value(kKind).toString()));
    // A missing time or text that is not ISO 8601 gives an invalid date, and the event is refused.
    event.Time = QDateTime::fromString(object.value(kTime).toString(), Qt::ISODate);
    if (!event.Time.isValid())
        return Result<TAlertEvent>::Fail(QStringLiteral("no time"));
    // Id, names and text are not required; missing ones become empty strings.
    event.Id = object.value(kId).toString();
    event.HostKey = object.value(kHost).toString();
    event.Computer = object.value(kComputer).toString();
    event.Drive = IntOr(object.value(kDrive), -1);
    event.Model = object.value(kModel).toString();
    event.Serial = object.value(kSerial).toString();
    event.Health = IntOr(object.value(kHealth), -1);
    const QJsonValue temperature = object.value(kTemperature);
    // Only an object counts as a temperature; null or absence leaves HasTemperature false and
    // Temperature 0.
    if (temperature.isObject()) {
        event.HasTemperature = true;
        event.Temperature = temperature.toObject().value(kValue).toInt();
        event.TemperatureUnit = temperature.toObject().value(kUnit).toString();
    }
    const QJsonObject thresholds = object.value(kThresholds).toObject();
    event.HealthWarning = IntOr(thresholds.value(kHealthWarning), -1);
    event.HealthCritical = IntOr(thresholds.value(kHealthCritical), -1);
    event.TemperatureWarning = IntOr(thresholds.value(kTemperatureWarning), -1);
    event.TemperatureCritical = IntOr(thresholds.value(kTemperatureCritical), -1);
    event.Text = object.value(kText).toString();
    event.Test = object.value(kTest).toBool();
    return Result<TAlertEvent>::Ok(std::move(event));
}

TAlertEvent MakeTestAlertEvent(const QDateTime &now, const QString &computer)
{
    TAlertEvent event;
    // Temperature 41 lies between warning 40 and critical 50, which fits the yellow-temperature
    // code; drive 0 and health 100 make it a drive event with known health.
    event.Code = YelTemp;
    event.Id = NewAlertEventId();
    event.Time = now;
    event.HostKey = computer;
    event.Computer = computer;
    event.Drive = 0;
    event.Model = QStringLiteral("TEST DRIVE");
    event.Serial = QStringLiteral("TEST-0000");
    event.Health = 100;
    event.HasTemperature = true;
    event.Temperature = 41;
    event.TemperatureUnit = QStringLiteral("°C");
    event.TemperatureWarning = 40;
    event.TemperatureCritical = 50;
    event.Text = QStringLiteral("Test alert of korvanel-server: no drive is in danger.");
    event.Test = true;
    return event;
}

} // namespace kvl
