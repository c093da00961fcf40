#pragma once
// The one name of a host that every window, report and log shows.
#include <QString>

namespace kvl {

class THostData;

// The trimmed description, " - " and the trimmed host name (the name alone without a
// description), then " (port)" when the port is above 0. Several agents may listen on one
// address, and only the port tells them apart; a pushed host has no port.
QString HostLabel(const QString &description, const QString &hostName, int port);
QString HostLabel(const THostData &host);

} // namespace kvl
