/*
 * Turns smartctl's JSON into the agent's disk records. ParseScanOutput filters a --scan-open run
 * down to whole, distinct disks, and SmartctlArgs builds each disk's command. ParseSmartctlDisk
 * checks each run in order: start, time-out, size, JSON parse, then standby. It then reads
 * identity, temperature and hours before handing one shared TDiskData to ReadNvme, ReadScsi or
 * ReadAtaAttributes. Those readers rely on that order: they read the logical block size and
 * rotation rate, and they fill temperature and hours only when still empty. Exit status bits
 * already explained by a message are dropped from the final error lines.
 */
#include "agent/smart_json.h"

#include "agent/json_view.h"
#include "agent/name_forms.h"

#include <cmath>
#include <limits>

namespace kvl::agent {
namespace {

using namespace Qt::StringLiterals;

// A count read exactly when smartctl wrote it as digits (its raw counters reach 2^56 and
// more, where a double drops the low digits); anything beyond 2^63, negative, NaN or not a
// number reads as absent rather than wrapping into a plausible count.
std::optional<qint64> Count(const TJsonValue &v)
{
    // The exact path comes first, so a counter such as 2^56 + 1 keeps its last digit. An exact
    // value of 2^63 or more is above qint64's maximum and gives nullopt.
    if (const std::optional<quint64> exact = v.ToUnsigned())
        return *exact <= quint64(std::numeric_limits<qint64>::max()) ? std::optional<qint64>(qint64(*exact)) : std::nullopt;
    if (!v.IsNumber())
        return std::nullopt;
    // Only numbers smartctl did not write as plain unsigned digits reach this point. A fraction is
    // truncated toward zero, so 3.7 reads as 3.
    const double d = v.ToNumber();
    // 9.2e18 lies just under 2^63 (about 9.223e18), so the cast below cannot overflow.
    if (!std::isfinite(d) || d < 0 || d >= 9.2e18)
        return std::nullopt;
    return qint64(d);
}

std::optional<int> SmallInt(std::optional<qint64> n)
{
    // Count never yields a negative, so only the upper bound needs checking. For example,
    // 3000000000 is absent rather than wrapped.
    if (!n || *n > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*n);
}

std::optional<int> SmallInt(const TJsonValue &v) { return SmallInt(Count(v)); }

QString Text(const TJsonValue &v)
{
    // Numbers, booleans, objects and missing keys all read as an empty text, which callers treat
    // as absent.
    if (!v.IsString())
        return {};
    QString text = v.ToString();
    // Most texts have no blank at either end; trimmed() would look them over anyway.
    if (text.isEmpty() || (!text.front().isSpace() && !text.back().isSpace()))
        return text;
    return std::move(text).trimmed();
}

// Keys are literals: their length is known without counting it at every lookup.
// TObject: a TJsonValue, or TJsonMembers for an object asked for many members.
template <typename TObject>
inline TJsonValue Val(const TObject &o, QLatin1StringView key) { return o.Value(key); }
// Obj yields an empty value when the member is missing or not an object, so chains like
// Val(Obj(Obj(...))) need no checks in between.
template <typename TObject>
inline TJsonValue Obj(const TObject &o, QLatin1StringView key) { return o.Value(key).Object(); }
// N counts the literal's terminating null, hence N - 1.
template <typename TObject, size_t N>
inline TJsonValue Val(const TObject &o, const char (&key)[N]) { return o.Value(QLatin1StringView(key, N - 1)); }
template <typename TObject, size_t N>
inline TJsonValue Obj(const TObject &o, const char (&key)[N]) { return Val(o, key).Object(); }

// Text(v) == wanted, the common case (the same bytes) decided without making a text: only
// escapes, blanks at an end or non-ASCII there could make other bytes read the same.
bool TextIs(const TJsonValue &v, QLatin1StringView wanted)
{
    const QByteArrayView raw = v.RawText();
    // Equal bytes still need a string check, so that a number whose raw text happened to match is
    // not taken as text.
    if (raw == QByteArrayView(wanted.data(), wanted.size()))
        return v.IsString();
    const auto plainEnd = [](char c) { return uchar(c) > ' ' && uchar(c) < 0x80; };
    // Without a backslash, and with a printable ASCII non-blank at each end, neither unescaping
    // nor trimming can change the bytes, so unequal bytes mean unequal text. For example, a raw "
    // now" has a blank at its front, so it falls through to the full comparison and matches "now".
    if (raw.isEmpty() || (!raw.contains('\\') && plainEnd(raw.front()) && plainEnd(raw.back())))
        return false;
    return Text(v) == wanted;
}

// The first of several names: smartctl renamed some SCSI fields between versions.
QString FirstText(const TJsonMembers &o, std::initializer_list<QLatin1StringView> keys)
{
    // Keys are tried in the caller's order, and the first non-empty text wins, even if a later key
    // also has one.
    for (QLatin1StringView key : keys) {
        const QString t = Text(Val(o, key));
        if (!t.isEmpty())
            return t;
    }
    return {};
}

// A raw value as the disk keeps it: all 64 bits, exactly.
quint64 RawValue(const TJsonValue &v)
{
    // A value that is not plain unsigned digits goes through Count; a negative,
    // fractional-overflow or missing value becomes 0.
    if (const std::optional<quint64> exact = v.ToUnsigned())
        return *exact;
    return quint64(Count(v).value_or(0));
}

// The bytes one count of attribute 241 stands for, by the name smartctl's drive database
// gives it; 0 when the name says no unit (a low half, flash sectors, a bare "Host_Writes").
quint64 WrittenUnitBytes(const QString &name, int logicalBlockSize)
{
    // The comparisons are exact, so a name that differs only in case or suffix gets 0.
    // Total_LBAs_Written scales by the disk's logical block size, for example 512 or 4096.
    if (name == QLatin1String("Total_LBAs_Written"))
        return quint64(logicalBlockSize);
    if (name == QLatin1String("Host_Writes_32MiB"))
        return 32ull << 20;
    if (name == QLatin1String("Host_Writes_MiB"))
        return 1ull << 20;
    for (const char *gib : {"Lifetime_Writes_GiB", "Host_Writes_GiB", "Total_Writes_GiB"})
        if (name == QLatin1String(gib))
            return 1ull << 30;
    // The database notes these count decimal gigabytes, not GiB.
    for (const char *gb : {"Total_Writes_GB", "Lifetime_Wts_Frm_Hst_GB"})
        if (name == QLatin1String(gb))
            return 1000000000ull;
    return 0;
}

// The names smartctl's drive database gives a normalised value that counts the life left
// down from 100. The same IDs carry counters too (Wear_Range_Delta, Lifetime_Nand_Writes),
// so a word of the name is not enough.
bool IsLifeLeftName(const QString &name)
{
    // The name must equal one of these exactly. An unlisted name on IDs 177, 202, 231 or 233 adds
    // no wear reading.
    for (const char *known : {"Media_Wearout_Indicator", "SSD_Life_Left", "SSD_Life_Left_Perc", "Wear_Leveling_Count",
                              "Percent_Lifetime_Remain", "Perc_Rated_Life_Remain", "Remaining_Lifetime_Perc", "Lifetime_Left",
                              "Lifetime_Remaining", "DriveLife_Remaining"})
        if (name == QLatin1String(known))
            return true;
    return false;
}

bool IsRaidType(const QString &type)
{
    // The test is a substring match that includes the comma. "megaraid,3" and "sat+megaraid,0"
    // match, but a bare "megaraid" does not.
    for (const char *controller : {"megaraid,", "cciss,", "areca,", "3ware,", "aacraid,", "hpt,", "sssraid,", "jmb39x,"}) {
        if (type.contains(QLatin1String(controller)))
            return true;
    }
    return false;
}

QString AtaInterface(const TJsonMembers &root)
{
    // The version string wins. Without it, the presence of a sata_version object still shows SATA,
    // and its absence shows plain ATA.
    const TJsonValue sata = Obj(root, "sata_version");
    QString text = Text(Val(sata, "string"));
    if (text.isEmpty())
        text = sata.IsEmpty() ? QStringLiteral("ATA") : QStringLiteral("SATA");
    const TJsonValue speed = Obj(root, "interface_speed");
    // The current link speed is preferred to the maximum, giving text such as "SATA 3.3, 6.0
    // Gb/s".
    QString rate = Text(Val(Obj(speed, "current"), "string"));
    if (rate.isEmpty())
        rate = Text(Val(Obj(speed, "max"), "string"));
    return rate.isEmpty() ? text : text + QStringLiteral(", ") + rate;
}

void ReadAtaAttributes(const TJsonMembers &root, TDiskData &d)
{
    // A missing attributes object gives an empty array, so the loop below simply does not run.
    const TJsonValue table = Val(Obj(root, "ata_smart_attributes"), "table").Array();
    d.Rows.reserve(32);
    // Both are gathered across the whole table and applied only after it, so the device statistics
    // below can override or fill in for them.
    std::optional<quint64> written;
    std::optional<int> wearLeft;
    for (const TJsonValue &entry : table) {
        const TJsonValue a = entry.Object();
        const std::optional<int> id = SmallInt(Val(a, "id"));
        // IDs outside 1..255 are not ATA attribute numbers; such entries produce no row.
        if (!id || *id < 1 || *id > 255)
            continue;
        TSmartRow row;
        row.Id = *id;
        row.Name = Text(Val(a, "name"));
        // A missing or oversized normalised value shows as 0 in the row rather than dropping the
        // row.
        row.Value = SmallInt(Val(a, "value")).value_or(0);
        row.Worst = SmallInt(Val(a, "worst")).value_or(0);
        row.Threshold = SmallInt(Val(a, "thresh")).value_or(0);
        row.Raw = RawValue(Val(Obj(a, "raw"), "value"));
        const TJsonValue failed = Val(a, "when_failed");
        // Each row adds to at most one of the two failure counters.
        if (TextIs(failed, QLatin1String("now"))) {
            row.Status = QStringLiteral("Failing now");
            ++d.FailingNow;
        } else if (TextIs(failed, QLatin1String("past"))) {
            row.Status = QStringLiteral("Failed in the past");
            ++d.FailedInPast;
        } else {
            row.Status = QStringLiteral("OK");
        }
        // Keeps only the low 48 bits of the raw value, so any bits above them never reach the
        // summary counts.
        const qint64 raw = qint64(row.Raw & 0xFFFFFFFFFFFFull);
        switch (row.Id) {
        case 5: d.Reallocated = raw; break;
        case 187: d.ReportedUncorrectable = raw; break;
        // Several makers pack three 16-bit counters into this raw value; the low one is
        // the count of timed-out commands.
        case 188: d.CommandTimeouts = raw & 0xFFFF; break;
        case 197: d.Pending = raw; break;
        case 198: d.OfflineUncorrectable = raw; break;
        case 194:
        case 190:
            // Only the low byte is the temperature, and the first non-zero one wins. For example,
            // raw 0x0014002A0019 gives 0x19, which is 25 °C. ParseSmartctlDisk has already set
            // TemperatureC from smartctl's own figure, so these attributes only fill a gap.
            if (!d.TemperatureC && (raw & 0xFF) > 0)
                d.TemperatureC = int(raw & 0xFF);
            break;
        case 241:
            // A 48-bit counter times its unit; a count the unit would carry past 64 bits is
            // no real amount.
            if (const quint64 unit = WrittenUnitBytes(row.Name, d.LogicalBlockSize);
                unit > 0 && (row.Raw & 0xFFFFFFFFFFFFull) <= std::numeric_limits<quint64>::max() / unit)
                written = (row.Raw & 0xFFFFFFFFFFFFull) * unit;
            break;
        // Solid-state wear, as a normalised value counting down from 100.
        case 177:
        case 202:
        case 231:
        case 233:
            // The first matching attribute in table order sets wearLeft. A value above 100 cannot
            // be a percentage left and is ignored.
            if (!wearLeft && row.Value <= 100 && IsLifeLeftName(row.Name))
                wearLeft = row.Value;
            break;
        default: break;
        }
        d.Rows.push_back(std::move(row));
    }
    // Set before the statistics pages are read, so "Logical Sectors Written" below is used only
    // when attribute 241 gave nothing.
    d.LifetimeWritesBytes = written;

    // The device statistics carry the standard endurance figure; prefer it to the
    // maker-specific attributes.
    const TJsonValue pages = Val(Obj(root, "ata_device_statistics"), "pages").Array();
    for (const TJsonValue &page : pages) {
        for (const TJsonValue &stat : Val(page.Object(), "table").Array()) {
            const TJsonValue s = stat.Object();
            const TJsonValue name = Val(s, "name");
            // This overwrites any earlier PercentageUsed. If the figure is unreadable, it sets
            // PercentageUsed to absent.
            if (TextIs(name, QLatin1String("Percentage Used Endurance Indicator")))
                d.PercentageUsed = SmallInt(Val(s, "value"));
            else if (!d.LifetimeWritesBytes && TextIs(name, QLatin1String("Logical Sectors Written"))) {
                const std::optional<qint64> n = Count(Val(s, "value"));
                // Counts of 2^52 or more are dropped instead of being multiplied.
                if (n && *n < (qint64(1) << 52))
                    d.LifetimeWritesBytes = quint64(*n) * quint64(d.LogicalBlockSize);
            }
        }
    }
    // RotationRate must be present and equal to 0, which is smartctl's figure for a solid-state
    // disk. A spinning or unknown disk never gets wear from attributes. For example, wearLeft 93
    // gives 7 percent used.
    if (!d.PercentageUsed && wearLeft && d.RotationRate == 0)
        d.PercentageUsed = 100 - *wearLeft;

    const TJsonValue selfTest = Obj(Obj(root, "ata_smart_data"), "self_test");
    d.SelfTestStatus = Text(Val(Obj(selfTest, "status"), "string"));
    const TJsonValue log = Obj(root, "ata_smart_self_test_log");
    // True whenever the log object exists, even when it holds no entries.
    d.SelfTestLogRead = !log.IsEmpty();
    // The extended log is read in preference to the standard one, never both.
    TJsonValue tests = Val(Obj(log, "extended"), "table").Array();
    if (tests.IsEmpty())
        tests = Val(Obj(log, "standard"), "table").Array();
    // Newest first, as the drive keeps them.
    for (const TJsonValue &t : tests) {
        // Once both kinds are found, no older entry can replace them, since each is kept only
        // while still empty.
        if (d.LastShort && d.LastExtended)
            break;
        const TJsonValue e = t.Object();
        const QString type = Text(Val(Obj(e, "type"), "string"));
        TSelfTestEntry entry{Text(Val(Obj(e, "status"), "string")), Count(Val(e, "lifetime_hours"))};
        // A type text containing both "Short" and "Extended" counts as short.
        if (type.contains(QLatin1String("Short"), Qt::CaseInsensitive) && !d.LastShort)
            d.LastShort = entry;
        else if (type.contains(QLatin1String("Extended"), Qt::CaseInsensitive) && !d.LastExtended)
            d.LastExtended = entry;
    }
}

// The NVMe health log as rows of the attribute table, IDs 1001 and up.
void ReadNvme(const TJsonMembers &root, TDiskData &d)
{
    const TJsonValue logObject = Obj(root, "nvme_smart_health_information_log");
    // Without the health log, the NVMe fields and rows stay unset, but the self-test log below is
    // skipped too.
    if (logObject.IsEmpty())
        return;
    const TJsonMembers log(logObject);
    struct TField { int Id; QLatin1StringView Key; const char *Name; };
    // IDs run consecutively from 1001 in array order. The raw() lambda below relies on this,
    // indexing by id - 1001.
    static const TField fields[] = {
        {1001, "critical_warning"_L1, "Critical Warning"},
        {1002, "temperature"_L1, "Temperature"},
        {1003, "available_spare"_L1, "Available Spare"},
        {1004, "percentage_used"_L1, "Percentage Used"},
        {1005, "data_units_read"_L1, "Data Units Read"},
        {1006, "data_units_written"_L1, "Data Units Written"},
        {1007, "host_reads"_L1, "Host Read Commands"},
        {1008, "host_writes"_L1, "Host Write Commands"},
        {1009, "controller_busy_time"_L1, "Controller Busy Time"},
        {1010, "power_cycles"_L1, "Power Cycles"},
        {1011, "power_on_hours"_L1, "Power On Hours"},
        {1012, "unsafe_shutdowns"_L1, "Unsafe Shutdowns"},
        {1013, "media_errors"_L1, "Media and Data Integrity Errors"},
        {1014, "num_err_log_entries"_L1, "Error Information Log Entries"},
        {1015, "warning_temp_time"_L1, "Warning Composite Temperature Time"},
        {1016, "critical_comp_time"_L1, "Critical Composite Temperature Time"},
    };
    // Each key is looked up once here. Both the summary fields and the rows below read these same
    // values.
    std::optional<qint64> raws[std::size(fields)];
    for (size_t i = 0; i < std::size(fields); ++i)
        raws[i] = Count(log.Value(fields[i].Key));
    const std::optional<qint64> spareThreshold = Count(Val(log, "available_spare_threshold"));
    const auto raw = [&raws](int id) { return raws[id - 1001]; };
    // An absent critical warning counts as 0, meaning no warning.
    d.CriticalWarning = SmallInt(raw(1001)).value_or(0);
    d.AvailableSpare = SmallInt(raw(1003));
    d.AvailableSpareThreshold = SmallInt(spareThreshold);
    d.PercentageUsed = SmallInt(raw(1004));
    d.MediaErrors = raw(1013);
    // Only fills what the top-level temperature and power-on fields left empty.
    if (!d.TemperatureC)
        d.TemperatureC = SmallInt(raw(1002));
    if (!d.PowerOnHours)
        d.PowerOnHours = raw(1011);
    // Each NVMe data unit is 1000 blocks of 512 bytes. Below 2^43 units, the product stays under
    // about 4.5e18, well within 64 bits.
    if (const std::optional<qint64> units = raw(1006); units && *units < (qint64(1) << 43))
        d.LifetimeWritesBytes = quint64(*units) * 512000ull;

    // The names are made once: a row then shares its text instead of building it.
    static const std::vector<QString> names = [] {
        std::vector<QString> made;
        for (const TField &f : fields)
            made.push_back(QString::fromLatin1(f.Name));
        return made;
    }();
    d.Rows.reserve(std::size(fields));
    for (size_t i = 0; i < std::size(fields); ++i) {
        const TField &f = fields[i];
        const std::optional<qint64> value = raws[i];
        // A key missing from the log gives no row rather than a zero row.
        if (!value)
            continue;
        TSmartRow row{f.Id, names[i], 0, 0, 0, QStringLiteral("OK"), quint64(*value)};
        // Any non-zero critical warning bit marks the row failing.
        if (f.Id == 1001 && *value != 0)
            row.Status = QStringLiteral("Failing now");
        if (f.Id == 1003) {
            // Capped at 255 so a wild spare percentage still fits the normalised-value range.
            row.Value = row.Worst = int(qMin<qint64>(*value, 255));
            row.Threshold = d.AvailableSpareThreshold.value_or(0);
            // A zero threshold never marks failure. Spare 10 against threshold 10 does.
            if (row.Threshold > 0 && row.Value <= row.Threshold)
                row.Status = QStringLiteral("Failing now");
        } else if (f.Id == 1004) {
            // The row shows life left: 7 percent used gives 93, and anything over 100 used floors
            // at 0.
            row.Value = row.Worst = int(qMax<qint64>(0, 100 - *value));
        }
        d.Rows.push_back(std::move(row));
    }

    const TJsonValue tests = Obj(root, "nvme_self_test_log");
    d.SelfTestLogRead = !tests.IsEmpty();
    d.SelfTestStatus = Text(Val(Obj(tests, "current_self_test_operation"), "string"));
    for (const TJsonValue &t : Val(tests, "table").Array()) {
        const TJsonValue e = t.Object();
        const int code = SmallInt(Val(Obj(e, "self_test_code"), "value")).value_or(0);
        TSelfTestEntry entry{Text(Val(Obj(e, "self_test_result"), "string")), Count(Val(e, "power_on_hours"))};
        // Code 1 is a short test and code 2 an extended one. Like the ATA reader, the first entry
        // of each kind seen is the one kept.
        if (code == 1 && !d.LastShort)
            d.LastShort = entry;
        else if (code == 2 && !d.LastExtended)
            d.LastExtended = entry;
    }
}

// SCSI logs as rows, IDs 2001 and up; the start-stop row keeps the name the server
// reads when attribute 4 is absent.
void ReadScsi(const TJsonMembers &root, TDiskData &d)
{
    // Rows with an absent count are skipped, so a log missing a counter adds nothing.
    auto add = [&d](int id, const QString &name, std::optional<qint64> raw, int value = 0) {
        if (raw)
            d.Rows.push_back({id, name, 0, value, value, QStringLiteral("OK"), quint64(*raw)});
    };
    d.GrownDefects = Count(Val(root, "scsi_grown_defect_list"));
    add(2001, QStringLiteral("Elements in grown defect list"), d.GrownDefects);
    const TJsonValue counters = Obj(root, "scsi_error_counter_log");
    static const QLatin1StringView kinds[] = {"read"_L1, "write"_L1, "verify"_L1};
    // The uncorrected rows get 2002 (read), 2003 (write) and 2004 (verify). The matching corrected
    // rows get 2005, 2006 and 2007.
    int id = 2002;
    for (QLatin1StringView kind : kinds) {
        const TJsonValue k = Obj(counters, kind);
        const std::optional<qint64> uncorrected = Count(Val(k, "total_uncorrected_errors"));
        // The total sums only the kinds present. It stays absent when no kind reports uncorrected
        // errors, instead of showing 0.
        if (uncorrected)
            d.UncorrectedErrors = d.UncorrectedErrors.value_or(0) + *uncorrected;
        QString label = kind.toString();
        // "read" becomes "Read" and so on; the kind strings are never empty.
        label[0] = label[0].toUpper();
        add(id, label + QStringLiteral(" uncorrected errors"), uncorrected);
        add(id + 3, label + QStringLiteral(" corrected errors"), Count(Val(k, "total_errors_corrected")));
        ++id;
    }
    const TJsonValue cycles = Obj(root, "scsi_start_stop_cycle_counter");
    const std::optional<qint64> starts = Count(Val(cycles, "accumulated_start_stop_cycles"));
    // The count, capped to int, also fills this row's normalised fields.
    add(2008, QStringLiteral("Accumulated start-stop cycles"), starts,
        starts ? int(qMin<qint64>(*starts, std::numeric_limits<int>::max())) : 0);
    add(2009, QStringLiteral("Accumulated load-unload cycles"), Count(Val(cycles, "accumulated_load_unload_cycles")));
    // smartctl may write this as an object with a value or as a bare number; -1 stands for "not
    // the object form".
    if (const int used = SmallInt(Val(Obj(root, "scsi_percentage_used_endurance_indicator"), "value")).value_or(-1); used >= 0)
        d.PercentageUsed = used;
    else if (const std::optional<int> u = SmallInt(Val(root, "scsi_percentage_used_endurance_indicator")))
        d.PercentageUsed = u;

    // smartctl writes the log's entries newest first as scsi_self_test_0, _1 ... (at most 20).
    for (int i = 0; i < 20 && !(d.LastShort && d.LastExtended); ++i) {
        const QByteArray key = "scsi_self_test_" + QByteArray::number(i);
        const TJsonValue test = Obj(root, QLatin1StringView(key));
        if (test.IsEmpty())
            break;
        d.SelfTestLogRead = true;
        const QString code = Text(Val(Obj(test, "code"), "string"));
        TSelfTestEntry entry{Text(Val(Obj(test, "result"), "string")), Count(Val(Obj(test, "power_on_time"), "hours"))};
        // Both "extended" and "long" count as the extended test; "short" is checked first.
        if (code.contains(QLatin1String("short"), Qt::CaseInsensitive) && !d.LastShort)
            d.LastShort = entry;
        else if ((code.contains(QLatin1String("extended"), Qt::CaseInsensitive) || code.contains(QLatin1String("long"), Qt::CaseInsensitive))
                 && !d.LastExtended)
            d.LastExtended = entry;
    }
}

bool MentionsSleep(const TJsonValue &messages)
{
    // "Device is in STANDBY mode", "... SLEEP ...", and under "-n idle" the idle states
    // IDLE_A, IDLE_B and IDLE_C.
    for (const TJsonValue &m : messages) {
        // Upper-casing makes the match case-insensitive. Any message mentioning idle counts, not
        // only the state names above.
        const QString s = Text(Val(m.Object(), "string")).toUpper();
        if (s.contains(QLatin1String("STANDBY")) || s.contains(QLatin1String("SLEEP")) || s.contains(QLatin1String("IDLE")))
            return true;
    }
    return false;
}

// Why smartctl could not read the device, from its own words, for the disk's Description
// and in place of the exit status bit that would say it less plainly; empty when none of
// these.
struct TReadFailure {
    // The text for the disk's description; empty when no message matched.
    QString Sentence;
    // Exit status bits that Sentence already explains; ParseSmartctlDisk masks them out before
    // listing status lines.
    int ExplainedBits = 0;
};

TReadFailure ReadFailureOf(const TJsonValue &messages)
{
    // The first message that matches either phrase decides the result. Within one message, the
    // device-type phrase is checked first.
    for (const TJsonValue &m : messages) {
        const QString s = Text(Val(m.Object(), "string"));
        if (s.contains(QLatin1String("Unable to detect device type"), Qt::CaseInsensitive))
            return {QStringLiteral("smartctl does not know this kind of device (Unable to detect device type), so its health is unknown."),
                    SmartctlBitCommandLine};
        if (s.contains(QLatin1String("Permission denied"), Qt::CaseInsensitive)
            || s.contains(QLatin1String("Operation not permitted"), Qt::CaseInsensitive))
            return {QStringLiteral("smartctl was refused access to the device (permission denied): the agent must run as root."),
                    SmartctlBitOpenFailed};
    }
    return {};
}

} // namespace

using namespace Qt::StringLiterals;

QStringList TScannedDevice::SmartctlArgs() const
{
    // "-n standby" is passed so that a sleeping disk is not woken to be read.
    QStringList args{QStringLiteral("--xall"), QStringLiteral("--json"), QStringLiteral("-n"), QStringLiteral("standby")};
    // "-d" is added only when the scan named a type; the device name always comes last.
    if (!Type.isEmpty())
        args << QStringLiteral("-d") << Type;
    args << Name;
    return args;
}

QString KernelInterface(const QString &device, const QString &model)
{
    // The "/dev/" prefix is removed only when present, so a bare name is matched as given.
    const QStringView base = QStringView(device).mid(device.startsWith(QLatin1String("/dev/")) ? 5 : 0);
    // A model mentioning virtio counts as virtio whatever the device is named.
    if (HasForm(base, "vd@") || model.contains(QLatin1String("virtio"), Qt::CaseInsensitive))
        return QStringLiteral("virtio (virtual disk)");
    if (HasForm(base, "xvd@"))
        return QStringLiteral("Xen (virtual disk)");
    if (HasForm(base, "mmcblk#"))
        return QStringLiteral("MMC");
    return {};
}

// Returns one line per set bit 0..7, in bit order, and an empty list for status 0. For example, 68
// (binary 1000100) yields bits 2 and 6.
QStringList ExitStatusTexts(int status)
{
    static const char *const texts[] = {
        "the command line did not parse",
        "the device could not be opened or is in a low-power mode",
        "a command to the disk failed or its data had a checksum error",
        "the disk's own health check says FAILING",
        "attributes are at or below their failure threshold now",
        "attributes were at or below their failure threshold in the past",
        "the disk's error log holds errors",
        "the disk's self-test log holds errors",
    };
    QStringList lines;
    // A negative status stands for a run that never gave an exit code, so no bits are decoded.
    if (status < 0)
        return {QStringLiteral("smartctl crashed or did not start")};
    for (int bit = 0; bit < 8; ++bit)
        if (status & (1 << bit))
            lines << QStringLiteral("smartctl exit status bit %1: %2").arg(bit).arg(QLatin1String(texts[bit]));
    return lines;
}

QList<TScannedDevice> ParseScanOutput(const TSmartctlRun &run, QStringList *errors)
{
    QStringList sink;
    // Callers that pass no list still get the same code path; their messages go to a local list
    // and are dropped.
    QStringList &err = errors ? *errors : sink;
    QList<TScannedDevice> devices;
    if (!run.StartError.isEmpty()) {
        err << QStringLiteral("smartctl could not be started: %1").arg(run.StartError);
        return devices;
    }
    if (run.TimedOut) {
        err << QStringLiteral("smartctl --scan-open timed out");
        return devices;
    }
    if (run.StdOut.size() > MaxSmartctlJsonBytes) {
        err << QStringLiteral("smartctl --scan-open wrote more than %1 bytes").arg(MaxSmartctlJsonBytes);
        return devices;
    }
    TJsonDocument doc;
    QString parseError;
    const bool parsed = doc.Parse(run.StdOut, &parseError);
    // The root is checked rather than the parse result, so valid JSON that is not an object is
    // still reported as "not a JSON object".
    if (!doc.Root().IsObject()) {
        err << QStringLiteral("smartctl --scan-open output did not parse (exit status %1): %2")
                   .arg(run.ExitStatus)
                   .arg(parsed ? QStringLiteral("not a JSON object") : parseError);
        return devices;
    }
    for (const TJsonValue &v : Val(doc.Root(), "devices").Array()) {
        const TJsonValue o = v.Object();
        TScannedDevice device{Text(Val(o, "name")), Text(Val(o, "type")), Text(Val(o, "protocol"))};
        // Names are cut to 80 characters so odd scan output cannot flood the error list.
        if (!device.Name.startsWith(QLatin1String("/dev/"))) {
            err << QStringLiteral("scan: skipped a device without a /dev name (%1)").arg(device.Name.left(80));
            continue;
        }
        const QString base = device.Name.mid(5);
        // Partitions and virtual block devices hold no S.M.A.R.T. data of their own; the
        // optical drive is a disk to smartctl but not to the report.
        const bool notDisk = HasAnyForm(base, {"loop#", "zram#", "dm-#", "sr#", "scd#", "md#", "ram#", "nbd#", "mapper/"}, true)
                             || HasAnyForm(base, {"sd@#", "hd@#", "vd@#", "xvd@#", "nvme#n#p#", "mmcblk#p#"});
        if (notDisk || device.Type == QLatin1String("atapi") || device.Protocol == QLatin1String("ATAPI"))
            continue;
        // Duplicates compare by TScannedDevice's equality, and the first occurrence keeps its
        // place.
        if (std::find(devices.begin(), devices.end(), device) == devices.end())
            devices.append(device);
    }
    // Reported only when smartctl listed nothing. A scan whose every entry was filtered out
    // returns an empty list without this message.
    if (Val(doc.Root(), "devices").Array().IsEmpty())
        err << QStringLiteral("smartctl --scan-open found no device");
    return devices;
}

QString ReadProtocol(const QByteArray &json)
{
    // Empty, oversized or unparsable output all give an empty protocol, the same as a missing
    // field.
    if (json.isEmpty() || json.size() > MaxSmartctlJsonBytes)
        return {};
    TJsonDocument doc;
    if (!doc.Parse(json, nullptr))
        return {};
    return Text(Val(Obj(doc.Root(), "device"), "protocol"));
}

TDiskData ParseSmartctlDisk(const TDiskInput &input)
{
    TDiskData d;
    const TSmartctlRun &run = input.Run;
    const QString dev = input.Device.Name;
    // Starts from the process's exit code; the JSON's own exit_status can replace it below.
    d.ExitStatus = run.ExitStatus;
    if (!run.StartError.isEmpty()) {
        d.Errors << QStringLiteral("%1: smartctl could not be started: %2").arg(dev, run.StartError);
        d.ReadFailure = QStringLiteral("smartctl could not be run: install smartmontools or set SmartctlPath to it.");
        return d;
    }
    // What a killed run printed is cut short: its parse and its exit status would only
    // say the same thing twice more.
    if (run.TimedOut) {
        d.Errors << QStringLiteral("%1: smartctl timed out (no answer within SmartctlTimeout)").arg(dev);
        d.ReadFailure = QStringLiteral("smartctl did not answer within its time-out: the disk or its controller may hang.");
        return d;
    }
    // Unlike a start failure or time-out, this sets no ReadFailure sentence.
    if (run.StdOut.size() > MaxSmartctlJsonBytes) {
        d.Errors << QStringLiteral("%1: smartctl wrote more than %2 bytes").arg(dev).arg(MaxSmartctlJsonBytes);
        return d;
    }
    TJsonDocument doc;
    QString parseError;
    qsizetype errorOffset = 0;
    const bool parsed = doc.Parse(run.StdOut, &parseError, &errorOffset);
    if (!doc.Root().IsObject()) {
        // Three cases: blank output says "no output", valid non-object JSON says so, and otherwise
        // the parser's message and byte offset are given.
        d.Errors << QStringLiteral("%1: smartctl's output did not parse (%2)")
                        .arg(dev, run.StdOut.trimmed().isEmpty() ? QStringLiteral("no output")
                                  : parsed ? QStringLiteral("not a JSON object")
                                  : parseError + QStringLiteral(" at byte ") + QString::number(errorOffset));
        for (const QString &line : ExitStatusTexts(run.ExitStatus))
            d.Errors << dev + QStringLiteral(": ") + line;
        return d;
    }
    const TJsonMembers root(doc.Root());
    const TJsonValue smartctl = Obj(root, "smartctl");
    const TJsonValue messages = Val(smartctl, "messages").Array();
    // The JSON's exit status is used only when the process itself reported 0.
    if (const std::optional<int> status = SmallInt(Val(smartctl, "exit_status")); status && run.ExitStatus == 0)
        d.ExitStatus = *status;

    // Version 1 is the form this reader knows; another may have moved what it reads.
    if (const TJsonValue version = Val(root, "json_format_version"); !version.IsNone()) {
        QStringList parts;
        for (const TJsonValue &part : version.Array())
            parts << (SmallInt(part) ? QString::number(*SmallInt(part)) : QStringLiteral("?"));
        if (parts.value(0) != QLatin1String("1"))
            d.Errors << QStringLiteral("%1: smartctl writes JSON format version %2, which this agent does not know; values may be missing")
                            .arg(dev, parts.isEmpty() ? Text(version).left(20) : parts.join(QLatin1Char('.')));
    }
    // Standby needs both the open-failed bit and a sleep message. It suppresses the failure
    // sentence and the error copies, and it ends the parse early, so no exit status lines are
    // added for a sleeping disk.
    d.Standby = (d.ExitStatus & SmartctlBitOpenFailed) && MentionsSleep(messages);
    const TReadFailure failure = d.Standby ? TReadFailure() : ReadFailureOf(messages);
    d.ReadFailure = failure.Sentence;
    for (const TJsonValue &m : messages) {
        const TJsonValue o = m.Object();
        // Only messages whose severity is "error" become error lines.
        if (d.Standby || !TextIs(Val(o, "severity"), QLatin1String("error")))
            continue;
        const QString message = Text(Val(o, "string"));
        // smartctl names the device itself in most of its messages.
        d.Errors << (message.startsWith(dev + QLatin1Char(':')) ? message : QStringLiteral("%1: %2").arg(dev, message));
    }
    if (d.Standby)
        return d;

    const TJsonValue device = Obj(root, "device");
    d.Protocol = Text(Val(device, "protocol"));
    if (d.Protocol.isEmpty())
        d.Protocol = input.Device.Protocol;
    // If no model name is given, the vendor and product are joined instead. Trimming removes the
    // space when only one of them exists.
    d.Model = FirstText(root, {"model_name"_L1, "scsi_model_name"_L1});
    if (d.Model.isEmpty())
        d.Model = (FirstText(root, {"scsi_vendor"_L1, "vendor"_L1}) + QLatin1Char(' ') + FirstText(root, {"scsi_product"_L1, "product"_L1})).trimmed();
    d.Firmware = FirstText(root, {"firmware_version"_L1, "scsi_revision"_L1, "revision"_L1});
    d.Serial = Text(Val(root, "serial_number"));
    d.Family = Text(Val(root, "model_family"));
    d.FormFactor = Text(Val(Obj(root, "form_factor"), "name"));
    // Capacity falls back to nvme_total_capacity when user_capacity is missing or reads as 0.
    d.CapacityBytes = quint64(Count(Val(Obj(root, "user_capacity"), "bytes")).value_or(0));
    if (d.CapacityBytes == 0)
        d.CapacityBytes = quint64(Count(Val(root, "nvme_total_capacity")).value_or(0));
    // Sizes outside 512..65536 leave LogicalBlockSize at its prior value, which the ATA write-byte
    // sums then use.
    if (const std::optional<int> lbs = SmallInt(Val(root, "logical_block_size")); lbs && *lbs >= 512 && *lbs <= 65536)
        d.LogicalBlockSize = *lbs;
    d.RotationRate = SmallInt(Val(root, "rotation_rate"));
    // A device block alone is what smartctl writes before it fails to open the device:
    // only an identity makes a reading.
    d.Parsed = !d.Model.isEmpty() || !d.Serial.isEmpty();
    // No extra line is added when ReadFailure already says why nothing was read.
    if (!d.Parsed && d.ReadFailure.isEmpty())
        d.Errors << QStringLiteral("%1: smartctl's output gives no model or serial").arg(dev);

    // smartctl 7.0 and 7.1 write no smart_support, some builds write it as a plain boolean,
    // and a controller may answer for a disk it does not describe: the data itself is what
    // tells that the disk has S.M.A.R.T.
    const TJsonValue supportValue = Val(root, "smart_support");
    const TJsonValue support = supportValue.Object();
    // A plain boolean is taken directly; otherwise the object's "available" member is used, and a
    // missing one counts as false.
    const bool saysAvailable = supportValue.IsBool() ? supportValue.ToBool() : Val(support, "available").ToBool(false);
    bool hasData = false;
    // The presence of any one of these keys is enough to count as S.M.A.R.T. data, whatever their
    // content.
    for (QLatin1StringView key : {"smart_status"_L1, "ata_smart_attributes"_L1, "nvme_smart_health_information_log"_L1,
                                  "scsi_error_counter_log"_L1, "scsi_grown_defect_list"_L1})
        hasData = hasData || root.Contains(key);
    d.SmartAvailable = saysAvailable || hasData;
    if (d.Parsed && !d.SmartAvailable)
        d.Errors << QStringLiteral("%1: S.M.A.R.T. not available").arg(dev);
    else if (d.Parsed && support.Contains(QLatin1String("enabled")) && !Val(support, "enabled").ToBool())
        d.Errors << QStringLiteral("%1: S.M.A.R.T. is disabled on the disk").arg(dev);
    const TJsonValue passed = Val(Obj(root, "smart_status"), "passed");
    // Left untouched when smartctl gave no boolean verdict.
    if (passed.IsBool())
        d.SmartPassed = passed.ToBool();
    // Set before the protocol readers run, since each of them fills temperature and hours only
    // when these left them empty.
    d.TemperatureC = SmallInt(Val(Obj(root, "temperature"), "current"));
    d.PowerOnHours = Count(Val(Obj(root, "power_on_time"), "hours"));

    const QString protocol = d.Protocol.toUpper();
    // Upper-casing makes "nvme" and "NVMe" take the same branch.
    if (protocol == QLatin1String("NVME")) {
        const QString version = Text(Val(Obj(root, "nvme_version"), "string"));
        d.Interface = version.isEmpty() ? QStringLiteral("NVMe") : QStringLiteral("NVMe ") + version;
        ReadNvme(root, d);
    } else if (protocol == QLatin1String("SCSI")) {
        const QString transport = Text(Val(Obj(root, "scsi_transport_protocol"), "name"));
        // Any transport name containing "SAS" is shortened to "SAS"; other names are shown as
        // smartctl wrote them.
        d.Interface = transport.contains(QLatin1String("SAS")) ? QStringLiteral("SAS")
                      : transport.isEmpty()                     ? QStringLiteral("SCSI")
                                                                : transport;
        ReadScsi(root, d);
    } else {
        // Neither smartctl nor the scan named a protocol: the device was never read, and
        // its interface is not known (a virtual disk is no ATA disk).
        if (!protocol.isEmpty())
            d.Interface = AtaInterface(root);
        // The ATA reader runs even when no protocol is known. Missing keys just leave the table
        // empty.
        ReadAtaAttributes(root, d);
    }
    const QString type = input.Device.Type;
    const QString info = Text(Val(device, "info_name"));
    // USB wins over RAID. The earlier interface is wrapped, for example "USB (SATA 3.3, 6.0
    // Gb/s)".
    if (type.startsWith(QLatin1String("usb")) || info.contains(QLatin1String("[USB")))
        d.Interface = QStringLiteral("USB (%1)").arg(d.Interface);
    else if (IsRaidType(type))
        d.Interface += QStringLiteral(", behind a RAID controller (%1)").arg(type);
    // Readings of 0 or less, or above 150 °C, are treated as absent rather than shown.
    if (d.TemperatureC && (*d.TemperatureC <= 0 || *d.TemperatureC > 150))
        d.TemperatureC.reset();

    // Bits that the failure sentence already explains, such as open-failed after "Permission
    // denied", are not listed again.
    for (const QString &line : ExitStatusTexts(d.ExitStatus & ~failure.ExplainedBits))
        d.Errors << dev + QStringLiteral(": ") + line;
    return d;
}

} // namespace kvl::agent
