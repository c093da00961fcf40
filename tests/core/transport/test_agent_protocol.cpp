/*
 * Tests the agent line link over loopback against a scripted agent: how replies are framed into
 * lines up to the end-of-data marker, which errors end an exchange and which lines they leave
 * behind, refused and name-based connections, byte reads mixed with line reads, and the text
 * encoding helpers. Each case starts its own TScriptedAgent, connects a TAgentLink to its port,
 * sends one command and reads the reply. The agent records what arrived before the first line end,
 * so a case can also check the command the link sent.
 */
#include "core/transport/agent_protocol.h"

#include "scripted_agent.h"

#include <gtest/gtest.h>

using namespace kvl;
using kvl::test::TRefusingPort;
using kvl::test::TScriptedAgent;

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

// Report reads split an overlong line into pieces instead of failing the read. LongLineInPieces
// shows the size of a piece: 70000 characters come back as 32000, 32000 and 6000.
TAgentLinkOptions ReportOptions()
{
    TAgentLinkOptions options;
    options.Timeouts = {5000, 5000, 0};
    options.MaxLineLength = kReportLineLimit;
    options.LongLines = TLongLines::Split;
    return options;
}

struct TFramingCase {
    const char *Name;
    QByteArray Reply;
    QStringList Lines;
};

class FramingTest : public ::testing::TestWithParam<TFramingCase> {};

TEST_P(FramingTest, LinesUpToEndOfData)
{
    const TFramingCase &c = GetParam();
    // The line after the marker must not appear in the result, which shows that reading stops at
    // the marker.
    TScriptedAgent agent(c.Reply + ":EOD:\r\ntrailing\r\n");
    TAgentLink link(ReportOptions());
    ASSERT_TRUE(link.Connect(kLoopback, agent.Port()));
    ASSERT_TRUE(link.SendLine(QStringLiteral("CMXML")));
    const Result<QStringList> lines = link.ReadUntilEndOfData();
    ASSERT_TRUE(lines) << lines.Error().toStdString();
    EXPECT_EQ(lines.Value(), c.Lines);
    // The agent keeps only what came before the first '\n', so this checks that SendLine ends the
    // line with CR LF.
    EXPECT_EQ(agent.Command(), QByteArray("CMXML\r\n"));
}

// A line of exactly the piece size must stay one line and must not be followed by an empty piece.
const QString k32000(32000, QLatin1Char('x'));

// CR LF and a bare LF both end a line, while a lone CR stays inside it ("c\rd"). Blank and
// space-only lines are kept, the marker only ends the reply when it is the whole line, and a byte
// outside ASCII comes back as '?' under the default code page.
INSTANTIATE_TEST_SUITE_P(
    AgentLink, FramingTest,
    ::testing::Values(
        TFramingCase{"EndsAndBlanks", "a\r\nb\n\r\n   \r\nc\rd\r\n", {"a", "b", "", "   ", "c\rd"}},
        TFramingCase{"MarkerOnlyWhole", " :EOD:\r\n:EOD: \r\n", {" :EOD:", ":EOD: "}},
        TFramingCase{"LongLineInPieces", QByteArray(70000, 'L') + "\r\n",
                     {QString(32000, 'L'), QString(32000, 'L'), QString(6000, 'L')}},
        TFramingCase{"LineOfFullLength", k32000.toLatin1() + "\r\nnext\r\n", {k32000, "next"}},
        TFramingCase{"OutsideAsciiIsNotCarried", "caf\xE9\r\n", {"caf?"}}),
    [](const auto &info) { return std::string(info.param.Name); });

struct TErrorCase {
    const char *Name;
    QByteArray Reply;
    TScriptedAgent::TAfterReply After;
    TAgentLinkOptions Options;
    QString Error;
    QStringList Partial;
};

// Takes a lambda without captures as a function pointer, so each case can change a copy of
// ReportOptions inline within the Values list.
TAgentLinkOptions With(void (*change)(TAgentLinkOptions &))
{
    TAgentLinkOptions options = ReportOptions();
    change(options);
    return options;
}

class LinkErrorTest : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(LinkErrorTest, FailsTheExchange)
{
    const TErrorCase &c = GetParam();
    TScriptedAgent agent(c.Reply, c.After);
    TAgentLink link(c.Options);
    ASSERT_TRUE(link.Connect(kLoopback, agent.Port()));
    ASSERT_TRUE(link.SendLine(QStringLiteral("CMSTATUS")));
    QStringList partial;
    // The partial list receives the whole lines read before the failure.
    const Result<QStringList> lines = link.ReadUntilEndOfData(&partial);
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.Error(), c.Error);
    EXPECT_EQ(partial, c.Partial);
}

using TAfter = TScriptedAgent::TAfterReply;

// Hold keeps the agent's connection open, so the time-outs fire instead of a close. In
// ClosedBeforeEndOfData the unfinished "thr" is not a line and is left out of the partial list. A
// deadline of 200 ms beats the line time-out. Default options have no splitting, so one byte past
// kCommandLineLimit fails the read. A reply of 200 bytes against a cap of 150 fails before any
// line is kept.
INSTANTIATE_TEST_SUITE_P(
    AgentLink, LinkErrorTest,
    ::testing::Values(
        TErrorCase{"ClosedBeforeEndOfData", "one\r\ntwo\r\nthr", TAfter::Close, ReportOptions(),
                   kConnectionClosedText, {"one", "two"}},
        TErrorCase{"SilentPeer", "one\r\n", TAfter::Hold,
                   With([](TAgentLinkOptions &o) { o.Timeouts.LineMs = 200; }), kReadTimedOutText, {"one"}},
        TErrorCase{"FirstCharacterLate", "", TAfter::Hold,
                   With([](TAgentLinkOptions &o) { o.Timeouts = kTextReplyTimeouts; o.Timeouts.FirstCharMs = 200; }),
                   kReadTimedOutText, {}},
        TErrorCase{"DeadlineBeforeLineTimeOut", "one\r\n", TAfter::Hold,
                   With([](TAgentLinkOptions &o) { o.DeadlineMs = 200; }), kDeadlinePassedText, {"one"}},
        TErrorCase{"LineOverTheLimit", "ok\r\n" + QByteArray(kCommandLineLimit + 1, 'x') + "\r\n:EOD:\r\n",
                   TAfter::Close, TAgentLinkOptions{}, kLineTooLongText, {"ok"}},
        TErrorCase{"ReplyOverTheCap", QByteArray(200, 'y') + "\r\n:EOD:\r\n",
                   TAfter::Close, With([](TAgentLinkOptions &o) { o.MaxReadBytes = 150; }), kReplyTooLargeText,
                   {}}),
    [](const auto &info) { return std::string(info.param.Name); });

// The port is bound but not listening, so the connect is refused, and after that failure the link
// reports that it is not connected.
TEST(AgentLink, RefusedConnection)
{
    TRefusingPort port;
    TAgentLink link(ReportOptions());
    const Status connected = link.Connect(kLoopback, port.Port());
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.Error(), kConnectionRefusedText);
    EXPECT_EQ(link.ReadLine().Error(), kNotConnectedText);
}

// Byte reads and line reads take consecutive parts of one reply. Once the agent has closed, even a
// single byte read fails. Only "A\r\n" is recorded because the agent stops reading at its first
// line end.
TEST(AgentLink, BytesThenLine)
{
    TScriptedAgent agent(QByteArray("\x00\x00\x00\x03", 4) + "abc:EOD:\r\n");
    TAgentLink link(ReportOptions());
    ASSERT_TRUE(link.Connect(kLoopback, agent.Port()));
    ASSERT_TRUE(link.SendLines({QStringLiteral("A"), QStringLiteral(":ES:"), QStringLiteral("B")}));
    EXPECT_EQ(link.ReadBytes(4).Value(), QByteArray("\x00\x00\x00\x03", 4));
    EXPECT_EQ(link.ReadBytes(3).Value(), QByteArray("abc"));
    EXPECT_EQ(link.ReadLine().Value(), QStringLiteral(":EOD:"));
    EXPECT_EQ(link.ReadBytes(1).Error(), kConnectionClosedText);
    EXPECT_EQ(agent.Command(), QByteArray("A\r\n"));
}

// A name is looked up and each of its addresses tried: "localhost" may name ::1 first,
// where the agent does not listen.
TEST(AgentLink, HostByName)
{
    TScriptedAgent agent("hello\r\n");
    TAgentLink link(ReportOptions());
    ASSERT_TRUE(link.Connect(QStringLiteral("localhost"), agent.Port()));
    ASSERT_TRUE(link.SendLine(QStringLiteral("CMXML")));
    EXPECT_EQ(link.ReadLine().Value(), QStringLiteral("hello"));
    // An empty host name fails at the lookup step.
    EXPECT_EQ(link.Connect(QString(), agent.Port()).Error(), kHostNotFoundText);
}

// Without a code page, characters outside ASCII become '?'. With windows-1252 they map both ways,
// and a code page name that is not known decodes a non-ASCII byte as '?'.
TEST(AgentText, CodePages)
{
    EXPECT_EQ(EncodeAgentText(QStringLiteral("Gr\u00FC\u00DFe \u20AC")), QByteArray("Gr??e ?"));
    EXPECT_EQ(EncodeAgentText(QStringLiteral("Gr\u00FC\u00DFe \u20AC"), "windows-1252"), QByteArray("Gr\xFC\xDF" "e \x80"));
    EXPECT_EQ(DecodeAgentText("Gr\xFC\xDF" "e \x80", "windows-1252"), QStringLiteral("Gr\u00FC\u00DFe \u20AC"));
    EXPECT_EQ(DecodeAgentText("a\x80z", "no-such-page"), QStringLiteral("a?z"));
}

// CR LF, a lone CR and a lone LF each end one line. A final line end adds no empty line, so
// "\n\r\n\r" gives three empty lines and empty text gives none.
TEST(AgentText, SplitTextLines)
{
    const std::vector<std::pair<QString, QStringList>> cases{
        {QString(), {}},
        {QStringLiteral("one"), {"one"}},
        {QStringLiteral("a\r\nb\rc\nd\r\n"), {"a", "b", "c", "d"}},
        {QStringLiteral("\n\r\n\r"), {"", "", ""}},
        {QStringLiteral("a\n\nb"), {"a", "", "b"}},
    };
    for (const auto &[text, lines] : cases)
        EXPECT_EQ(SplitTextLines(text), lines) << text.toStdString();
}

} // namespace
