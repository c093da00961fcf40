// WMI result lines: how objects become lines, where a query goes, what an error leaves,
// and the look-ups over the local list and over one line of the remote program.
#include "foundation/platform/wmi.h"

#include "foundation/system_info.h"

#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Records the host, namespace and query of the last call and returns whatever Answer holds, so a
// test can check both where a query went and how its answer becomes lines.
class TFakeProvider : public IWMIProvider {
public:
    TWMIAnswer Query(const QString &host, const QString &wmiNamespace, const QString &query) override
    {
        Host = host;
        Namespace = wmiNamespace;
        Text = query;
        return Answer;
    }
    TWMIAnswer Answer;
    QString Host, Namespace, Text;
};

// Builds a disk object as a provider would return it: a path with doubled backslashes, a model
// padded with spaces and a numeric Index. The expected lines show the backslashes halved and the
// model trimmed.
TWMIObject Disk(const QString &index, const QString &model)
{
    return {QStringLiteral("\\\\\\\\PC1\\\\root\\\\cimv2:Win32_DiskDrive.DeviceID=\"\\\\\\\\.\\\\PHYSICALDRIVE%1\"").arg(index),
            {{QStringLiteral("Model"), QStringLiteral("  %1  ").arg(model)}, {QStringLiteral("Index"), index.toInt()}}};
}

// The namespace follows from the class named in the query. A query naming SystemRestore goes to
// root\default even when a Win32 class also appears.
TEST(WMI, NamespaceByQuery)
{
    EXPECT_EQ(WMINamespace(QStringLiteral("select * from Win32_DiskDrive")), QStringLiteral("root\\cimv2"));
    EXPECT_EQ(WMINamespace(QStringLiteral("SELECT * FROM SystemRestore")), QStringLiteral("root\\default"));
    // System restore wins over a Win32 class.
    EXPECT_EQ(WMINamespace(QStringLiteral("select * from SystemRestore where x in Win32_X")), QStringLiteral("root\\default"));
    EXPECT_EQ(WMINamespace(QStringLiteral("select * from MSStorageDriver_FailurePredictStatus")), QStringLiteral("root\\WMI"));
}

TEST(WMI, ObjectLines)
{
    TWMIObject object{QStringLiteral("\\\\\\\\PC\\\\root\\\\cimv2:Win32_Thing"),
                      {{QStringLiteral("Names"), QVariantList{QStringLiteral("a"), QStringLiteral(" b "), QStringLiteral("c")}},
                       {QStringLiteral("OEMLogoBitmap"), QByteArray("BM...")},
                       {QStringLiteral("Empty"), QString()},
                       {QStringLiteral("Ndis80211BssiList"),
                        QVariantList{QVariantMap{{QStringLiteral("Ndis80211SsId"), QByteArray("\x05Home\x00\x00", 7)},
                                                 {QStringLiteral("Ndis80211SupportedRate"), QVariantList{130, 0, 22}}}}}}};
    // Each property becomes an indented line. List items are trimmed and each is followed by a
    // backslash, the bitmap property is left out, and an empty value still gives a line. The
    // nested wireless list is expanded into SSID and SupportedRate lines, with the zero rate
    // dropped.
    EXPECT_EQ(WMIObjectLines(object, false),
              (QStringList{QStringLiteral("+ WMI Path: \\\\PC\\root\\cimv2:Win32_Thing"), QStringLiteral("  + Names = a\\b\\c\\"),
                           QStringLiteral("  + Empty = "), QStringLiteral("  + SSID = Home"),
                           QStringLiteral("  + SupportedRate = 130\\22\\")}));
    // With the second argument true, the same object gives four lines instead of five.
    EXPECT_EQ(WMIObjectLines(object, true).size(), 4);
}

TEST(WMI, QueryThroughTheProvider)
{
    // The result list is replaced, not appended to: its old line is gone after each query.
    QStringList list{QStringLiteral("old")};
    // This platform has no WMI: the answer is the one line saying so.
    WMIQuery(QString(), QStringLiteral("SELECT * FROM WIN32_COMPUTERSYSTEM"), list, false);
    EXPECT_EQ(list, QStringList{QStringLiteral("WMI is not available on this system")});

    TFakeProvider provider;
    provider.Answer = {{Disk(QStringLiteral("0"), QStringLiteral("First")), Disk(QStringLiteral("1"), QStringLiteral("Second"))},
                       QStringLiteral("RPC server unavailable")};
    SetWMIProvider(&provider);
    // An empty host sends the query to this computer's own name, and the namespace is chosen from
    // the query as in NamespaceByQuery.
    WMIQuery(QString(), QStringLiteral("select * from Win32_DiskDrive"), list, true);
    SetWMIProvider(nullptr);
    EXPECT_EQ(provider.Host, GetComputerNameText());
    EXPECT_EQ(provider.Namespace, QStringLiteral("root\\cimv2"));
    // Seven lines: a path, a Model and an Index line for each of the two disks, then the
    // provider's error text as the last line.
    ASSERT_EQ(list.size(), 7);
    EXPECT_EQ(list.at(0), QStringLiteral("+ WMI Path: \\\\PC1\\root\\cimv2:Win32_DiskDrive.DeviceID=\"\\\\.\\PHYSICALDRIVE0\""));
    EXPECT_EQ(list.at(1), QStringLiteral("  + Model = First"));
    EXPECT_EQ(list.last(), QStringLiteral("RPC server unavailable"));

    QString value = QStringLiteral("unchanged");
    // The class is matched after trimming and regardless of case, the property regardless of case,
    // and the first matching object gives the value.
    EXPECT_TRUE(WMIGetValue(list, QStringLiteral(" win32_diskdrive "), QStringLiteral("model"), value));
    EXPECT_EQ(value, QStringLiteral("First")); // the first object of the class
    // The key may also be any part of the path, here picking the second disk; Index comes back as
    // text.
    EXPECT_TRUE(WMIGetValue(list, QStringLiteral("PHYSICALDRIVE1"), QStringLiteral("Index"), value));
    EXPECT_EQ(value, QStringLiteral("1"));
    value = QStringLiteral("unchanged");
    // Neither an unknown class nor an unknown property changes value.
    EXPECT_FALSE(WMIGetValue(list, QStringLiteral("Win32_Process"), QStringLiteral("Model"), value));
    EXPECT_FALSE(WMIGetValue(list, QStringLiteral("Win32_DiskDrive"), QStringLiteral("Serial"), value));
    EXPECT_EQ(value, QStringLiteral("unchanged"));
}

TEST(WMI, ValueFromARemoteResultLine)
{
    // Fields are split at commas, but a field in double quotes keeps its commas, so the executable
    // path comes back whole, comma included.
    const QString line = QStringLiteral("+ WMI Path: \\\\PC\\root\\cimv2:Win32_Process.Handle=\"4\",  + Name = Korvanel.exe,"
                                        "\"  + ExecutablePath = C:\\Program Files\\Korvanel\\Korvanel.exe, x\"");
    QString value;
    EXPECT_TRUE(WMIGetValueFromText(line, QStringLiteral("ExecutablePath"), value));
    EXPECT_EQ(value, QStringLiteral("C:\\Program Files\\Korvanel\\Korvanel.exe, x"));
    // The property name matches regardless of case.
    EXPECT_TRUE(WMIGetValueFromText(line, QStringLiteral("name"), value));
    EXPECT_EQ(value, QStringLiteral("Korvanel.exe"));
    // An empty line yields no value.
    EXPECT_FALSE(WMIGetValueFromText(QString(), QStringLiteral("Name"), value));
}

} // namespace
