/*
 * Tests picking a computer on the network. The platform's browser answers that browsing is not
 * available, a browser installed in its place is used instead, and avahi-browse output is parsed
 * into computer names. TAvahiComputerList runs a program and reports the computers found, or an
 * error, through its Finished signal. The lister tests run a small shell script named
 * avahi-browse, so each test sets what it prints and how it exits.
 */
#include "foundation/platform/computer_browse.h"

#include "support/stand_in_program.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Remembers the title and style it was asked with and always picks the same host.
class TPickingBrowser : public IComputerBrowser {
public:
    Result<QString> Browse(const QString &title, bool newStyle) override
    {
        seenTitle = title;
        seenNewStyle = newStyle;
        return Result<QString>::Ok(QStringLiteral("SRV-DB01"));
    }
    QString seenTitle;
    bool seenNewStyle = false;
};

} // namespace

TEST(ComputerBrowse, ThisPlatformAnswersNotAvailable)
{
    const Result<QString> picked = ComputerBrowser().Browse(QStringLiteral("Pick"), true);
    ASSERT_FALSE(picked);
    EXPECT_EQ(picked.Error(), QLatin1String(kComputerBrowseNotAvailable));

    // A failed browse leaves the name as it was.
    QString name = QStringLiteral("unchanged");
    EXPECT_FALSE(BrowseForComputer(QStringLiteral("Pick"), name, true));
    EXPECT_EQ(name, QStringLiteral("unchanged"));
}

TEST(ComputerBrowse, AnInstalledBrowserIsAsked)
{
    TPickingBrowser browser;
    SetComputerBrowser(&browser);
    QString name;
    EXPECT_TRUE(BrowseForComputer(QStringLiteral("Pick a host"), name, true));
    EXPECT_EQ(name, QStringLiteral("SRV-DB01"));
    EXPECT_EQ(browser.seenTitle, QStringLiteral("Pick a host"));
    EXPECT_TRUE(browser.seenNewStyle);
    // Clearing the installed browser brings back the platform's own, so browsing fails again.
    SetComputerBrowser(nullptr);
    EXPECT_FALSE(BrowseForComputer(QStringLiteral("Pick"), name));
}

// avahi-browse's parsable output as it lists a small office: a workstation announcing
// itself with its hardware address, resolved and not, file sharing under an escaped name,
// a printer (not a computer), the same computer over IPv6.
TEST(ComputerBrowse, AnnouncedComputersFromAvahiOutput)
{
    // Expected results: the workstation appears only under its resolved host name, and only once
    // despite IPv4 and IPv6. The shared folder and device-info names appear with their escapes
    // undone. The printer, the removal line and the broken line are left out.
    const QByteArray output =
        "+;eth0;IPv4;pc9\\032\\091aa\\058bb\\058cc\\058dd\\058ee\\058ff\\093;_workstation._tcp;local\n"
        "+;eth0;IPv6;pc9\\032\\091aa\\058bb\\058cc\\058dd\\058ee\\058ff\\093;_workstation._tcp;local\n"
        "+;eth0;IPv4;Office\\032NAS;_smb._tcp;local\n"
        "+;eth0;IPv4;Laser\\032Printer;_ipp._tcp;local\n"
        "+;eth0;IPv4;srv\\046db;_device-info._tcp;local\n"
        "=;eth0;IPv4;pc9\\032\\091aa\\058bb\\058cc\\058dd\\058ee\\058ff\\093;_workstation._tcp;local;PC9.local;192.168.1.9;9;\n"
        "=;eth0;IPv4;Laser\\032Printer;_ipp._tcp;local;laser.local;192.168.1.20;631;\n"
        "-;eth0;IPv4;gone;_smb._tcp;local\n"
        "broken line\n";
    EXPECT_EQ(ParseAvahiBrowseOutput(output),
              (QStringList{QStringLiteral("Office NAS"), QStringLiteral("PC9.local"), QStringLiteral("srv.db")}));
    // Empty output gives an empty list.
    EXPECT_TRUE(ParseAvahiBrowseOutput(QByteArray()).isEmpty());
}

namespace {

struct TListing {
    QStringList Computers;
    QString Error;
};

// Writes the script as a program named avahi-browse, starts the lister on it and waits up to a
// minute for Finished, whose first argument is the list and second the error. If no signal
// arrives, an empty listing is returned.
TListing RunListing(const QByteArray &script)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("avahi-browse"));
    EXPECT_TRUE(test::WriteStandInProgram(program, script));
    TAvahiComputerList lister;
    QSignalSpy finished(&lister, &TAvahiComputerList::Finished);
    lister.Start(program, 60000);
    EXPECT_TRUE(finished.wait(60000));
    if (finished.isEmpty())
        return {};
    return {finished.first().at(0).toStringList(), finished.first().at(1).toString()};
}

} // namespace

TEST(ComputerBrowse, ListingRunsAvahiBrowseOrTellsWhyItFoundNone)
{
    QTemporaryDir dir;
    const QString argsLog = dir.filePath(QStringLiteral("args"));
    // The script writes each argument it received on its own line into args, so the test can
    // compare them with AvahiBrowseArguments.
    const TListing found = RunListing(QByteArrayLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '") + argsLog.toUtf8()
                                      + "'\nprintf '+;eth0;IPv4;ws1;_workstation._tcp;local\\n'\n");
    EXPECT_TRUE(found.Error.isEmpty()) << found.Error.toStdString();
    EXPECT_EQ(found.Computers, QStringList{QStringLiteral("ws1")});
    EXPECT_EQ(test::ReadFileLines(argsLog), AvahiBrowseArguments());

    // Without its daemon the user is told which daemon to start, with the program's own words.
    const TListing failed = RunListing(
        "#!/bin/sh\necho 'Failed to create client object: Daemon not running' >&2\nexit 1\n");
    EXPECT_TRUE(failed.Computers.isEmpty());
    // A daemon-not-running message becomes text that tells the user to start avahi-daemon, built
    // around the program's own message.
    EXPECT_EQ(failed.Error, AvahiDaemonStoppedText(QStringLiteral("Failed to create client object: Daemon not running")));
    EXPECT_TRUE(failed.Error.contains(QStringLiteral("avahi-daemon is not running")));

    // Any other complaint is passed on as it stands.
    const TListing other = RunListing("#!/bin/sh\necho 'Out of memory' >&2\nexit 1\n");
    EXPECT_EQ(other.Error, QStringLiteral("Out of memory"));
}
