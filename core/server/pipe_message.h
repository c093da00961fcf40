#pragma once
// The message record of the service pipes, the same in both directions: a 12-byte head
// (Size, Command, DataLength; signed 32-bit little-endian) and 32,768 bytes of data. A
// message on the wire is its first Size bytes, Size being DataLength + 15; the bytes of
// Data beyond DataLength are zero, so no memory content of the process leaves it.
#include "foundation/result.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>

namespace kvl {

inline constexpr char kServicePipeName[] = "KorvanelFleetwiseServicePipe";
inline constexpr char kClientPipeName[] = "KorvanelFleetwiseClientPipe";

struct TPipeMessage {
    static constexpr int HeadSize = 12;
    static constexpr int DataSize = 32768;
    static constexpr int RecordSize = HeadSize + DataSize; // 32,780
    // The head, DataLength bytes and 3 more bytes fill at most the record.
    static constexpr int SizeOverhead = 15;
    static constexpr int MaxDataLength = RecordSize - SizeOverhead; // 32,765
    static constexpr int MinSize = SizeOverhead;

    // Commands of a request; replies carry their own (see the query handler).
    static constexpr qint32 CommandShutdown = 0;
    static constexpr qint32 CommandText = 1;

    qint32 Size = 0;     // bytes sent; on receipt the bytes read
    qint32 Command = 0;
    qint32 DataLength = 0;
    std::array<char, DataSize> Data{};

    // Data and DataLength: the bytes (cut to MaxDataLength) and zeros after them.
    void SetData(const QByteArray &bytes, int dataLength);
    // Zero-terminated text within the first maxChars bytes of Data.
    QByteArray DataText(int maxChars = DataSize) const;
};

// Size := DataLength + 15.
void UpdateMessageSize(TPipeMessage &message);

// The bytes sent for the message: its first DataLength + 15 bytes, the head
// little-endian. DataLength outside 0..MaxDataLength counts as 0.
QByteArray EncodePipeMessage(const TPipeMessage &message);

// What the head of a received message says: the number of bytes of the whole message, or
// why it cannot be taken (size or length out of range).
Result<int> CheckPipeHead(const char *head);

// A whole received message (its head checked); Size becomes the number of bytes.
Result<TPipeMessage> DecodePipeMessage(const QByteArray &bytes);

// A text message: the text, a zero byte; DataLength the text's length.
TPipeMessage MakeTextMessage(qint32 command, const QByteArray &text);
// The data of a reply up to its DataLength or its first zero byte.
QByteArray ReplyText(const TPipeMessage &reply);

// Takes the bytes of one message as they arrive on a stream: Complete once Size bytes
// are there, Invalid as soon as the head is out of range.
class TPipeMessageReader {
public:
    enum class TState { NeedMore, Complete, Invalid };
    TState Feed(const QByteArray &bytes);
    TState State() const { return m_state; }
    // Bytes still wanted; 0 once complete or invalid.
    int Wanted() const;
    const TPipeMessage &Message() const { return m_message; }
    QString Error() const { return m_error; }

private:
    QByteArray m_buffer;
    int m_expected = 0; // known once the head is there
    TState m_state = TState::NeedMore;
    TPipeMessage m_message;
    QString m_error;
};

} // namespace kvl
