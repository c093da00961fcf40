// The selection window's candidates without widgets: loading, sorting, checking by mask,
// export, the known-client scan and the duplicate test, and the status probes against the
// agent simulator with never more than five at once.
#include "console/hosts_filter_lines.h"

#include "core/jobs/pinger.h"
#include "core/model/host_keys.h"
#include "foundation/lang_text.h"
#include "support/agent_sim_process.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kvl;
using kvl::test::TTempDataFolder;

namespace {

// Every ping reports the host down.
class TNoPinger : public IPinger {
public:
    Result<bool> Ping(const QString &, int) const override { return Result<bool>::Ok(false); }
};

// Collects one field from every line, in display order.
QStringList Column(const THostsFilterLines &lines, int field)
{
    QStringList values;
    for (int i = 0; i < lines.Count(); ++i)
        values.append(lines.Field(i, field));
    return values;
}

// Reads a whole file as UTF-8. A file that cannot be opened gives an empty string.
QString ReadAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(HostsFilterLines, LoadGivesSixFieldsCheckedAndSortedBelowTheLimit)
{
    THostsFilterLines lines;
    // Each input becomes six comma fields: host, port, description, an empty field, the checked
    // flag "1", and "*NI*". A quoted description keeps its quotes.
    lines.Load({QStringLiteral("pc2"), QStringLiteral("PC1,5000,\"a, b\""), QStringLiteral("10.0.0.1,,office")});
    EXPECT_EQ(lines.Lines(),
              (QStringList{"10.0.0.1,,office,,1,*NI*", "PC1,5000,\"a, b\",,1,*NI*", "pc2,,,,1,*NI*"}));
    EXPECT_EQ(lines.SelectedCount(), 3);

    // Every click negates the direction, also on another column.
    lines.HeaderClicked(0);
    EXPECT_EQ(Column(lines, FieldHost), (QStringList{"pc2", "PC1", "10.0.0.1"}));
    lines.HeaderClicked(2);
    EXPECT_EQ(lines.SortDirection(), 1);

    QStringList many;
    // kFilterSortLimit lines in descending order: the first line stays first, so a load of this
    // size is not sorted.
    for (int i = kFilterSortLimit; i > 0; --i)
        many.append(QStringLiteral("h%1").arg(i));
    lines.Load(many);
    EXPECT_EQ(lines.Field(0, FieldHost), QStringLiteral("h5000"));
}

TEST(HostsFilterLines, MasksToggleAndSelectAll)
{
    const struct {
        const char *Text, *Mask;
        bool Match;
    } cases[] = {{"PC-01", "pc-*", true},   {"PC-01", "pc-0?", true},    {"PC-01", "pc-[0-9]1", true},
                 {"PC-01", "pc-[!0]1", false}, {"PC-01", "pc", false},  {"10.0.0.12", "10.0.0.1[0-2]", true},
                 {"abc", "*", true},         {"", "*", true},           {"a[b", "a[b", true}};
    for (const auto &c : cases)
        EXPECT_EQ(MatchesHostMask(QLatin1String(c.Text), QLatin1String(c.Mask)), c.Match) << c.Text << " " << c.Mask;

    THostsFilterLines lines;
    lines.Load({QStringLiteral("PC-1"), QStringLiteral("PC-2"), QStringLiteral("SRV-1")});
    // With false, the lines that match the mask are unchecked; SRV-1 stays checked.
    lines.SelectMask(QStringLiteral("pc-*"), false);
    EXPECT_EQ(Column(lines, FieldChecked), (QStringList{"0", "0", "1"}));
    // Toggle flips one line, so PC-2 is checked again.
    lines.Toggle(1);
    EXPECT_EQ(lines.SelectedCount(), 2);
    lines.SelectAll(false);
    EXPECT_EQ(lines.SelectedCount(), 0);
    lines.SelectAll(true);
    EXPECT_EQ(lines.SelectedCount(), 3);
}

TEST(HostsFilterLines, ExportDropsTrailingEmptyFields)
{
    TTempDataFolder folder;
    THostsFilterLines lines;
    lines.Load({QStringLiteral("a"), QStringLiteral("b,,desc"), QStringLiteral("c,5000"), QStringLiteral("d,1,\"x,y\"")});
    // Toggling unchecks "a", which the checked-only export (true) leaves out.
    lines.Toggle(0);
    ASSERT_TRUE(lines.ExportHostList(folder.File(QStringLiteral("hosts-all.csv")), false));
    // Each line is written as host, port, description, with trailing empty fields dropped, inner
    // empty ones kept, quotes kept, and CRLF endings.
    EXPECT_EQ(ReadAll(folder.File(QStringLiteral("hosts-all.csv"))),
              QStringLiteral("a\r\nb,,desc\r\nc,5000\r\nd,1,\"x,y\"\r\n"));
    ASSERT_TRUE(lines.ExportHostList(folder.File(QStringLiteral("hosts.csv")), true));
    EXPECT_EQ(ReadAll(folder.File(QStringLiteral("hosts.csv"))), QStringLiteral("b,,desc\r\nc,5000\r\nd,1,\"x,y\"\r\n"));
}

TEST(HostsFilterLines, ResponseValues)
{
    const QString reply = QStringLiteral("Korvanel\r\n6.0\r\nSERVICE\r\nPC= WS-ALPHA \r\nIP=10.0.0.5\r\npc=lower");
    // Finds a "KEY=" line by exact key and trims the value. "Pc" matches neither "PC" nor "pc", so
    // it gives an empty string.
    EXPECT_EQ(GetResponseValue(reply, QStringLiteral("PC")), QStringLiteral("WS-ALPHA"));
    EXPECT_EQ(GetResponseValue(reply, QStringLiteral("IP")), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(GetResponseValue(reply, QStringLiteral("Pc")), QString());
}

TEST(HostsFilterLines, KnownClientsFromStoredReportsAndTheDuplicateTest)
{
    TTempDataFolder folder;
    const QString root = GetHostDataRoot();
    QDir().mkpath(root + QStringLiteral("/WS-ALPHA_61230"));
    QDir().mkpath(root + QStringLiteral("/EMPTY_61230"));
    QDir().mkpath(root + QStringLiteral("/BROKEN_61230"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KVL_FIXTURES_DIR "/reports/three_disks.xml"),
                            root + QStringLiteral("/WS-ALPHA_61230/data_2026_01_02.xml")));
    QFile broken(root + QStringLiteral("/BROKEN_61230/data_2026_01_02.xml"));
    broken.open(QIODevice::WriteOnly);
    broken.write("<?xml version=\"1.0\"?>\n<T>\n<General_Information>");
    broken.close();

    std::atomic<bool> stop{false};
    // With stop left false, the scan runs to the end. Only the stored report gives an entry,
    // "name=address", and the list ends with "--DONE--".
    const QStringList known = ScanKnownClients(root, stop);
    EXPECT_EQ(known, (QStringList{"WS-ALPHA=127.0.0.21", "--DONE--"}));

    THostsFilterLines lines;
    lines.Load({QStringLiteral("ws-alpha"), QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.8"),
                QStringLiteral("other")});
    // 10.0.0.9 was answered by the known computer; 10.0.0.8 never answered.
    lines.ApplyProbe(1001, 0, QStringLiteral("6.0"), false, QStringLiteral("PC=ws-alpha\r\nIP=10.0.0.9"));
    const QStringList log = lines.DropKnownClients(known);
    EXPECT_EQ(log, (QStringList{"10.0.0.9 = WS-ALPHA", "WS-ALPHA = "}));
    EXPECT_EQ(lines.SelectedCount(), 2);
    EXPECT_EQ(lines.Field(0, FieldChecked), QStringLiteral("1")); // 10.0.0.8
}

TEST(HostsFilterLines, ProbesAgainstTheSimulatorAtMostFiveAtOnce)
{
    test::TAgentSimProcess sim;
    // Seven agents; agent 6 is down from the start and is set down again below.
    ASSERT_TRUE(sim.Start(7, {QStringLiteral("--fault"), QStringLiteral("6=down")}));
    // A slow reply keeps every probe running long enough to see the limit.
    sim.Control({{"cmd", "set"}, {"agent", "*"}, {"fault", "slow"}, {"slow_delay", 0.05}});
    sim.Control({{"cmd", "set"}, {"agent", 6}, {"fault", "down"}});
    sim.Control({{"cmd", "set"}, {"agent", 1}, {"host_name", "NAMED-PC"}});
    QStringList raw;
    for (int i = 0; i < 7; ++i)
        raw.append(QStringLiteral("127.0.0.1,%1").arg(sim.Ports[i]));
    // An eighth line reaches agent 0 again, under the name localhost.
    raw.append(QStringLiteral("localhost,%1").arg(sim.Ports[0]));
    THostsFilterLines lines;
    lines.Load(raw);
    TNoPinger pinger;
    THostProcessSettings settings;
    settings.Pinger = &pinger;
    THostsFilterProbes probes(lines, settings);
    QSignalSpy done(&probes, &THostsFilterProbes::AllProbed);
    probes.ThreadSchedule();
    // Right after scheduling, exactly kMaxProbes probes run. MostAtOnce shows the count never went
    // above that.
    EXPECT_EQ(probes.RunningProbes(), kMaxProbes);
    ASSERT_TRUE(done.wait(60000));
    EXPECT_EQ(probes.MostAtOnce(), kMaxProbes);
    int answered = 0;
    for (int i = 0; i < lines.Count(); ++i) {
        const QString status = lines.Field(i, FieldStatus);
        const QString port = lines.Field(i, FieldPort);
        // Agent 6's line gets the status with id 200124. Every other line starts with the text
        // with id 200122.
        if (port == QString::number(sim.Ports[6])) {
            EXPECT_EQ(status, LangText(200124));
            continue;
        }
        ++answered;
        EXPECT_TRUE(status.startsWith(LangText(200122))) << status.toStdString();
        if (lines.Field(i, FieldHost) == QStringLiteral("localhost")) {
            EXPECT_EQ(lines.Field(i, FieldOther), QStringLiteral("127.0.0.1"));
        } else if (port == QString::number(sim.Ports[1])) {
            EXPECT_EQ(lines.Field(i, FieldOther), QStringLiteral("NAMED-PC"));
        }
    }
    EXPECT_EQ(answered, 7);
}
