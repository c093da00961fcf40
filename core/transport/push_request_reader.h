#pragma once
// HTTP/1.1 requests as the push endpoint reads them: pure readers over the bytes that
// arrive, each with its caps checked as a byte arrives, not once a line has ended, so that
// a peer that never ends a line or never ends its head costs a few KiB and no more. The
// socket side only buffers and hands bytes over.
#include <QByteArray>
#include <QList>
#include <QPair>

#include <functional>

namespace kvl {

// The request line carries the query of a push made with GET.
inline constexpr int kMaxRequestLineBytes = 8192;
inline constexpr int kMaxHeaderLineBytes = 8192;
inline constexpr int kMaxHeaderCount = 64;
inline constexpr int kMaxHeadBytes = 32 * 1024;
// A chunk-size line with its extensions.
inline constexpr int kMaxChunkLineBytes = 1024;

enum class THttpReadState { NeedMore, Done, Failed };

struct THttpRequestHead {
    QByteArray Method;
    QByteArray Target;  // as sent; an absolute address is cut to its path and query
    bool Http11 = true; // false for HTTP/1.0
    QList<QPair<QByteArray, QByteArray>> Headers; // names lower-cased, values trimmed

    // The first value of a header (name in small letters), or empty.
    QByteArray Header(const char *lowerName) const;
    int HeaderCount(const char *lowerName) const;
    // Whether the connection stays open after the reply, by version and "Connection".
    bool KeepAlive() const;
    QByteArray Path() const;  // the target without its query
    QByteArray Query() const; // after the first "?", or empty
};

class THttpHeadReader {
public:
    // Takes bytes up to the end of the head and returns how many it used: the rest
    // belongs to the body or to the next request.
    qsizetype Feed(const char *data, qsizetype size);
    THttpReadState State() const { return m_state; }
    // 400 (malformed), 414 (request line too long) or 431 (header line, count or size).
    int ErrorStatus() const { return m_error; }
    const THttpRequestHead &Head() const { return m_head; }
    // Whether a byte of this request has been seen.
    bool Started() const { return m_headBytes > 0; }

private:
    bool TakeLine();
    void Fail(int status);

    THttpReadState m_state = THttpReadState::NeedMore;
    int m_error = 0;
    THttpRequestHead m_head;
    QByteArray m_line;
    qsizetype m_headBytes = 0;
    bool m_haveRequestLine = false;
};

// How the body of a request is framed, from its head.
struct THttpBodyFraming {
    bool Chunked = false;
    qint64 Length = 0; // without chunks: the body's length
    int ErrorStatus = 0; // 400 (conflicting or malformed), 501 (an unknown transfer coding)
};
THttpBodyFraming BodyFramingOf(const THttpRequestHead &head);

// The body of one request by its framing: the body bytes go to the receiver as they come,
// chunk framing and trailers taken off and capped.
class THttpBodyReader {
public:
    using TReceiver = std::function<void(const char *data, qsizetype size)>;

    explicit THttpBodyReader(const THttpBodyFraming &framing);
    // Returns how many bytes it used; what follows the body is not taken.
    qsizetype Feed(const char *data, qsizetype size, const TReceiver &receiver);
    THttpReadState State() const { return m_state; }

private:
    enum class TPart { Length, ChunkSize, ChunkData, ChunkEnd, Trailer };
    bool TakeChunkSizeLine();

    THttpReadState m_state = THttpReadState::NeedMore;
    TPart m_part;
    qint64 m_remaining = 0;
    QByteArray m_line;
    int m_trailers = 0;
    qsizetype m_trailerBytes = 0;
};

// The fields of a form-encoded text ("application/x-www-form-urlencoded") read as it
// arrives, split and decoded as DecodeFormParameters does, but without holding the text:
// the first field named `streamed` goes to the receiver in decoded pieces, the first field
// of each kept name is kept up to keptCap bytes, every other field is skipped. Names are
// compared as decoded bytes.
class TFormStreamReader {
public:
    using TReceiver = std::function<void(const char *data, qsizetype size)>;

    TFormStreamReader(QByteArray streamed, QList<QByteArray> kept, qsizetype keptCap, TReceiver receiver);
    void Feed(const char *data, qsizetype size);
    // Ends the text; another text may follow (the query after the body), and a name
    // already found there is not taken again.
    void Finish();

    bool StreamedFound() const { return m_streamedFound; }
    // The decoded bytes of a kept field; `complete` false when it was longer than the cap.
    bool Kept(const QByteArray &name, QByteArray &value, bool &complete) const;

private:
    enum class TTarget { Name, Streamed, Kept, Skip };
    void Decode(char c);
    void Emit(char c);
    void FlushPending();
    void EndName();
    void EndPair();
    void Flush();

    QByteArray m_streamedName;
    QList<QByteArray> m_keptNames;
    qsizetype m_keptCap;
    TReceiver m_receiver;

    QList<QByteArray> m_keptValues;
    QList<bool> m_keptFound;
    QList<bool> m_keptComplete;
    bool m_streamedFound = false;

    TTarget m_target = TTarget::Name;
    int m_keptIndex = -1;
    QByteArray m_name;
    bool m_nameTooLong = false;
    char m_pending[3] = {};
    int m_pendingCount = 0;
    QByteArray m_out;
};

} // namespace kvl
