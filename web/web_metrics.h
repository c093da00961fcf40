#pragma once
// /metrics in the Prometheus text exposition format 0.0.4.
#include "web/fleet_snapshot.h"

#include <QByteArray>

namespace kvl {

struct TServerCounters;

inline constexpr char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// A label value as the format wants it: backslash, double quote and line feed escaped.
void AppendLabelValue(QByteArray &out, const QString &value);

// Writes the answer into out, over what it held (its memory is used again when no one
// else holds it).
void FormatMetrics(TFleetSnapshot &snapshot, const TServerCounters &counters, QByteArray &out);

} // namespace kvl
