#pragma once
// The line protocol every exchange with a client agent speaks: one command per TCP
// connection opened by the server, text lines ended by CR LF on the way out and by LF on
// the way in (a CR before the LF is dropped), replies ended by the line ":EOD:".
//
// TAgentLink is a blocking client for worker threads: it owns a plain socket (agents are
// reached directly, never through a proxy), waits on it itself with poll and never needs
// an event loop (nor pays for one's notifiers). Every wait is bounded by the exchange's time-out
// and by an overall deadline, and everything read counts against a size cap, so a slow
// or hostile agent can hold no more than its own worker.
#include "foundation/result.h"
#include "foundation/text_routines.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QByteArrayView>

#include <atomic>
#include <optional>

namespace kvl {

class IClock;

inline constexpr char kEndOfData[] = ":EOD:";
inline constexpr char kEndOfSection[] = ":ES:";

// Agents speak US-ASCII; bytes outside it arrive as "?". A caller may name another code
// page (a name the ICU converters know) when its agents send more.
inline constexpr char kAgentTextCodePage[] = "US-ASCII";

// The report download takes long lines as pieces of this length; every other exchange
// fails on a line longer than its limit.
inline constexpr int kReportLineLimit = 32000;
inline constexpr int kCommandLineLimit = 16384;

// Bounds of one whole exchange, whatever its per-line time-outs.
inline constexpr int kExchangeDeadlineMs = 110000;
inline constexpr qint64 kMaxReplyBytes = 64 * 1024 * 1024;

// Error texts of the transport; they end up in error files and in the log.
inline constexpr char kConnectionRefusedText[] = "Connection refused";
inline constexpr char kConnectTimedOutText[] = "Connect timed out";
inline constexpr char kHostNotFoundText[] = "Host not found";
inline constexpr char kConnectionClosedText[] = "Connection closed by the agent";
inline constexpr char kReadTimedOutText[] = "Read timed out";
inline constexpr char kLineTooLongText[] = "Line too long";
inline constexpr char kReplyTooLargeText[] = "Reply is over the size cap";
inline constexpr char kDeadlinePassedText[] = "Exchange took longer than its deadline";
inline constexpr char kNotConnectedText[] = "Not connected";
inline constexpr char kNetworkUnreachableText[] = "Network unreachable";
inline constexpr char kCancelledText[] = "Cancelled";

enum class TLongLines {
    Split, // delivered as pieces of the limit's length, each taken as a line
    Fail,  // the exchange fails
};

struct TAgentTimeouts {
    int ConnectMs = 60000;
    int LineMs = 60000;     // a whole line (or a whole block of bytes) within this
    int FirstCharMs = 0;    // when above 0: the first character of each line within this
};

// The time-outs of each kind of exchange.
inline constexpr TAgentTimeouts kReportTimeouts{60000, 60000, 0};
inline constexpr TAgentTimeouts kStatusTimeouts{8000, 10000, 0};
inline constexpr TAgentTimeouts kTextReplyTimeouts{60000, 60000, 3000};
inline constexpr TAgentTimeouts kPacketTimeouts{60000, 60000, 0};

struct TAgentLinkOptions {
    TAgentTimeouts Timeouts = kPacketTimeouts;
    int MaxLineLength = kCommandLineLimit;
    TLongLines LongLines = TLongLines::Fail;
    // From the start of Connect to the end of the last read; 0 or less: none.
    int DeadlineMs = kExchangeDeadlineMs;
    // Every byte read from the agent counts.
    qint64 MaxReadBytes = kMaxReplyBytes;
    QByteArray CodePage = kAgentTextCodePage;
    // When above 0: after a read that emptied the socket, this many microseconds pass
    // before the next wait, so that a reply sent one line per packet is taken in a few
    // reads instead of one wake-up per line. Bounded by the time-outs.
    int SettleUs = 0;
    // When set and true, every wait ends within kCancelCheckMs and the exchange fails
    // with kCancelledText (the program stops). Must outlive the link.
    const std::atomic_bool *Cancel = nullptr;
};

// How often a wait looks at the cancel flag.
inline constexpr int kCancelCheckMs = 200;

// The settle time of a report download: an agent sends most reports within it, even one
// sending a line per packet from a busy machine; a download waits a few milliseconds more
// but is woken once or twice instead of once per line.
inline constexpr int kReportSettleUs = 5000;

// Text of the agent's code page and back; characters the page lacks become "?".
QString DecodeAgentText(QByteArrayView bytes, const QByteArray &codePage = kAgentTextCodePage);
QByteArray EncodeAgentText(const QString &text, const QByteArray &codePage = kAgentTextCodePage);

// What each byte of a single-byte code page stands for and the byte that the same
// character is written back as: a report passes from the agent into its file without a
// QString per line, and gives the same file as decoding and encoding it would.
struct TSingleByteText {
    char16_t Char[256];
    char Byte[256];
};

// The map of a single-byte code page (US-ASCII, Latin-1, ISO-8859-n, Windows-125n);
// none for any other, whose text must pass through DecodeAgentText and EncodeAgentText.
std::optional<TSingleByteText> SingleByteText(const QByteArray &codePage);

// True when text of plain ASCII is the same bytes in the code page, so that such text may
// skip the converter.
bool IsAsciiCompatibleCodePage(const QByteArray &codePage);

class TAgentLink {
public:
    // clock: measures the deadline; it must outlive the link.
    explicit TAgentLink(TAgentLinkOptions options, const IClock *clock = nullptr);
    ~TAgentLink();
    TAgentLink(const TAgentLink &) = delete;
    TAgentLink &operator=(const TAgentLink &) = delete;

    Status Connect(const QString &host, int port);
    // Each line is sent with CR LF.
    Status SendLine(const QString &line);
    Status SendLines(const QStringList &lines);
    // One line without its end.
    Result<QString> ReadLine();
    // The same line as it was received, undecoded; it stays valid until the next read.
    Result<QByteArrayView> ReadLineBytes();
    // Exactly count bytes, within the line time-out as a whole.
    Result<QByteArray> ReadBytes(qint64 count);
    // Lines until ":EOD:" (not included). A failure keeps the lines read before it in
    // *partial when given.
    Result<QStringList> ReadUntilEndOfData(QStringList *partial = nullptr);
    void Close();

    bool IsConnected() const;
    qint64 BytesRead() const { return m_bytesRead; }
    const TAgentLinkOptions &Options() const { return m_options; }

private:
    enum class TWait { Data, TimedOut, Closed, Deadline, Cancelled };

    qint64 NowMs() const;
    bool Cancelled() const;
    // Waits until the socket is ready for `events` within timeoutMs; false when the time
    // ran out or the exchange was cancelled first. `revents` receives what it is ready for.
    bool WaitReady(short events, qint64 timeoutMs, short *revents = nullptr) const;
    // Milliseconds left until the line's time-out or the deadline, whichever comes first.
    qint64 Remaining(qint64 lineEndMs) const;
    // Reads what has arrived into the buffer, waiting for it when nothing has.
    TWait Receive(qint64 lineEndMs);
    Status Fill(qint64 lineEndMs);
    Status WaitFailure(TWait wait) const;
    // A complete line (or a piece of a long one) at the front of the buffer.
    std::optional<Result<QByteArrayView>> TakeLine();

    TAgentLinkOptions m_options;
    const IClock *m_clock;
    int m_socket = -1;
    bool m_peerClosed = false; // the agent has closed its side; what it sent is still read
    QByteArray m_buffer;
    qsizetype m_pos = 0; // start of the unread part of m_buffer
    qint64 m_bytesRead = 0;
    qint64 m_deadlineMs = 0; // 0: none
    bool m_drained = false;  // the last read took everything the socket held
};

} // namespace kvl
