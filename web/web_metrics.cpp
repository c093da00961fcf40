#include "web/web_metrics.h"

#include "core/model/date_serial.h"
#include "core/model/report_values.h"
#include "core/server/server_counters.h"
#include "web/web_api.h"

#include <array>
#include <cmath>
#include <iterator>

namespace kvl {

void AppendLabelValue(QByteArray &out, const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    for (const char c : bytes) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
}

namespace {

void Family(QByteArray &out, const char *name, const char *type, const char *help)
{
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void Number(QByteArray &out, double value)
{
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        out += QByteArray::number(qint64(value));
    else
        out += QByteArray::number(value, 'g', 15);
}

// The labels of one drive, made once and put before each of its values.
QByteArray DriveLabels(const TDriveRecord &d)
{
    QByteArray labels = "{host=\"";
    AppendLabelValue(labels, d.Host->HostKey);
    labels += "\",port=\"";
    labels += QByteArray::number(d.Host->Port);
    labels += "\",disk=\"";
    labels += QByteArray::number(d.DiskNumber);
    labels += "\",model=\"";
    AppendLabelValue(labels, d.Model);
    labels += "\",serial=\"";
    AppendLabelValue(labels, d.Serial);
    labels += "\"} ";
    return labels;
}

QByteArray HostLabels(const THostData &h)
{
    QByteArray labels = "{host=\"";
    AppendLabelValue(labels, h.HostKey);
    labels += "\",port=\"";
    labels += QByteArray::number(h.Port);
    labels += "\"} ";
    return labels;
}

int StatusValue(int diskImage)
{
    switch (diskImage) {
    case ImageDiskGood: return 1;
    case ImageDiskWarning: return 2;
    case ImageDiskCritical: return 3;
    case ImageDiskHot: return 4;
    default: return 0;
    }
}

struct TDriveFamily {
    const char *Name;
    const char *Help;
    // Below 0: unknown, and the drive gets no sample.
    double (*Value)(const TFleetSnapshot &, const TDriveRecord &);
};

const TDriveFamily kDriveFamilies[] = {
    {"korvanel_drive_health_percent", "Health of the drive as its agent rates it, in percent.",
     [](const TFleetSnapshot &, const TDriveRecord &d) { return double(d.Health); }},
    {"korvanel_drive_health_critical_percent", "Health at or below which the drive counts as critical, in percent.",
     [](const TFleetSnapshot &s, const TDriveRecord &d) {
         return double(s.Cells.Thresholds().RedHealth(s.Cells.Settings().LOCond, &d));
     }},
    {"korvanel_drive_temperature_celsius", "Temperature of the drive in degrees Celsius.",
     [](const TFleetSnapshot &, const TDriveRecord &d) { return double(d.Temperature); }},
    {"korvanel_drive_status",
     "State the drive list shows: 0 unknown, 1 good, 2 health warning, 3 health critical, 4 temperature critical.",
     [](const TFleetSnapshot &s, const TDriveRecord &d) { return double(StatusValue(s.Cells.DiskImage(d))); }},
    {"korvanel_drive_online", "1 while the drive's host answers, else 0.",
     [](const TFleetSnapshot &, const TDriveRecord &d) { return d.Online ? 1.0 : 0.0; }},
    // Prometheus wants the base unit: the power-on hours in seconds.
    {"korvanel_drive_power_on_seconds", "Power-on time of the drive in seconds, to the minute.",
     [](const TFleetSnapshot &, const TDriveRecord &d) {
         return d.PowerOnTime.trimmed().isEmpty() ? -1.0 : double(ParseDuration(d.PowerOnTime)) * 60.0;
     }},
    {"korvanel_drive_lifetime_writes_bytes", "Bytes written to the drive over its life.",
     [](const TFleetSnapshot &, const TDriveRecord &d) {
         return d.LifetimeWrites > 0 ? double(d.LifetimeWrites) * 1048576.0 : -1.0;
     }},
};

} // namespace

QByteArray FormatMetrics(TFleetSnapshot &snapshot, const TServerCounters &counters)
{
    const TDriveList &drives = snapshot.Model.DriveList;
    // One pass over the records, each family into a buffer of its own: a fleet's records
    // do not fit the caches, and a pass per family would fetch each of them seven times.
    constexpr size_t kFamilies = std::size(kDriveFamilies);
    std::array<QByteArray, kFamilies> samples;
    for (QByteArray &buffer : samples)
        buffer.reserve(qsizetype(drives.Count()) * 160);
    for (int i = 0; i < drives.Count(); ++i) {
        const TDriveRecord &d = *drives.At(i);
        if (d.IsDummy())
            continue;
        const QByteArray labels = DriveLabels(d);
        for (size_t f = 0; f < kFamilies; ++f) {
            const double value = kDriveFamilies[f].Value(snapshot, d);
            if (value < 0)
                continue;
            QByteArray &out = samples[f];
            out += kDriveFamilies[f].Name;
            out += labels;
            Number(out, value);
            out += '\n';
        }
    }
    QByteArray out;
    qsizetype size = 4096;
    for (const QByteArray &buffer : samples)
        size += buffer.size() + 256;
    out.reserve(size);
    for (size_t f = 0; f < kFamilies; ++f) {
        Family(out, kDriveFamilies[f].Name, "gauge", kDriveFamilies[f].Help);
        out += samples[f];
        samples[f] = QByteArray();
    }
    Family(out, "korvanel_host_up", "gauge", "1 while the host answers or pushes its reports, else 0.");
    for (const THostData *h : snapshot.Model.HostList) {
        out += "korvanel_host_up";
        out += HostLabels(*h);
        out += h->Online ? "1\n" : "0\n";
    }
    Family(out, "korvanel_host_last_report_timestamp_seconds", "gauge",
           "Time of the last report received from the host, in seconds since the Unix epoch.");
    for (const THostData *h : snapshot.Model.HostList) {
        if (h->LastContact <= 0)
            continue;
        const QDateTime time = SerialToDateTime(h->LastContact);
        if (!time.isValid())
            continue;
        out += "korvanel_host_last_report_timestamp_seconds";
        out += HostLabels(*h);
        Number(out, double(time.toSecsSinceEpoch()));
        out += '\n';
    }
    const auto counter = [&out](const char *name, const char *help, quint64 value) {
        Family(out, name, "counter", help);
        out += name;
        out += ' ';
        out += QByteArray::number(value);
        out += '\n';
    };
    counter("korvanel_polls_total", "Report downloads that ended since the server started, pushed reports included.",
            counters.Polls.load());
    counter("korvanel_polls_failed_total", "Report downloads that brought no report.", counters.FailedPolls.load());
    counter("korvanel_pushed_reports_total", "Reports that agents pushed and the server took.", counters.PushedReports.load());
    counter("korvanel_mails_queued_total", "Alerts put into the mail queue.", counters.MailsQueued.load());
    counter("korvanel_mails_sent_total", "Alerts that left in a mail.", counters.MailsSent.load());
    Family(out, "korvanel_events_total", "counter", "Events of the hosts and the server, by kind.");
    const QStringList &kinds = EventKindNames();
    std::vector<quint64> byKind(size_t(kinds.size()), 0);
    for (int code = 0; code < int(counters.Events.size()); ++code)
        if (const quint64 n = counters.Events[size_t(code)].load())
            byKind[size_t(kinds.indexOf(EventKindName(code)))] += n;
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        out += "korvanel_events_total{kind=\"";
        out += kinds[i].toLatin1();
        out += "\"} ";
        out += QByteArray::number(byKind[size_t(i)]);
        out += '\n';
    }
    return out;
}

} // namespace kvl
