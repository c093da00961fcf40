#include "agent/report_xml.h"

#include "agent/health_estimate.h"
#include "agent/report_input.h"
#include "agent/smart_json.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <map>

namespace kvl::agent {
namespace {

constexpr char kRoot[] = "Korvanel";
constexpr char kDiskPrefix[] = "Physical_Disk_Information_Disk_";

QString DisplayTime(const QDateTime &utc) { return utc.toLocalTime().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss")); }

QString SizeInUnits(quint64 bytes)
{
    const double mb = double(bytes) / 1048576.0;
    if (mb >= 1048576.0)
        return QString::number(mb / 1048576.0, 'f', 2) + QStringLiteral(" TB");
    if (mb >= 1024.0)
        return QString::number(mb / 1024.0, 'f', 2) + QStringLiteral(" GB");
    return QString::number(mb, 'f', 0) + QStringLiteral(" MB");
}

QString Duration(qint64 seconds, bool minutes)
{
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds % 86400 / 3600;
    QString text = QStringLiteral("%1 days, %2 hours").arg(days).arg(hours);
    if (minutes)
        text += QStringLiteral(", %1 minutes").arg(seconds % 3600 / 60);
    return text;
}

QString MemoryText(quint64 total, quint64 free)
{
    const quint64 totalMb = total / 1048576;
    const quint64 freeMb = free / 1048576;
    const int percent = total ? int(std::lround(100.0 * double(free) / double(total))) : 0;
    return QStringLiteral("%1 MB, free: %2 MB (%3 %)").arg(totalMb).arg(freeMb).arg(percent);
}

QString CpuUsageText(const TSystemFacts &facts, const TAgentState &state)
{
    // Busy share of the ticks since the last report, or since boot for the first one.
    std::map<int, int> perCpu;
    for (auto it = facts.CpuTicks.begin(); it != facts.CpuTicks.end(); ++it) {
        bool ok = false;
        const int n = it.key().mid(3).toInt(&ok);
        if (!ok)
            continue;
        auto [busy, total] = it.value();
        const auto before = state.CpuTicks.value(it.key(), {0, 0});
        if (before.second < total && before.first <= busy) {
            busy -= before.first;
            total -= before.second;
        }
        perCpu[n] = total ? int(std::lround(100.0 * double(busy) / double(total))) : 0;
    }
    QStringList fields;
    for (const auto &[n, percent] : perCpu)
        fields << QStringLiteral("CPU%1: %2 %").arg(n).arg(percent);
    return fields.join(QStringLiteral(", "));
}

QString CpuText(const TSystemFacts &f)
{
    QString text = f.CpuModel.isEmpty() ? f.Machine : f.CpuModel;
    if (f.CpuMhz > 0 && !text.contains(QLatin1String("Hz")))
        text += QStringLiteral(" @ %1 MHz").arg(qRound(f.CpuMhz));
    if (f.CpuCount > 1)
        text += QStringLiteral(", %1 logical processors").arg(f.CpuCount);
    return text.trimmed();
}

QString Temperature(int celsius) { return QStringLiteral("%1 C").arg(celsius); }

// When a self-test ran, from the power-on hours then and now: the drive keeps no clock.
QString SelfTestDate(const std::optional<TSelfTestEntry> &entry, const TDiskData &d, const QDateTime &readUtc)
{
    if (!entry || !entry->LifetimeHours)
        return QStringLiteral("-");
    if (d.PowerOnHours && *d.PowerOnHours >= *entry->LifetimeHours)
        return readUtc.addSecs(-3600 * (*d.PowerOnHours - *entry->LifetimeHours))
            .toLocalTime()
            .toString(QStringLiteral("yyyy.MM.dd hh:00"));
    return QStringLiteral("at %1 power-on hours").arg(*entry->LifetimeHours);
}

QString RemainingLifetime(const TDiskData &d)
{
    if (!d.PercentageUsed || !d.PowerOnHours || *d.PowerOnHours <= 0)
        return {};
    const int used = *d.PercentageUsed;
    if (used >= 100)
        return QStringLiteral("rated endurance used up");
    // At least the hours so far per percent of wear; with none shown yet, the wear
    // rate is below one percent for all of them.
    const double days = double(*d.PowerOnHours) / 24.0 * double(100 - used) / double(std::max(used, 1));
    if (days > 1000)
        return QStringLiteral("more than 1000 days");
    return used == 0 ? QString() : QStringLiteral("about %1 days").arg(qRound(days));
}

struct TDiskOut {
    int Number = -1;
    TScannedDevice Device;
};

// "/dev/nvme0n1" lives on the controller smartctl names "/dev/nvme0".
QString ControllerOf(const QString &device)
{
    static const QRegularExpression ns(QStringLiteral("^(/dev/nvme\\d+)n\\d+$"));
    const QRegularExpressionMatch m = ns.match(device);
    return m.hasMatch() ? m.captured(1) : device;
}

void WriteDisk(TXmlLines &x, int number, const TDiskInput &input, const TDiskData &d, const QDateTime &readUtc,
               const QString &staleNote, const TDiskMemory &memory)
{
    const THealthEstimate health = EstimateHealth(d);
    const QString element = QLatin1String(kDiskPrefix) + QString::number(number);
    x.Open(element);
    x.Open(QStringLiteral("Hard_Disk_Summary"));
    x.Text(QStringLiteral("Hard_Disk_Number"), QString::number(number));
    x.Text(QStringLiteral("Interface"), d.Interface);
    x.Text(QStringLiteral("Hard_Disk_Model_ID"), d.Model);
    x.Text(QStringLiteral("Firmware_Revision"), d.Firmware);
    x.Text(QStringLiteral("Hard_Disk_Serial_Number"), d.Serial);
    x.Text(QStringLiteral("Total_Size"), d.CapacityBytes ? QStringLiteral("%1 MB").arg(d.CapacityBytes / 1048576) : QString());
    x.Text(QStringLiteral("Power_on_time"), d.PowerOnHours ? Duration(*d.PowerOnHours * 3600, false) : QString());
    x.Text(QStringLiteral("Estimated_remaining_lifetime"), RemainingLifetime(d));
    x.Text(QStringLiteral("Lifetime_writes"), d.LifetimeWritesBytes ? SizeInUnits(*d.LifetimeWritesBytes) : QString());
    x.Text(QStringLiteral("Health"), health.Percent >= 0 ? QStringLiteral("%1 %").arg(health.Percent) : QString());
    // Nothing on Linux measures it: empty is unknown, never 0 %.
    x.Text(QStringLiteral("Performance"), QString());
    QString current;
    if (d.TemperatureC)
        current = Temperature(*d.TemperatureC) + (staleNote.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(staleNote));
    x.Text(QStringLiteral("Current_Temperature"), current);
    const bool today = memory.TemperatureCount > 0 && memory.TemperatureDay == readUtc.toLocalTime().date();
    x.Text(QStringLiteral("Daily_Average"),
           today ? QString::number(double(memory.TemperatureSum) / memory.TemperatureCount, 'f', 1) + QStringLiteral(" C")
                 : QString());
    x.Text(QStringLiteral("Daily_Maximum"), today ? Temperature(memory.TemperatureMax) : QString());
    QString description = health.Description;
    QString tip = health.Tip;
    if (!d.Parsed && d.Standby) {
        description = QStringLiteral("The disk is in standby and was not woken; it has not been read since the agent started.");
        tip = QStringLiteral("Its values appear once it wakes.");
    } else if (!d.Parsed) {
        description = QStringLiteral("The disk could not be read this time; the Errors section says why.");
    } else if (!staleNote.isEmpty()) {
        description = QStringLiteral("The values are from the last reading (%1). ").arg(staleNote) + description;
    }
    x.Text(QStringLiteral("Description"), description);
    x.Text(QStringLiteral("Tip"), tip);
    x.Close(QStringLiteral("Hard_Disk_Summary"));

    x.Open(QStringLiteral("Disk_Information"));
    x.Text(QStringLiteral("Disk_Family"), d.Family);
    x.Text(QStringLiteral("Form_Factor"), d.FormFactor);
    x.Text(QStringLiteral("Device"), input.Device.Type.isEmpty() ? input.Device.Name
                                                               : input.Device.Name + QStringLiteral(" -d ") + input.Device.Type);
    if (d.RotationRate)
        x.Text(QStringLiteral("Rotation_Rate"), *d.RotationRate == 0 ? QStringLiteral("Solid state")
                                                                     : QStringLiteral("%1 rpm").arg(*d.RotationRate));
    x.Close(QStringLiteral("Disk_Information"));

    if (!d.Rows.empty()) {
        x.Open(QStringLiteral("S.M.A.R.T."));
        for (const TSmartRow &row : d.Rows)
            x.Record(QStringLiteral("Attribute"),
                     {{QStringLiteral("ID"), QString::number(row.Id)},
                      {QStringLiteral("Name"), row.Name},
                      {QStringLiteral("Threshold"), QString::number(row.Threshold)},
                      {QStringLiteral("Value"), QString::number(row.Value)},
                      {QStringLiteral("Worst"), QString::number(row.Worst)},
                      {QStringLiteral("Status"), row.Status},
                      {QStringLiteral("Data"), QStringLiteral("%1").arg(row.Raw, 12, 16, QLatin1Char('0')).toUpper()}});
        x.Close(QStringLiteral("S.M.A.R.T."));
    }
    if (d.SmartAvailable) {
        auto result = [](const std::optional<TSelfTestEntry> &e) {
            return e ? (e->Result.isEmpty() ? QStringLiteral("Unknown") : e->Result) : QStringLiteral("Never started");
        };
        x.Open(QStringLiteral("S.M.A.R.T._Details"));
        x.Text(QStringLiteral("Self_Test_Execution_Status"), d.SelfTestStatus);
        x.Text(QStringLiteral("Last_Short_Self_test_Result"), result(d.LastShort));
        x.Text(QStringLiteral("Last_Short_Self_test_Date"), SelfTestDate(d.LastShort, d, readUtc));
        x.Text(QStringLiteral("Last_Short_Self_test_Duration"), QStringLiteral("-"));
        x.Text(QStringLiteral("Last_Extended_Self_test_Result"), result(d.LastExtended));
        x.Text(QStringLiteral("Last_Extended_Self_test_Date"), SelfTestDate(d.LastExtended, d, readUtc));
        x.Text(QStringLiteral("Last_Extended_Self_test_Duration"), QStringLiteral("-"));
        x.Close(QStringLiteral("S.M.A.R.T._Details"));
    }
    x.Close(element);
}

QString EventText(int number, const QString &model, const QString &serial, const QString &device)
{
    QString text = QStringLiteral("disk %1: %2").arg(number).arg(model.isEmpty() ? QStringLiteral("unknown model") : model);
    if (!serial.isEmpty())
        text += QStringLiteral(" (serial %1)").arg(serial);
    return text + QStringLiteral(" on ") + device;
}

} // namespace

QString EscapeXmlText(const QString &text)
{
    QString out;
    out.reserve(std::min(text.size(), MaxReportTextChars) + 16);
    qsizetype kept = 0;
    for (qsizetype i = 0; i < text.size() && kept < MaxReportTextChars; ++i, ++kept) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF)
            out += QChar(0xFFFD);
        else if (u < 0x20 || u == 0x7F)
            out += QLatin1Char(' ');
        else if (u == '&')
            out += QLatin1String("&amp;");
        else if (u == '<')
            out += QLatin1String("&lt;");
        else if (u == '>')
            out += QLatin1String("&gt;");
        else if (u == '"')
            out += QLatin1String("&quot;");
        else if (u == '\'')
            out += QLatin1String("&apos;");
        else
            out += c;
    }
    return out;
}

TXmlLines::TXmlLines(const char *root) : Root(QLatin1String(root))
{
    if (!Root.isEmpty())
        Out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<") + Root + QStringLiteral(">\r\n");
}

void TXmlLines::Open(const QString &name) { Out += QLatin1Char('<') + name + QStringLiteral(">\r\n"); }
void TXmlLines::Close(const QString &name) { Out += QStringLiteral("</") + name + QStringLiteral(">\r\n"); }

void TXmlLines::Text(const QString &name, const QString &value)
{
    Out += QLatin1Char('<') + name + QLatin1Char('>') + EscapeXmlText(value.trimmed()) + QStringLiteral("</") + name
           + QStringLiteral(">\r\n");
}

void TXmlLines::Record(const QString &name, const std::vector<std::pair<QString, QString>> &attributes)
{
    Out += QLatin1Char('<') + name;
    for (const auto &[key, value] : attributes)
        Out += QLatin1Char(' ') + key + QStringLiteral("=\"") + EscapeXmlText(value) + QLatin1Char('"');
    Out += QStringLiteral("/>\r\n");
}

QByteArray TXmlLines::Finish()
{
    if (!Root.isEmpty())
        Out += QStringLiteral("</") + Root + QStringLiteral(">\r\n");
    return Out.toUtf8();
}

QByteArray BuildReport(const TReportInput &in, TAgentState &state, const QDateTime &nowUtc)
{
    const QDate today = nowUtc.toLocalTime().date();
    const TSystemFacts &sys = in.System;
    QStringList errors = in.Errors;
    errors += sys.Errors;

    // Disks first: the volumes name their numbers, and the drive events come from them.
    TXmlLines disks;
    std::vector<TDiskOut> written;
    QSet<QString> keysThisTime;
    for (const TDiskInput &input : in.Disks) {
        TDiskData d = ParseSmartctlDisk(input);
        const QString deviceKey = input.Device.Key();
        errors += d.Errors;
        QString staleNote;
        QDateTime readUtc = nowUtc;
        TDiskMemory *earlier = !d.Serial.isEmpty() ? state.Memory(d.Serial) : nullptr;
        if (!d.Parsed) {
            // Asleep, or unreadable this time: the disk last seen there, with its last values.
            const QString why = d.Standby ? QStringLiteral("disk in standby, not woken") : QStringLiteral("not readable now");
            earlier = state.MemoryByDevice(deviceKey);
            if (earlier && !earlier->LastJson.isEmpty()) {
                readUtc = earlier->LastReadUtc.isValid() ? earlier->LastReadUtc : nowUtc;
                d = ParseSmartctlDisk({input.Device, TSmartctlRun{input.Run.Args, earlier->LastJson, 0, false, {}}});
                d.Errors.clear();
                staleNote = QStringLiteral("%1, read %2").arg(why, DisplayTime(readUtc));
            } else if (d.Standby) {
                staleNote = why + QStringLiteral("; no earlier reading");
            }
            if (earlier && d.Model.isEmpty())
                d.Model = earlier->Model;
            // Without a name the server would take the section for a host without disks.
            if (d.Model.isEmpty())
                d.Model = QStringLiteral("Unknown disk on ") + input.Device.Name;
            if (staleNote.isEmpty())
                staleNote = why;
        }
        const QString key = !d.Serial.isEmpty() ? d.Serial
                            : earlier          ? earlier->Key
                                               : QStringLiteral("device:") + deviceKey;
        if (keysThisTime.contains(key)) {
            errors << QStringLiteral("%1: the same disk (serial %2) as another device, reported once").arg(input.Device.Name, d.Serial);
            continue;
        }
        const int number = state.NumberFor(key, d.Model, nowUtc);
        if (number < 0) {
            errors << QStringLiteral("%1: more than %2 disks, not reported").arg(input.Device.Name).arg(TAgentState::MaxDiskNumber + 1);
            continue;
        }
        keysThisTime.insert(key);
        TDiskMemory &memory = *state.Memory(key);
        if (state.Initialised && !memory.Present)
            state.AddEvent(nowUtc, true, EventText(number, d.Model, d.Serial, input.Device.Name));
        memory.Present = true;
        memory.LastSeenUtc = nowUtc;
        memory.LastDevice = deviceKey;
        if (staleNote.isEmpty() && d.Parsed) {
            memory.LastJson = QJsonDocument::fromJson(input.Run.StdOut).toJson(QJsonDocument::Compact);
            memory.LastReadUtc = nowUtc;
            if (d.TemperatureC)
                TAgentState::AddTemperature(memory, *d.TemperatureC, today);
        }
        if (d.Interface.isEmpty())
            d.Interface = input.Device.Protocol;
        WriteDisk(disks, number, input, d, readUtc, staleNote, memory);
        written.push_back({number, input.Device});
    }
    for (TDiskMemory &m : state.Disks()) {
        if (m.Present && !keysThisTime.contains(m.Key)) {
            m.Present = false;
            state.AddEvent(nowUtc, false, EventText(m.Number, m.Model, m.Key.startsWith(QLatin1String("device:")) ? QString() : m.Key,
                                                    m.LastDevice.section(QLatin1Char('|'), 0, 0)));
        }
    }
    state.Prune(nowUtc);

    TXmlLines x(kRoot);
    x.Open(QStringLiteral("General_Information"));
    x.Open(QStringLiteral("Computer_Information"));
    x.Text(QStringLiteral("Computer_Name"), sys.HostName);
    x.Text(QStringLiteral("IP_Address"), sys.IpAddresses.value(0));
    if (sys.UptimeSeconds >= 0) {
        x.Text(QStringLiteral("System_Uptime"), Duration(sys.UptimeSeconds, true));
        x.Text(QStringLiteral("System_Up_Since"), DisplayTime(nowUtc.addSecs(-sys.UptimeSeconds)));
    }
    x.Text(QStringLiteral("CPU_Usage"), CpuUsageText(sys, state));
    x.Text(QStringLiteral("Virtual_Memory"),
           MemoryText(sys.MemTotalBytes + sys.SwapTotalBytes, sys.MemAvailableBytes + sys.SwapFreeBytes));
    x.Close(QStringLiteral("Computer_Information"));
    x.Open(QStringLiteral("System_Information"));
    QString os = sys.OsName;
    if (!sys.KernelRelease.isEmpty())
        os += QStringLiteral(", kernel ") + sys.KernelRelease;
    if (!sys.Machine.isEmpty())
        os += QStringLiteral(" (%1)").arg(sys.Machine);
    x.Text(QStringLiteral("Windows_Version"), os);
    x.Text(QStringLiteral("Physical_Memory_Size"), MemoryText(sys.MemTotalBytes, sys.MemAvailableBytes));
    x.Text(QStringLiteral("CPU_Type_Speed"), CpuText(sys));
    x.Close(QStringLiteral("System_Information"));
    x.Open(QStringLiteral("Application_Information"));
    x.Text(QStringLiteral("Installed_version"), in.AgentVersion);
    x.Text(QStringLiteral("Current_Date_And_Time"), DisplayTime(nowUtc));
    x.Close(QStringLiteral("Application_Information"));
    x.Close(QStringLiteral("General_Information"));
    state.CpuTicks = sys.CpuTicks;

    x.Open(QStringLiteral("Additional_Info"));
    x.Text(QStringLiteral("Update_Interval"), QString::number(in.UpdateIntervalSeconds));
    x.Close(QStringLiteral("Additional_Info"));

    if (in.HealthWarning || in.HealthCritical || in.TempWarning || in.TempCritical) {
        x.Open(QStringLiteral("ClientThresholds"));
        const std::pair<const char *, std::optional<int>> limits[] = {{"YellowTempC", in.TempWarning},
                                                                       {"RedTempC", in.TempCritical},
                                                                       {"YellowHealth", in.HealthWarning},
                                                                       {"RedHealth", in.HealthCritical}};
        for (const auto &[name, value] : limits)
            if (value)
                x.Text(QLatin1String(name), QString::number(*value));
        x.Close(QStringLiteral("ClientThresholds"));
    }

    if (!state.Events().isEmpty()) {
        x.Open(QStringLiteral("DriveEvents"));
        int id = 0;
        for (const TDriveEventRecord &e : state.Events())
            x.Text(QStringLiteral("ID%1").arg(id++), e.WhenUtc.toLocalTime().toString(QStringLiteral("yyyyMMddhhmmss"))
                                                        + (e.Added ? QStringLiteral(" + ") : QStringLiteral(" - ")) + e.Text);
        x.Close(QStringLiteral("DriveEvents"));
    }

    x.Open(QStringLiteral("Partition_Information"));
    for (const TMountFacts &m : sys.Mounts) {
        std::vector<int> numbers;
        for (const QString &device : m.PhysicalDevices)
            for (const TDiskOut &w : written)
                if (w.Device.Name == device || w.Device.Name == ControllerOf(device))
                    numbers.push_back(w.Number);
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        QStringList parts;
        for (int n : numbers)
            parts << QString::number(n);
        // The server reads the volume's name up to the first ":".
        QString name = m.MountPoint;
        name.replace(QLatin1Char(':'), QLatin1Char('_'));
        x.Record(QStringLiteral("Partition"), {{QStringLiteral("Drive"), name + QStringLiteral(": (#") + parts.join(QLatin1Char('-')) + QLatin1Char(')')},
                                               {QStringLiteral("Total_Space"), QString::number(m.TotalBytes / 1048576)},
                                               {QStringLiteral("Free_Space"), QString::number(m.FreeBytes / 1048576)}});
    }
    x.Close(QStringLiteral("Partition_Information"));

    x.Append(disks);
    if (!errors.isEmpty()) {
        x.Open(QStringLiteral("Errors"));
        for (qsizetype i = 0; i < errors.size(); ++i)
            x.Text(QStringLiteral("Error_%1").arg(i + 1), errors[i]);
        x.Close(QStringLiteral("Errors"));
    }
    const QByteArray out = x.Finish();
    state.Initialised = true;
    return out;
}

} // namespace kvl::agent
