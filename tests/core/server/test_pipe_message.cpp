// The message record of the pipes: the bytes it goes out as, the checks of a received
// head, and a message gathered from a stream in pieces.
#include "core/server/pipe_message.h"
#include "core/server/pipe_query.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Builds a 12-byte head with no data after it: size, command and data length, each a 32-bit
// little-endian integer at offsets 0, 4 and 8.
QByteArray Head(qint32 size, qint32 command, qint32 dataLength)
{
    QByteArray head(12, '\0');
    qToLittleEndian(size, head.data());
    qToLittleEndian(command, head.data() + 4);
    qToLittleEndian(dataLength, head.data() + 8);
    return head;
}

} // namespace

TEST(PipeMessage, TextMessageIsItsFirstSizeBytesWithZerosAfterTheText)
{
    // Seven text bytes give a size of 12 head + 7 + 3 trailing zero bytes = 22 (0x16); the data
    // length field counts only the text.
    const QByteArray bytes = EncodePipeMessage(MakeTextMessage(1, "**PDCNT"));
    EXPECT_EQ(bytes.toHex(), QByteArray("16000000" "01000000" "07000000" "2a2a5044434e54" "000000"));
}

// The request leaves 40 bytes of data behind, and each reply must shrink the message to its own
// data. The text reply has length 11 (10 bytes plus a zero) and size 12 + 11 + 3 = 26 (0x1a); the
// error reply has length 9 and size 24.
TEST(PipeMessage, ReplyBuildersLayTheDataOutAndClearWhatTheRequestLeft)
{
    TPipeMessage reply = MakeTextMessage(1, QByteArray(40, 'x'));
    PipeReplyText(reply, "12");
    EXPECT_EQ(EncodePipeMessage(reply).toHex(),
              QByteArray("1a000000" "01000000" "0b000000" "2a2a534f4b2a2a2a3132" "00" "000000"));
    PipeReplyError(reply);
    EXPECT_EQ(EncodePipeMessage(reply).toHex(),
              QByteArray("18000000" "01000000" "09000000" "2a2a534552522a2a" "00" "000000"));
    // A chunk reply sets the command field to the given value, 2 here, and with empty text still
    // sends 9 zero data bytes.
    PipeReplyChunk(reply, "", 2);
    EXPECT_EQ(EncodePipeMessage(reply).toHex(),
              QByteArray("18000000" "02000000" "09000000" "000000000000000000" "000000"));
    // Index 40 lies past the new data, so a zero there shows the request's bytes were overwritten,
    // not just hidden by a shorter length.
    EXPECT_EQ(reply.Data[40], '\0');
}

struct THeadCase {
    const char *Name;
    qint32 Size;
    qint32 DataLength;
    bool Valid;
};

class PipeHead : public ::testing::TestWithParam<THeadCase> {};

TEST_P(PipeHead, SizeAndLengthMustFitTheRecord)
{
    const THeadCase &c = GetParam();
    const Result<int> checked = CheckPipeHead(Head(c.Size, 1, c.DataLength).constData());
    EXPECT_EQ(checked.IsOk(), c.Valid) << c.Name;
    if (c.Valid) {
        EXPECT_EQ(checked.Value(), c.Size);
    }
}

// The bounds follow the same sum as encoding: the longest data of 32765 bytes gives 12 + 32765 + 3
// = 32780, and one byte more is refused. A size of 20 cannot carry 6 data bytes, since these need
// 21, while a size of 40 with length 6 is accepted.
INSTANTIATE_TEST_SUITE_P(Cases, PipeHead,
                         ::testing::Values(THeadCase{"empty text", 15, 0, true},
                                           THeadCase{"longest", 32780, 32765, true},
                                           THeadCase{"over the record", 32781, 32765, false},
                                           THeadCase{"far over", 99999, 9, false},
                                           THeadCase{"below the head and tail", 14, 0, false},
                                           THeadCase{"negative size", -1, 0, false},
                                           THeadCase{"negative length", 20, -1, false},
                                           THeadCase{"length beyond what is sent", 20, 6, false},
                                           THeadCase{"length below what is sent", 40, 6, true}));

// The head is split across the first two pieces, and the bytes after the message's end are left
// unread.
TEST(PipeMessageReader, GathersAMessageFedInPiecesAndStopsAtItsEnd)
{
    const QByteArray bytes = EncodePipeMessage(MakeTextMessage(1, "**PDID17"));
    TPipeMessageReader reader;
    EXPECT_EQ(reader.Feed(bytes.left(5)), TPipeMessageReader::TState::NeedMore);
    EXPECT_EQ(reader.Feed(bytes.mid(5, 10)), TPipeMessageReader::TState::NeedMore);
    EXPECT_EQ(reader.Feed(bytes.mid(15) + "trailing"), TPipeMessageReader::TState::Complete);
    EXPECT_EQ(reader.Message().Size, bytes.size());
    EXPECT_EQ(reader.Message().DataText(), QByteArray("**PDID17"));
    EXPECT_EQ(reader.Wanted(), 0);
}

TEST(PipeMessageReader, RefusesAHeadOutOfRangeAsSoonAsItIsThere)
{
    TPipeMessageReader reader;
    // A size of 99999 is refused from the 12-byte head alone, before any data arrives.
    EXPECT_EQ(reader.Feed(Head(99999, 1, 9)), TPipeMessageReader::TState::Invalid);
    EXPECT_FALSE(reader.Error().isEmpty());
}

TEST(PipeMessage, DecodeTakesTheBytesReadAsSize)
{
    // The three text bytes give a size of 12 + 3 + 3 = 18. One extra byte makes the buffer longer
    // than the size in its head, so decoding fails.
    QByteArray bytes = EncodePipeMessage(MakeTextMessage(1, "abc"));
    const Result<TPipeMessage> decoded = DecodePipeMessage(bytes);
    ASSERT_TRUE(decoded.IsOk());
    EXPECT_EQ(decoded.Value().Size, 18);
    EXPECT_EQ(ReplyText(decoded.Value()), QByteArray("abc"));
    EXPECT_FALSE(DecodePipeMessage(bytes + "x").IsOk());
}

// Single-byte code pages are passed through unchanged, while multi-byte ones such as UTF-8 and
// Shift_JIS fall back to windows-1252.
TEST(PipeText, CodePageHasOneBytePerCharacter)
{
    EXPECT_EQ(PipeTextCodePage("ISO-8859-2"), QByteArray("ISO-8859-2"));
    EXPECT_EQ(PipeTextCodePage("windows-1251"), QByteArray("windows-1251"));
    EXPECT_EQ(PipeTextCodePage("UTF-8"), QByteArray("windows-1252"));
    EXPECT_EQ(PipeTextCodePage("Shift_JIS"), QByteArray("windows-1252"));
}
