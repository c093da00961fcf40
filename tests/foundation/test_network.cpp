/*
 * Checks the network helpers against answers that need no outside name server: resolving names to
 * IPv4 from the hosts file and literals, loopback ping, IPv4 text checks, joining local addresses,
 * and the calls that report no support. A table of cases drives the resolve test, and each row
 * gives either the expected address or the exact error text. The message-sending tests run a shell
 * script written into a temporary folder in place of a real client. The script appends each call's
 * arguments and piped text to calls.txt beside it, so a test can read back what was sent and in
 * what order.
 */
#include "foundation/network.h"

#include "support/stand_in_program.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// One row of the resolve table: the name passed in, the address expected when it resolves, and the
// error text expected when it does not.
struct TResolveCase {
    const char *host;
    TIPv4Address address;
    const char *error; // empty when the name resolves
};

class HostToIPv4Cases : public ::testing::TestWithParam<TResolveCase> {};

} // namespace

// Only names answered without a name server: the hosts file, literals, names that are
// refused before any lookup.
TEST_P(HostToIPv4Cases, ResolvesOrNamesTheFailure)
{
    const TResolveCase &c = GetParam();
    const Result<TIPv4Address> result = HostToIPv4(QString::fromLatin1(c.host));
    // A non-empty error text selects the failure branch; in that case the row's address is not
    // looked at.
    if (*c.error) {
        ASSERT_FALSE(result.IsOk());
        EXPECT_EQ(result.Error(), QString::fromLatin1(c.error));
    } else {
        // Prints the resolver's error text, so a failing row shows why it did not resolve.
        ASSERT_TRUE(result.IsOk()) << result.Error().toStdString();
        EXPECT_EQ(result.Value(), c.address);
    }
}

// "::1" is a well-formed address but not IPv4, so it fails with the second error text rather than
// the name error given to the empty and malformed names.
INSTANTIATE_TEST_SUITE_P(
    Network, HostToIPv4Cases,
    ::testing::Values(TResolveCase{"localhost", {127, 0, 0, 1}, ""},
                      TResolveCase{"127.0.0.1", {127, 0, 0, 1}, ""},
                      TResolveCase{"10.20.30.40", {10, 20, 30, 40}, ""},
                      TResolveCase{"", {}, kErrorGettingHostName},
                      TResolveCase{"bad..name", {}, kErrorGettingHostName},
                      TResolveCase{"::1", {}, kErrorGettingIPFromHostName}));

TEST(Network, PingsLoopback)
{
    // Checked first, so a host that refuses the socket skips the test rather than failing it.
    const Status available = CheckPingAvailable();
    if (!available)
        GTEST_SKIP() << "the kernel gives this user no ICMP socket: " << available.Error().toStdString();
    QString error;
    // With the error pointer given, a successful ping leaves the text empty; the later call shows
    // the pointer may be left out.
    EXPECT_TRUE(PingHost(QStringLiteral("127.0.0.1"), 2000, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(PingHost(QStringLiteral("localhost"), 2000));
}

TEST(Network, PingOfAnUnresolvableNameGivesTheResolveError)
{
    if (!CheckPingAvailable())
        GTEST_SKIP() << "no ICMP socket for this user";
    QString error;
    // The ping reports the same error text that resolving the name alone gives in the table above.
    EXPECT_FALSE(PingHost(QStringLiteral("bad..name"), 500, &error));
    EXPECT_EQ(error, QString::fromLatin1(kErrorGettingHostName));
}

TEST(Network, IsIPv4Text)
{
    const struct {
        const char *text;
        bool expected;
    } cases[] = {
        {"192.168.1.10", true}, {"1.2..4", true},      {"999.1.1.1", true}, {"1.2.3", false},
        {"1.2.3.4.5", false},   {"1.2.3.a", false},    {"", false},         {" 1.2.3.4", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsIPv4Text(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(Network, LocalAddressesAreJoinedWithoutLoopbackOrIPv6)
{
    // Addresses are joined with commas in the order given.
    EXPECT_EQ(JoinLocalIPv4Addresses({QHostAddress(QStringLiteral("192.168.1.5")), QHostAddress(QStringLiteral("10.0.0.7"))}),
              QStringLiteral("192.168.1.5,10.0.0.7"));
    // Loopback and IPv6 addresses are dropped, so only the one private IPv4 address is left.
    EXPECT_EQ(JoinLocalIPv4Addresses({QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("fe80::1")),
                                      QHostAddress(QStringLiteral("172.16.0.2"))}),
              QStringLiteral("172.16.0.2"));
    EXPECT_EQ(JoinLocalIPv4Addresses({}), QString());

    // Reads the real interfaces, which may give nothing on a host without a network, so only the
    // form of each entry is checked.
    const QString local = GetLocalIPAddresses();
    if (!local.isEmpty()) {
        for (const QString &address : local.split(QLatin1Char(','))) {
            EXPECT_TRUE(IsIPv4Text(address)) << address.toStdString();
            EXPECT_FALSE(address.startsWith(QLatin1String("127."))) << address.toStdString();
        }
    }
}

TEST(Network, ComputerListsAndDialUpAreNotAvailable)
{
    EXPECT_EQ(DialDefaultConnection().Error(), QString::fromLatin1(kDialUpNotAvailable));
    // Seeded with an entry, so the test shows that a failed listing clears the list rather than
    // leaving old names in it.
    QStringList list{QStringLiteral("stale")};
    EXPECT_FALSE(ListNetworkComputers(QStringLiteral("WORKGROUP"), list));
    EXPECT_TRUE(list.isEmpty());
    EnumNetworkResources(QString(), list);
    EXPECT_TRUE(list.isEmpty());
}

// A stand-in message client: records its arguments and the text it reads, and fails
// with status 3 for the recipient "BAD".
class NetMessage : public ::testing::Test {
protected:
    // The script logs to calls.txt in its own folder, writing each argument followed by '|' and
    // then the piped text on the same line; it exits 3 only when the first argument is
    // --message=BAD.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_program = m_dir.filePath(QStringLiteral("msgclient"));
        ASSERT_TRUE(test::WriteStandInProgram(m_program, "#!/bin/sh\n"
                                                         "log=\"$(dirname \"$0\")/calls.txt\"\n"
                                                         "printf '%s|' \"$@\" >> \"$log\"\n"
                                                         "printf '%s\\n' \"$(cat)\" >> \"$log\"\n"
                                                         "[ \"$1\" = \"--message=BAD\" ] && exit 3\n"
                                                         "exit 0\n"));
    }
    QStringList Calls() const { return test::ReadFileLines(m_dir.filePath(QStringLiteral("calls.txt"))); }

    // Holds the script and its log, and a new one is made for each test, so every test starts with
    // an empty log.
    QTemporaryDir m_dir;
    QString m_program;
};

TEST_F(NetMessage, SendsEachRecipientWithArgumentsAndText)
{
    // Two recipients give two calls, each with --message for the recipient, --no-pass, and --user
    // for the sender.
    EXPECT_EQ(NetSendToList(QStringLiteral("SRV"), QStringLiteral("PC1,PC2"), QStringLiteral("disk alert"), m_program), 0);
    // An empty sender drops the --user argument. The recipient, with its leading dash and shell
    // characters, reaches the client as a single --message argument but cut to 40 characters:
    // "-x;rm -rf " is 10 plus 40 'A' makes 50 going in, and the logged form keeps 10 plus 30.
    EXPECT_EQ(NetMessageSend(QString(), QStringLiteral("-x;rm -rf ") + QString(40, QLatin1Char('A')), QStringLiteral("t"), m_program), 0);
    EXPECT_EQ(Calls(), (QStringList{QStringLiteral("--message=PC1|--no-pass|--user=SRV|disk alert"),
                                    QStringLiteral("--message=PC2|--no-pass|--user=SRV|disk alert"),
                                    QStringLiteral("--message=-x;rm -rf ") + QString(30, QLatin1Char('A'))
                                        + QStringLiteral("|--no-pass|t")}));
}

TEST_F(NetMessage, ListGivesTheLastFailureEvenWhenLaterSendsSucceed)
{
    // BAD fails with status 3 and PC3 then succeeds, yet the list call returns 3; the three log
    // lines show the sending went on after the failure.
    EXPECT_EQ(NetSendToList(QStringLiteral("SRV"), QStringLiteral("PC1,BAD,PC3"), QStringLiteral("x"), m_program), 3);
    EXPECT_EQ(Calls().size(), 3);
}

TEST_F(NetMessage, MissingClientIsNotAvailable)
{
    const QString missing = m_dir.filePath(QStringLiteral("no-such-client"));
    // A client path that does not exist gives kNetMessageNotAvailable from both the single send
    // and the list send.
    EXPECT_EQ(NetMessageSend(QStringLiteral("SRV"), QStringLiteral("PC1"), QStringLiteral("x"), missing), kNetMessageNotAvailable);
    EXPECT_EQ(NetSendToList(QStringLiteral("SRV"), QStringLiteral("PC1,PC2"), QStringLiteral("x"), missing), kNetMessageNotAvailable);
}
