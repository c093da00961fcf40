#pragma once
// One monitoring event as the channels that take whole events see it (webhooks, the alert
// program): what happened, where, and the drive's values at that moment. The same object
// is what a webhook's JSON form carries and what the webhook queue keeps on disk.
#include "foundation/result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace kvl {

struct TAlertEvent {
    int Code = 0; // TEventCode, 1 to 9
    // Unique per event, so that a receiver can tell a repeated delivery from a new event
    // (a crash between the answer and the save of the queue repeats one).
    QString Id;
    QDateTime Time; // local time with its offset
    QString HostKey;
    QString Computer;
    int Drive = -1; // the drive's number; -1 for an event of the host
    QString Model;
    QString Serial;
    int Health = -1; // percent; -1 unknown
    bool HasTemperature = false;
    int Temperature = 0; // in TemperatureUnit
    QString TemperatureUnit;
    // The limits the event was judged by; -1 where none applies.
    int HealthWarning = -1;
    int HealthCritical = -1;
    int TemperatureWarning = -1;
    int TemperatureCritical = -1;
    // The event's line as the event log writes it.
    QString Text;
    // Sent by --test-alert or the configuration's Test button.
    bool Test = false;
};

// "HostOffline" and the other names of [Alert]; empty outside 1 to 9.
QString AlertKindName(int code);
// The code of a kind name (letter case ignored); 0 for an unknown name.
int AlertKindFromName(const QString &name);
// "critical" (failure, red health and temperature, a drive gone), "warning" (yellow
// health and temperature, a host offline) or "info".
QString EventSeverity(int code);

// A fresh event identifier.
QString NewAlertEventId();

// The JSON object of an event, as the json form sends it and the queue keeps it.
QJsonObject AlertEventToJson(const TAlertEvent &event);
// Reads what AlertEventToJson wrote; an unknown kind or a missing time is an error.
Result<TAlertEvent> AlertEventFromJson(const QJsonObject &object);

// The one event that tests a channel.
TAlertEvent MakeTestAlertEvent(const QDateTime &now, const QString &computer);

} // namespace kvl
