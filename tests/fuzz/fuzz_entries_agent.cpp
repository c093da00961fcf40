// The Linux agent's road from smartctl's output to the report the server loads: whatever
// the JSON holds, the report must be well-formed, complete and loadable.
#include "fuzz_entries.h"
#include "fuzz_support.h"

#include "agent/json_view.h"
#include "agent/report_input.h"
#include "core/model/containers.h"
#include "core/model/host_keys.h"
#include "core/model/report_loader.h"
#include "core/server/settings.h"
#include "foundation/clock.h"

#include <QXmlStreamReader>

namespace kvl::fuzz {

int FuzzSmartctlReport(const uint8_t *data, size_t size)
{
    const TFuzzFolder &folder = Folder();
    const QByteArray json = Input(data, size);
    agent::TReportInput in;
    in.System.HostName = QStringLiteral("fuzz-host");
    QStringList scanErrors;
    for (const agent::TScannedDevice &device : agent::ParseScanOutput({{}, json, 0, false, {}}, &scanErrors))
        in.Disks.push_back({device, {device.SmartctlArgs(), json, 0, false, {}}});
    in.Errors = scanErrors;
    // The same bytes as the output of one disk, read awake and then as the last values
    // kept for a disk that is asleep or unreadable.
    const agent::TScannedDevice disk{QStringLiteral("/dev/sda"), QStringLiteral("sat"), QStringLiteral("ATA")};
    in.Disks.push_back({disk, {disk.SmartctlArgs(), json, 0, false, {}}});
    in.System.Mounts.push_back({QStringLiteral("/"), QStringLiteral("/dev/sda1"), QStringLiteral("ext4"), 1 << 30, 1 << 29,
                                {QStringLiteral("/dev/sda")}});
    agent::TAgentState state;
    const QDateTime now(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
    (void)agent::BuildReport(in, state, now);
    // As the collector keeps them: without blanks, and still a document that reads.
    state.CompactReadings();
    for (const agent::TDiskMemory &memory : state.Disks()) {
        agent::TJsonDocument kept;
        Require(memory.LastJson.isEmpty() || kept.Parse(memory.LastJson), "a kept reading still parses when compacted");
    }
    in.Disks.back().Run = {disk.SmartctlArgs(), QByteArrayLiteral("{\"smartctl\": {\"exit_status\": 2}}"), 2, false, {}};
    const QByteArray report = agent::BuildReport(in, state, now.addSecs(300));

    QXmlStreamReader reader(report);
    while (!reader.atEnd())
        reader.readNext();
    Require(!reader.hasError(), "the report is well-formed XML");

    const QString hostFolder = MakeHostFolderName(QStringLiteral("127.0.0.1"), QStringLiteral("61230")).Value();
    const QString file = GetHostDataRoot() + QLatin1Char('/') + hostFolder + QStringLiteral("/data_2026_12_16.xml");
    WriteBytes(file, report);
    {
        TDataModel model;
        TServerSettings settings;
        TNullEventSink events;
        TManualClock clock;
        TReportLoader loader(model, settings, events, clock);
        Require(bool(loader.LoadAndInitHostData(file, hostFolder.toUpper(), 0)), "the server loads the report");
    }
    folder.Empty();
    return 0;
}

} // namespace kvl::fuzz
