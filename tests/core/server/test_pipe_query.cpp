// The query handler on its own: texts in the pipe's code page, one byte per character, so
// that a full chunk fits its record whatever the agents' code page.
#include "core/model/containers.h"
#include "core/server/pipe_query.h"

#include <gtest/gtest.h>

using namespace kvl;

namespace {

// One case: the agents' code page set on the handler, the single event log line stored for the
// host, and the bytes the reply must carry after its head.
struct TChunkCase {
    const char *AgentCodePage;
    QString Line;
    QByteArray Expected;
};

class PipeChunkText : public ::testing::TestWithParam<TChunkCase> {};

} // namespace

// Builds a model holding one host whose event log is the case's line, asks for chunk 0 of its PRL
// text by the host's identity, and checks that the reply echoes command 1 and holds the text in
// the pipe's code page.
TEST_P(PipeChunkText, EachCharacterIsOneByteOfThePipesCodePage)
{
    TDataModel model;
    auto host = std::make_unique<THostData>();
    host->HostKey = QStringLiteral("H_1");
    host->EventLog = QStringList{GetParam().Line};
    const quint32 id = model.HostList.IdentityOf(model.HostList.Append(std::move(host)));
    TPipeQueryHandler handler(model);
    handler.SetAgentCodePage(GetParam().AgentCodePage);

    // The query is "**PHL", the identity as eight zero-padded hex digits, the chunk index "0000"
    // and the text name; for identity 26 it reads "**PHL0000001a0000PRL".
    const QByteArray query = QStringLiteral("**PHL%1").arg(id, 8, 16, QLatin1Char('0')).toLatin1() + "0000PRL";
    TPipeMessage reply;
    EXPECT_EQ(handler.ProcessQuery(QStringLiteral("/p"), MakeTextMessage(1, query), reply), TPipeQueryResult::Answered);
    EXPECT_EQ(reply.Command, 1);
    // The data length counts nine bytes beyond the text, so an empty text would still give 9.
    EXPECT_EQ(reply.DataLength, GetParam().Expected.size() + 9);
    EXPECT_EQ(ReplyText(reply), GetParam().Expected);
}

// Characters the page lacks come out as '?'; the emoji is two UTF-16 units and becomes two '?',
// one per unit, which keeps one byte for each character.
INSTANTIATE_TEST_SUITE_P(
    Cases, PipeChunkText,
    ::testing::Values(TChunkCase{"ISO-8859-2", QStringLiteral("\u0142\u00f3d\u017a"), QByteArray("\xb3\xf3\x64\xbc")},
                      TChunkCase{"windows-1252", QStringLiteral("caf\u00e9 \u20ac \u4e00"), QByteArray("caf\xe9 \x80 ?")},
                      // A multi-byte page would not fit a full chunk into its record.
                      TChunkCase{"UTF-8", QStringLiteral("\u00e9\U0001F600"), QByteArray("\xe9??")}));

// With the agents' page set to UTF-8, 70000 euro signs would need three bytes each; chunk 1 of PRP
// must still be ChunkChars bytes of 0x80, the sign's single byte in the pipe's page, provided two
// chunks fit within the 70000 characters.
TEST(PipeQuery, FullChunkFitsItsRecord)
{
    TDataModel model;
    auto host = std::make_unique<THostData>();
    host->Projects = QStringList{QString(70000, QChar(0x20AC))};
    const quint32 id = model.HostList.IdentityOf(model.HostList.Append(std::move(host)));
    TPipeQueryHandler handler(model);
    handler.SetAgentCodePage("UTF-8");
    const QByteArray query = QStringLiteral("**PHL%1").arg(id, 8, 16, QLatin1Char('0')).toLatin1() + "0001PRP";
    TPipeMessage reply;
    handler.ProcessQuery(QStringLiteral("/p"), MakeTextMessage(1, query), reply);
    EXPECT_EQ(reply.DataLength, TPipeQueryHandler::ChunkChars + 9);
    EXPECT_EQ(ReplyText(reply), QByteArray(TPipeQueryHandler::ChunkChars, '\x80'));
}
