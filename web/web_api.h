#pragma once
// The JSON API of the web view over a copy of the records: stable snake_case names,
// numbers as numbers, times in ISO 8601 with their zone, null for what is not known.
#include "web/fleet_snapshot.h"
#include "web/web_response.h"

#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QStringList>

namespace kvl {

using TQueryValues = QHash<QString, QString>;

// Names of the drive list's columns as the API and the pages sort by them.
const QStringList &DriveColumnNames();
// Names of the status filters (the entries of the console's filter box), in its order.
const QStringList &DriveFilterNames();

// A day serial as ISO 8601 with the zone; null for the "unknown" and "never" marks.
QJsonValue SerialToJson(double serial);

// When the host's last report arrived, by the server's clock: its last contact, or before
// one in this run the time its stored report is dated by. Invalid when neither is known.
QDateTime HostLastReportTime(const TFleetSnapshot &snapshot, const THostData &host);
// Whether the host counts as up: online, or a pushed host not heard from since the
// server's start whose stored report is younger than the silence that takes it offline.
bool HostUp(const TFleetSnapshot &snapshot, const THostData &host);

// Seconds of an agent's uptime text, as the agents write it ("3 days, 4 hours, 12
// minutes"; "1 day" in the singular; ", 5 seconds" as the server's own status log words
// it). Words of another language are read by the order of three or four numbers: days,
// hours, minutes and seconds. -1 when the text reads neither way.
qint64 UptimeTextToSeconds(const QString &text);

// The drives that pass filter, status, archived and text (q), sorted; `error` names a
// value it does not know together with the values it knows.
struct TDriveQuery {
    int Column = 6;
    int Order = 1;
    int Filter = 0;
    int Online = 0; // 0 all, 1 online only, 2 offline only
    bool Archived = false;
    QString Text;
    int Offset = 0;
    int Limit = 200;
};
bool ReadDriveQuery(const TQueryValues &values, TDriveQuery &query, QString &error);
std::vector<int> SelectDrives(TFleetSnapshot &snapshot, const TDriveQuery &query);

TWebResponse ApiSummary(TFleetSnapshot &snapshot);
TWebResponse ApiHosts(TFleetSnapshot &snapshot);
TWebResponse ApiHost(TFleetSnapshot &snapshot, const QString &hostKey);
TWebResponse ApiDrives(TFleetSnapshot &snapshot, const TQueryValues &values);
TWebResponse ApiDrive(TFleetSnapshot &snapshot, const QString &id);
// The global log, newest first, optionally of one host (its key) and of one kind.
TWebResponse ApiEvents(TFleetSnapshot &snapshot, const TQueryValues &values);
// The name of an event code in the API and the metrics.
QString EventKindName(int code);
const QStringList &EventKindNames();

// The parameters each route takes; any other is refused.
const QStringList &ApiParameters(const QString &route);

} // namespace kvl
