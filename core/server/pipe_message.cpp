/*
 * Converts between TPipeMessage and its wire form: a 12-byte little-endian head followed by Size −
 * 12 bytes of Data. CheckPipeHead validates the head, and DecodePipeMessage requires the exact
 * length the head names. TPipeMessageReader collects stream bytes, checks the head as soon as 12
 * bytes are there, and decodes once Size bytes have arrived. A reader serves a single message and
 * is never reset.
 */
#include "core/server/pipe_message.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace kvl {

void TPipeMessage::SetData(const QByteArray &bytes, int dataLength)
{
    // At most MaxDataLength bytes are copied. dataLength is clamped on its own and need not equal
    // the number of bytes copied.
    const int count = int(std::min<qsizetype>(bytes.size(), MaxDataLength));
    std::memcpy(Data.data(), bytes.constData(), size_t(count));
    // Only the rest is cleared: a reply is set once or twice per request, and the data
    // area is larger than most replies.
    std::memset(Data.data() + count, 0, size_t(DataSize - count));
    DataLength = std::clamp(dataLength, 0, MaxDataLength);
}

QByteArray TPipeMessage::DataText(int maxChars) const
{
    // If no zero byte lies within room, all room bytes are returned.
    const int room = std::clamp(maxChars, 0, DataSize);
    const char *end = static_cast<const char *>(std::memchr(Data.data(), 0, size_t(room)));
    return QByteArray(Data.data(), end ? int(end - Data.data()) : room);
}

void UpdateMessageSize(TPipeMessage &message)
{
    // Example: DataLength 5 gives Size 20.
    message.Size = message.DataLength + TPipeMessage::SizeOverhead;
}

QByteArray EncodePipeMessage(const TPipeMessage &message)
{
    // An out-of-range DataLength is encoded as 0, giving a 15-byte message.
    const qint32 dataLength =
        message.DataLength >= 0 && message.DataLength <= TPipeMessage::MaxDataLength ? message.DataLength : 0;
    const qint32 size = dataLength + TPipeMessage::SizeOverhead;
    QByteArray bytes(size, Qt::Uninitialized);
    uchar *out = reinterpret_cast<uchar *>(bytes.data());
    qToLittleEndian(size, out);
    qToLittleEndian(message.Command, out + 4);
    qToLittleEndian(dataLength, out + 8);
    // This copies Size − 12 = DataLength + 3 bytes of Data. For DataLength 5 that is 8 bytes after
    // the head, 20 in all.
    std::memcpy(out + TPipeMessage::HeadSize, message.Data.data(), size_t(size - TPipeMessage::HeadSize));
    return bytes;
}

Result<int> CheckPipeHead(const char *head)
{
    // Size is at offset 0 and DataLength at offset 8; the Command at offset 4 is not checked.
    const qint32 size = qFromLittleEndian<qint32>(head);
    const qint32 dataLength = qFromLittleEndian<qint32>(head + 8);
    // Size must lie between 15 and 32,780.
    if (size < TPipeMessage::MinSize || size > TPipeMessage::RecordSize)
        return Result<int>::Fail(QStringLiteral("message size %1 out of range").arg(size));
    // The data the head names must have been sent with it.
    if (dataLength < 0 || dataLength > size - TPipeMessage::SizeOverhead)
        return Result<int>::Fail(QStringLiteral("data length %1 out of range for size %2").arg(dataLength).arg(size));
    return Result<int>::Ok(size);
}

Result<TPipeMessage> DecodePipeMessage(const QByteArray &bytes)
{
    if (bytes.size() < TPipeMessage::HeadSize)
        return Result<TPipeMessage>::Fail(QStringLiteral("message shorter than its head"));
    const Result<int> size = CheckPipeHead(bytes.constData());
    if (!size)
        return Result<TPipeMessage>::Fail(size.Error());
    // A message with bytes missing or extra is refused, not cut.
    if (bytes.size() != size.Value())
        return Result<TPipeMessage>::Fail(
            QStringLiteral("message of %1 bytes, its head says %2").arg(bytes.size()).arg(size.Value()));
    TPipeMessage message;
    message.Size = int(bytes.size());
    message.Command = qFromLittleEndian<qint32>(bytes.constData() + 4);
    message.DataLength = qFromLittleEndian<qint32>(bytes.constData() + 8);
    // Data past the copied bytes keeps its zero initialisation.
    std::memcpy(message.Data.data(), bytes.constData() + TPipeMessage::HeadSize,
                size_t(bytes.size() - TPipeMessage::HeadSize));
    return Result<TPipeMessage>::Ok(message);
}

TPipeMessage MakeTextMessage(qint32 command, const QByteArray &text)
{
    TPipeMessage message;
    message.Command = command;
    // DataLength is the text's length capped at 32,765. The zero byte after the text comes from
    // SetData clearing the rest of Data.
    message.SetData(text, int(std::min<qsizetype>(text.size(), TPipeMessage::MaxDataLength)));
    UpdateMessageSize(message);
    return message;
}

QByteArray ReplyText(const TPipeMessage &reply)
{
    // DataLength bounds the text, and DataText may stop earlier at a zero byte.
    return reply.DataText(std::clamp(reply.DataLength, 0, TPipeMessage::DataSize));
}

TPipeMessageReader::TState TPipeMessageReader::Feed(const QByteArray &bytes)
{
    qsizetype used = 0;
    // Each round takes only Wanted() bytes, so the head is checked before any data is taken, and
    // nothing past the message end is consumed. Bytes left in the argument are ignored. Example:
    // 20 bytes in one chunk: take 12, the head gives 20, take 8, Complete.
    while (m_state == TState::NeedMore && used < bytes.size()) {
        const qsizetype take = std::min<qsizetype>(Wanted(), bytes.size() - used);
        m_buffer += bytes.mid(used, take);
        used += take;
        // m_expected is 0 only until the head is checked, so the check runs once.
        if (m_expected == 0 && m_buffer.size() == TPipeMessage::HeadSize) {
            const Result<int> size = CheckPipeHead(m_buffer.constData());
            if (!size) {
                m_error = size.Error();
                m_buffer.clear();
                m_state = TState::Invalid;
                break;
            }
            m_expected = size.Value();
        }
        if (m_expected > 0 && m_buffer.size() == m_expected) {
            // The head has passed and the length equals m_expected, so decoding succeeds and
            // Value() holds a message.
            m_message = DecodePipeMessage(m_buffer).Value();
            m_buffer.clear();
            m_state = TState::Complete;
        }
    }
    return m_state;
}

int TPipeMessageReader::Wanted() const
{
    if (m_state != TState::NeedMore)
        return 0;
    // Before the head, the reader wants 12 minus what is buffered; after it, Size minus what is
    // buffered.
    return int((m_expected > 0 ? m_expected : TPipeMessage::HeadSize) - m_buffer.size());
}

} // namespace kvl
