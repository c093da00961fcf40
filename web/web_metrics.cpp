#include "web/web_metrics.h"

#include "core/model/date_serial.h"
#include "core/model/report_values.h"
#include "core/server/server_counters.h"
#include "web/web_api.h"

#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <vector>

namespace kvl {

void AppendLabelValue(QByteArray &out, const QString &value)
{
    // Label values are nearly always ASCII and are written straight from the string;
    // from the first other character on, the rest goes through UTF-8, whose multi-byte
    // sequences hold no ASCII byte and so never need an escape.
    const char16_t *units = reinterpret_cast<const char16_t *>(value.constData());
    const qsizetype size = value.size();
    const auto escaped = [&out](char c) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    };
    for (qsizetype i = 0; i < size; ++i) {
        if (units[i] >= 0x80) {
            for (const char c : QStringView(value).sliced(i).toUtf8())
                escaped(c);
            return;
        }
        escaped(char(units[i]));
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

void Integer(QByteArray &out, qint64 value)
{
    char digits[24];
    const std::to_chars_result end = std::to_chars(std::begin(digits), std::end(digits), value);
    out.append(digits, end.ptr - digits);
}

void Number(QByteArray &out, double value)
{
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        Integer(out, qint64(value));
    else
        out += QByteArray::number(value, 'g', 15);
}

// A pushed host has no port: an empty label, which the format reads as no label, rather
// than a port 0 nobody listens on. The computer's own name follows the key, which for a
// pushed host is its client id: an alert then names the machine.
void AppendPortLabel(QByteArray &out, const THostData &h)
{
    out += "\",port=\"";
    if (h.Port > 0)
        Integer(out, h.Port);
    out += "\",computer=\"";
    AppendLabelValue(out, h.ComputerName);
}

void AppendDriveLabels(QByteArray &out, const TDriveRecord &d)
{
    out += "{host=\"";
    AppendLabelValue(out, d.Host->HostKey);
    AppendPortLabel(out, *d.Host);
    out += "\",disk=\"";
    Integer(out, d.DiskNumber);
    out += "\",model=\"";
    AppendLabelValue(out, d.Model);
    out += "\",serial=\"";
    AppendLabelValue(out, d.Serial);
    out += "\"} ";
}

void AppendHostLabels(QByteArray &out, const THostData &h)
{
    out += "{host=\"";
    AppendLabelValue(out, h.HostKey);
    AppendPortLabel(out, h);
    out += "\"} ";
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

void FormatMetrics(TFleetSnapshot &snapshot, const TServerCounters &counters, QByteArray &out)
{
    const TDriveList &drives = snapshot.Model.DriveList;
    // One pass over the records, which do not fit the caches, puts each drive's labels
    // into one text and its values into a table; the families are then written from
    // those, read in order, straight into the answer. Per-family buffers joined at the
    // end would make and fill the answer's size twice over.
    //
    // The answer and these tables are megabytes for a large fleet, more than the allocator
    // keeps between uses: made anew for every scrape, each of their pages would be
    // faulted in again, which costs more than writing them. The thread keeps the tables
    // for the next scrape, and the caller its answer.
    constexpr size_t kFamilies = std::size(kDriveFamilies);
    const size_t count = size_t(drives.Count());
    thread_local QByteArray labels;
    labels.truncate(0);
    labels.reserve(qsizetype(count) * 96);
    thread_local std::vector<qsizetype> labelEnds;
    labelEnds.clear();
    labelEnds.reserve(count);
    thread_local std::vector<std::array<double, kFamilies>> values;
    values.clear();
    values.reserve(count);
    std::array<qsizetype, kFamilies> samples{};
    for (size_t i = 0; i < count; ++i) {
        const TDriveRecord &d = *drives.At(int(i));
        if (d.IsDummy())
            continue;
        AppendDriveLabels(labels, d);
        labelEnds.push_back(labels.size());
        std::array<double, kFamilies> &row = values.emplace_back();
        for (size_t f = 0; f < kFamilies; ++f)
            samples[f] += (row[f] = kDriveFamilies[f].Value(snapshot, d)) < 0 ? 0 : 1;
    }
    out.truncate(0);
    qsizetype size = 4096 + qsizetype(snapshot.Model.HostList.Count()) * 2 * 128;
    for (size_t f = 0; f < kFamilies; ++f)
        size += 256 + samples[f] * (qsizetype(qstrlen(kDriveFamilies[f].Name)) + 24)
                + (samples[f] == 0 ? 0 : labels.size() * samples[f] / qsizetype(values.size()) + 1);
    out.reserve(size);
    for (size_t f = 0; f < kFamilies; ++f) {
        const char *name = kDriveFamilies[f].Name;
        const qsizetype nameSize = qsizetype(qstrlen(name));
        Family(out, name, "gauge", kDriveFamilies[f].Help);
        qsizetype labelStart = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            const double value = values[i][f];
            if (value >= 0) {
                out.append(name, nameSize);
                out.append(labels.constData() + labelStart, labelEnds[i] - labelStart);
                Number(out, value);
                out += '\n';
            }
            labelStart = labelEnds[i];
        }
    }
    Family(out, "korvanel_host_up", "gauge", "1 while the host answers or pushes its reports, else 0.");
    for (const THostData *h : snapshot.Model.HostList) {
        out += "korvanel_host_up";
        AppendHostLabels(out, *h);
        out += HostUp(snapshot, *h) ? "1\n" : "0\n";
    }
    Family(out, "korvanel_host_last_report_timestamp_seconds", "gauge",
           "Time of the last report received from the host, in seconds since the Unix epoch.");
    for (const THostData *h : snapshot.Model.HostList) {
        const QDateTime time = HostLastReportTime(snapshot, *h);
        if (!time.isValid())
            continue;
        out += "korvanel_host_last_report_timestamp_seconds";
        AppendHostLabels(out, *h);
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
}

} // namespace kvl
