/*
 * Parses HTTP/1.x requests from byte slices of any size, keeping state between Feed calls and
 * taking no bytes once Done or Failed. THttpHeadReader gathers capped lines through ReadLine,
 * checks the request line and header fields, and fills a THttpRequestHead. BodyFramingOf then
 * picks Content-Length or chunked framing from that head and rejects ambiguous combinations.
 * THttpBodyReader passes payload bytes to a receiver while it consumes chunk-size, chunk-end and
 * trailer lines. TFormStreamReader parses an urlencoded form as it arrives: it streams one named
 * field in pieces, keeps capped copies of others, and carries half-read "%" escapes across calls.
 */
#include "core/transport/push_request_reader.h"

#include "foundation/text_routines.h"

#include <algorithm>
#include <cstring>

namespace kvl {
namespace {

enum class TLine { More, Complete, TooLong };

// Moves bytes into `line` up to and including a line feed. The cap counts the line's own
// bytes (without CR LF) and is tested before anything is kept, so no line grows past it.
TLine ReadLine(QByteArray &line, const char *data, qsizetype size, qsizetype cap, qsizetype &used)
{
    const void *feed = std::memchr(data, '\n', size_t(size));
    const qsizetype take = feed ? static_cast<const char *>(feed) - data + 1 : size;
    used = take;
    if (line.size() + take > cap + 2)
        return TLine::TooLong;
    line.append(data, take);
    if (!feed)
        return TLine::More;
    line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return TLine::Complete;
}

bool IsTokenChar(char c)
{
    // Visible ASCII except the HTTP separator characters; a header name must consist of these
    // alone.
    return c > 0x20 && c < 0x7f && !std::strchr("()<>@,;:\\\"/[]?={}", c);
}

bool HasControlChar(const QByteArray &text)
{
    // Tab is allowed, but other bytes below 0x20 and DEL are rejected. Bytes of 0x80 and above
    // pass.
    for (const char c : text)
        if ((uchar(c) < 0x20 && c != '\t') || c == 0x7f)
            return true;
    return false;
}

QByteArray Trimmed(const QByteArray &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace

// Header names are stored lowercased, so lowerName must be lowercase too. Returns the first match,
// or an empty array.
QByteArray THttpRequestHead::Header(const char *lowerName) const
{
    for (const auto &[name, value] : Headers)
        if (name == lowerName)
            return value;
    return QByteArray();
}

int THttpRequestHead::HeaderCount(const char *lowerName) const
{
    int count = 0;
    for (const auto &header : Headers)
        count += header.first == lowerName;
    return count;
}

bool THttpRequestHead::KeepAlive() const
{
    const QByteArray connection = Header("connection").toLower();
    // HTTP/1.1 stays open unless the header contains "close"; 1.0 stays open only with
    // "keep-alive". Both tests are substring matches.
    return Http11 ? !connection.contains("close") : connection.contains("keep-alive");
}

// Both Path and Query split at the first "?"; "/a?b?c" gives path "/a" and query "b?c".
QByteArray THttpRequestHead::Path() const
{
    const qsizetype question = Target.indexOf('?');
    return question < 0 ? Target : Target.left(question);
}

QByteArray THttpRequestHead::Query() const
{
    const qsizetype question = Target.indexOf('?');
    return question < 0 ? QByteArray() : Target.mid(question + 1);
}

void THttpHeadReader::Fail(int status)
{
    m_state = THttpReadState::Failed;
    m_error = status;
    m_line.clear();
}

qsizetype THttpHeadReader::Feed(const char *data, qsizetype size)
{
    qsizetype used = 0;
    while (used < size && m_state == THttpReadState::NeedMore) {
        qsizetype taken = 0;
        const qsizetype cap = m_haveRequestLine ? kMaxHeaderLineBytes : kMaxRequestLineBytes;
        const TLine line = ReadLine(m_line, data + used, size - used, cap, taken);
        used += taken;
        m_headBytes += taken;
        if (line == TLine::TooLong)
            Fail(m_haveRequestLine ? 431 : 414);
        else if (m_headBytes > kMaxHeadBytes)
            Fail(431);
        else if (line == TLine::Complete && !TakeLine())
            break;
    }
    return used;
}

// False once the head has ended or failed.
bool THttpHeadReader::TakeLine()
{
    const QByteArray line = m_line;
    m_line.clear();
    if (!m_haveRequestLine) {
        if (line.isEmpty())
            return true; // blank lines before a request are allowed
        // Split on single spaces, so a doubled space gives a part count other than 3, or an empty
        // part, and a 400.
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || HasControlChar(parts[1])) {
            Fail(400);
            return false;
        }
        // Methods are restricted to uppercase ASCII letters; any other byte gives 400.
        for (const char c : parts[0]) {
            if (c < 'A' || c > 'Z') {
                Fail(400);
                return false;
            }
        }
        if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") {
            Fail(400);
            return false;
        }
        QByteArray target = parts[1];
        const qsizetype scheme = target.indexOf("://");
        if (!target.startsWith('/') && scheme > 0) {
            const qsizetype path = target.indexOf('/', scheme + 3);
            target = path < 0 ? QByteArray("/") : target.mid(path);
        }
        if (!target.startsWith('/')) {
            Fail(400);
            return false;
        }
        m_head.Method = parts[0];
        m_head.Target = target;
        m_head.Http11 = parts[2] == "HTTP/1.1";
        m_haveRequestLine = true;
        return true;
    }
    if (line.isEmpty()) {
        m_state = THttpReadState::Done;
        return false;
    }
    const qsizetype colon = line.indexOf(':');
    // A folded line (starting with a blank) is obsolete and a known road to smuggling.
    if (colon <= 0 || line[0] == ' ' || line[0] == '\t') {
        Fail(400);
        return false;
    }
    const QByteArray name = line.left(colon);
    for (const char c : name) {
        if (!IsTokenChar(c)) {
            Fail(400);
            return false;
        }
    }
    const QByteArray value = Trimmed(line.mid(colon + 1));
    if (HasControlChar(value)) {
        Fail(400);
        return false;
    }
    // Checked before appending, so at most kMaxHeaderCount headers are kept.
    if (m_head.Headers.size() >= kMaxHeaderCount) {
        Fail(431);
        return false;
    }
    m_head.Headers.append({name.toLower(), value});
    return true;
}

// Transfer-Encoding together with Content-Length, or given twice, gives 400, and any coding but
// "chunked" gives 501. Chunked stays set even then, but ErrorStatus makes the body reader start
// out Failed.
THttpBodyFraming BodyFramingOf(const THttpRequestHead &head)
{
    THttpBodyFraming framing;
    const int codings = head.HeaderCount("transfer-encoding");
    const int lengths = head.HeaderCount("content-length");
    if (codings > 0) {
        // Both framings at once is how requests are smuggled past a proxy.
        if (lengths > 0 || codings > 1)
            framing.ErrorStatus = 400;
        else if (head.Header("transfer-encoding").toLower() != "chunked")
            framing.ErrorStatus = 501;
        framing.Chunked = true;
        return framing;
    }
    if (lengths == 0)
        return framing;
    const QByteArray length = head.Header("content-length");
    // Up to 18 digits always fit in a qint64. Every Content-Length header must match the first
    // byte for byte, so "5" with "05" is a 400.
    bool digits = !length.isEmpty() && length.size() <= 18;
    for (const char c : length)
        digits = digits && c >= '0' && c <= '9';
    for (const auto &[name, value] : head.Headers)
        if (name == "content-length" && value != length)
            digits = false;
    if (!digits)
        framing.ErrorStatus = 400;
    else
        framing.Length = length.toLongLong();
    return framing;
}

// A framing error starts the reader Failed, and an empty fixed-length body starts it Done.
THttpBodyReader::THttpBodyReader(const THttpBodyFraming &framing)
    : m_part(framing.Chunked ? TPart::ChunkSize : TPart::Length), m_remaining(framing.Length)
{
    if (framing.ErrorStatus != 0)
        m_state = THttpReadState::Failed;
    else if (!framing.Chunked && framing.Length == 0)
        m_state = THttpReadState::Done;
}

// An extension after ";" is dropped. At most 15 hex digits keep the value below 2^60, so value *
// 16 cannot overflow. For example, "1a;x=y" gives 26, and 0 moves on to the trailer.
bool THttpBodyReader::TakeChunkSizeLine()
{
    QByteArray size = m_line;
    m_line.clear();
    const qsizetype extension = size.indexOf(';');
    if (extension >= 0)
        size.truncate(extension);
    size = Trimmed(size);
    if (size.isEmpty() || size.size() > 15)
        return false;
    qint64 value = 0;
    for (const char c : size) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            return false;
        value = value * 16 + digit;
    }
    m_remaining = value;
    m_part = value == 0 ? TPart::Trailer : TPart::ChunkData;
    return true;
}

qsizetype THttpBodyReader::Feed(const char *data, qsizetype size, const TReceiver &receiver)
{
    qsizetype used = 0;
    while (used < size && m_state == THttpReadState::NeedMore) {
        if (m_part == TPart::Length || m_part == TPart::ChunkData) {
            // Payload bytes go straight to the receiver, never through m_line. When a chunk's data
            // is finished, the line after it must be empty.
            const qsizetype take = qsizetype(std::min<qint64>(m_remaining, size - used));
            receiver(data + used, take);
            used += take;
            m_remaining -= take;
            if (m_remaining == 0) {
                if (m_part == TPart::Length)
                    m_state = THttpReadState::Done;
                else
                    m_part = TPart::ChunkEnd;
            }
            continue;
        }
        qsizetype taken = 0;
        const qsizetype cap = m_part == TPart::Trailer ? kMaxHeaderLineBytes : kMaxChunkLineBytes;
        const TLine line = ReadLine(m_line, data + used, size - used, cap, taken);
        used += taken;
        // Only trailer bytes count toward kMaxHeadBytes, and the trailers are read and dropped.
        if (m_part == TPart::Trailer)
            m_trailerBytes += taken;
        if (line == TLine::TooLong || m_trailerBytes > kMaxHeadBytes) {
            m_state = THttpReadState::Failed;
            break;
        }
        if (line == TLine::More)
            break;
        switch (m_part) {
        case TPart::ChunkSize:
            if (!TakeChunkSizeLine())
                m_state = THttpReadState::Failed;
            break;
        case TPart::ChunkEnd:
            if (!m_line.isEmpty())
                m_state = THttpReadState::Failed;
            m_part = TPart::ChunkSize;
            break;
        default: // a trailer line, dropped
            if (m_line.isEmpty())
                m_state = THttpReadState::Done;
            else if (++m_trailers > kMaxHeaderCount)
                m_state = THttpReadState::Failed;
            m_line.clear();
            break;
        }
        // Clears the empty line left by ChunkEnd before the next size line is read into m_line.
        if (m_part == TPart::ChunkSize)
            m_line.clear();
    }
    return used;
}

namespace {

// A longer name is marked too long and its value skipped. The streamed field goes to the receiver
// in pieces of kStreamPiece.
constexpr qsizetype kMaxFormNameBytes = 256;
constexpr qsizetype kStreamPiece = 16 * 1024;

} // namespace

TFormStreamReader::TFormStreamReader(QByteArray streamed, QList<QByteArray> kept, qsizetype keptCap,
                                     TReceiver receiver)
    : m_streamedName(std::move(streamed)), m_keptNames(std::move(kept)), m_keptCap(keptCap),
      m_receiver(std::move(receiver))
{
    // Values, found flags and completeness are parallel to m_keptNames and indexed the same way.
    m_keptValues.resize(m_keptNames.size());
    m_keptFound.resize(m_keptNames.size());
    m_keptComplete.resize(m_keptNames.size());
}

bool TFormStreamReader::Kept(const QByteArray &name, QByteArray &value, bool &complete) const
{
    const qsizetype index = m_keptNames.indexOf(name);
    // False until the field appears. complete turns false once the value reached m_keptCap.
    if (index < 0 || !m_keptFound[index])
        return false;
    value = m_keptValues[index];
    complete = m_keptComplete[index];
    return true;
}

void TFormStreamReader::Flush()
{
    if (!m_out.isEmpty() && m_receiver)
        m_receiver(m_out.constData(), m_out.size());
    // resize(0), unlike clear(), keeps the allocation for the next piece.
    m_out.resize(0); // the capacity stays for the next piece
}

void TFormStreamReader::Emit(char c)
{
    switch (m_target) {
    case TTarget::Name:
        if (m_name.size() < kMaxFormNameBytes)
            m_name.append(c);
        else
            m_nameTooLong = true;
        break;
    case TTarget::Streamed:
        m_out.append(c);
        if (m_out.size() >= kStreamPiece)
            Flush();
        break;
    case TTarget::Kept:
        // Bytes past the cap are dropped, and the value is marked incomplete.
        if (m_keptValues[m_keptIndex].size() < m_keptCap)
            m_keptValues[m_keptIndex].append(c);
        else
            m_keptComplete[m_keptIndex] = false;
        break;
    case TTarget::Skip:
        break;
    }
}

// "+" is a blank and "%XX" a byte; a "%" without two hex digits after it stays as it is.
void TFormStreamReader::Decode(char c)
{
    if (m_pendingCount > 0) {
        m_pending[m_pendingCount++] = c;
        if (m_pendingCount < 3)
            return;
        m_pendingCount = 0;
        const int high = HexDigitValue(m_pending[1]);
        const int low = HexDigitValue(m_pending[2]);
        if (high >= 0 && low >= 0) {
            Emit(char(high * 16 + low));
            return;
        }
        const char second = m_pending[1];
        const char third = m_pending[2];
        Emit('%');
        Decode(second);
        Decode(third);
        return;
    }
    if (c == '%')
        m_pending[m_pendingCount++] = c;
    else
        Emit(c == '+' ? ' ' : c);
}

// A "%" cut off by the end of a name or value stays as it is, and what followed it is
// decoded on its own.
void TFormStreamReader::FlushPending()
{
    // Loops because a byte re-decoded here can start a new escape. For example, "%%" at the end
    // emits "%", leaves the second "%" pending, and the next pass emits it.
    while (m_pendingCount > 0) {
        const int rest = m_pendingCount - 1;
        const char after[2] = {m_pending[1], m_pending[2]};
        m_pendingCount = 0;
        Emit('%');
        for (int i = 0; i < rest; ++i)
            Decode(after[i]);
    }
}

void TFormStreamReader::EndName()
{
    FlushPending();
    m_target = TTarget::Skip;
    if (m_nameTooLong)
        return;
    // Only the first field with the streamed name is streamed, and each kept name keeps only its
    // first value; repeated fields are skipped.
    if (m_name == m_streamedName && !m_streamedFound) {
        m_streamedFound = true;
        m_target = TTarget::Streamed;
        return;
    }
    const qsizetype index = m_keptNames.indexOf(m_name);
    if (index >= 0 && !m_keptFound[index]) {
        m_keptFound[index] = true;
        m_keptComplete[index] = true;
        m_keptIndex = int(index);
        m_target = TTarget::Kept;
    }
}

void TFormStreamReader::EndPair()
{
    if (m_target == TTarget::Name) {
        // A name without "=" is a field with an empty value; an empty pair is none.
        if (m_name.isEmpty() && m_pendingCount == 0) {
            m_nameTooLong = false;
            return;
        }
        EndName();
    }
    FlushPending();
    if (m_target == TTarget::Streamed)
        Flush();
    m_target = TTarget::Name;
    m_name.clear();
    m_nameTooLong = false;
    m_keptIndex = -1;
}

void TFormStreamReader::Feed(const char *data, qsizetype size)
{
    qsizetype i = 0;
    while (i < size) {
        // A skipped value jumps to the next "&"; if there is none in this slice, the rest is
        // dropped and skipping continues into the next call.
        if (m_target == TTarget::Skip) {
            const void *next = std::memchr(data + i, '&', size_t(size - i));
            if (!next)
                break;
            i = static_cast<const char *>(next) - data;
        } else if (m_target == TTarget::Streamed && m_pendingCount == 0) {
            // A report is most of a push, and much of it is escapes: decoded straight into
            // the piece in runs, not byte by byte. A "%" the run cannot decode here (cut off
            // by the end of the data, or without hex digits) is left to the byte path.
            const qsizetype start = m_out.size();
            const qsizetype end = std::min(size, i + kStreamPiece);
            // The run decodes at most kStreamPiece input bytes into space sized for them, then
            // shrinks to what was written.
            m_out.resize(start + (end - i)); // decoding never makes text longer
            char *const first = m_out.data() + start;
            char *out = first;
            while (i < end) {
                const char c = data[i];
                if (c == '%') {
                    // A "%" whose two digits are not within this slice stops the run. The byte
                    // path then holds it in m_pending until the next Feed.
                    const int high = i + 2 < size ? HexDigitValue(data[i + 1]) : -1;
                    const int low = high >= 0 ? HexDigitValue(data[i + 2]) : -1;
                    if (low < 0)
                        break;
                    *out++ = char(high * 16 + low);
                    i += 3;
                } else if (c == '&') {
                    break;
                } else {
                    *out++ = c == '+' ? ' ' : c;
                    ++i;
                }
            }
            m_out.resize(start + (out - first));
            if (m_out.size() >= kStreamPiece)
                Flush();
            // If the run wrote nothing, the byte at i is a "&" or an undecodable "%", and it falls
            // through to the byte path below.
            if (out > first)
                continue;
        }
        const char c = data[i++];
        if (c == '&')
            EndPair();
        else if (c == '=' && m_target == TTarget::Name)
            EndName();
        else if (m_target != TTarget::Skip)
            Decode(c);
    }
    // Delivers what this call decoded of the streamed field, so no decoded bytes wait in m_out
    // between calls.
    if (m_target == TTarget::Streamed)
        Flush();
}

void TFormStreamReader::Finish()
{
    // Ends the current pair; more bytes may be fed after it, as the push endpoint does with the
    // query.
    EndPair();
}

} // namespace kvl
