/*
 * Checks that LoadCustomization reads the Remote section of the customization file in the data
 * folder, and falls back to empty defaults when the file is missing. Section and key names match
 * regardless of case. The loaded values are also what Customization() returns afterwards.
 */
#include "foundation/customization.h"

#include "support/temp_data_folder.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

void WriteFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST(Customization, ReadsTheRemoteSection)
{
    struct Case {
        const char *text;
        bool enabled;
        const char *server;
        const char *provider;
        int update;
    };
    // In these cases Enable only counts when it is exactly 1, a Provider is given and Update is
    // above 0. One pair of braces, parentheses or brackets around Provider is stripped, so "[7]]"
    // keeps "7]". A non-numeric Update reads as 0.
    const Case cases[] = {
        {"[Remote]\r\nEnable=1\r\nServer=https://reports.example.test/api\r\nProvider={12,34}\r\nUpdate=15\r\n",
         true, "https://reports.example.test/api", "12,34", 15},
        {"[REMOTE]\nenable=1\nSERVER=https://s\nprovider=(7)\nupdate=1\n", true, "https://s", "7", 1},
        {"[Remote]\nEnable=1\nServer=https://s\nUpdate=15\n", false, "https://s", "", 15},
        {"[Remote]\nEnable=1\nServer=https://s\nProvider=7\nUpdate=0\n", false, "https://s", "7", 0},
        {"[Remote]\nEnable=2\nServer=https://s\nProvider=7\nUpdate=5\n", false, "https://s", "7", 5},
        {"[Remote]\nEnable=yes\nServer=https://s\nProvider=[7]]\nUpdate=x\n", false, "https://s", "7]", 0},
        {"[Other]\nEnable=1\n", false, "", "", 0},
    };
    for (const Case &c : cases) {
        test::TTempDataFolder data;
        // The file name is in mixed case, so the default load must find it without regard to case.
        WriteFile(data.File(QStringLiteral("kvlserver.CUS")), c.text);
        const TCustomization &values = LoadCustomization();
        EXPECT_EQ(values.RemoteEnabled, c.enabled) << c.text;
        EXPECT_EQ(values.RemoteServer, QString::fromUtf8(c.server)) << c.text;
        EXPECT_EQ(values.RemoteProvider, QString::fromUtf8(c.provider)) << c.text;
        EXPECT_EQ(values.RemoteUpdate, c.update) << c.text;
        EXPECT_EQ(Customization().RemoteEnabled, c.enabled);
    }
}

TEST(Customization, MissingFileKeepsTheDefaults)
{
    test::TTempDataFolder data;
    WriteFile(data.File(QStringLiteral("KVLServer.cus")), "[Remote]\nEnable=1\nServer=s\nProvider=p\nUpdate=1\n");
    // A path spelled in a different case still finds the file.
    EXPECT_TRUE(LoadCustomization(data.File(QStringLiteral("kvlserver.cus"))).RemoteEnabled);

    const TCustomization &values = LoadCustomization(data.File(QStringLiteral("other.cus")));
    EXPECT_FALSE(values.RemoteEnabled);
    EXPECT_TRUE(values.RemoteServer.isEmpty());
    EXPECT_TRUE(values.RemoteProvider.isEmpty());
    EXPECT_EQ(values.RemoteUpdate, 0);
}
