#pragma once
// One thread over epoll that serves HTTP connections without blocking on any: accepts them
// within caps per address and in all, reads what they send, writes each reply, and closes
// those whose time is up. What a request is and what it leads to belongs to the server
// that uses the loop (THttpServerProtocol); the loop only moves bytes and keeps the limits
// that every listener of the program needs against slow or hostile peers.
#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <memory>
#include <netinet/in.h>
#include <thread>
#include <unordered_map>

namespace kvl {

// A connection as the loop sees it; a server derives its own with the state of its request.
struct THttpServerConnection {
    enum class TState { Reading, Writing, Lingering };

    virtual ~THttpServerConnection() = default;

    // Hands the reply to the loop: its head, then its body, sent from where it is (a large
    // body is shared, not copied). Once it is sent, a connection not closed goes on with
    // its next request, and bytes that came with this one are read as that request.
    void Answer(QByteArray head, QByteArray body, bool close)
    {
        Out = std::move(head);
        OutBody = std::move(body);
        OutSent = 0;
        CloseAfterReply = close;
        if (close)
            In.clear();
        CheckMs = 0;
        State = TState::Writing;
    }
    bool Reading() const { return State == TState::Reading; }

    int Fd = -1;
    quint32 Address = 0;
    QString Remote;
    TState State = TState::Reading;
    // Passed, the connection is closed without a word: the peer had its time.
    qint64 DeadlineMs = 0;
    // 0: none; passed, the server's Overdue decides whether the connection goes.
    qint64 CheckMs = 0;

    QByteArray In; // bytes of a next request that came with the last one
    QByteArray Out;
    QByteArray OutBody;
    qsizetype OutSent = 0; // of head and body
    bool CloseAfterReply = false;
    bool WatchingOut = false;
};

// What one server does with its connections; called on the loop's thread only.
class THttpServerProtocol {
public:
    virtual ~THttpServerProtocol() = default;

    virtual std::unique_ptr<THttpServerConnection> NewConnection() = 0;
    // At the accept and after each reply that keeps the connection: sets its deadline.
    virtual void BeginRequest(THttpServerConnection &c, qint64 nowMs) = 0;
    // Bytes as they come from the socket, before Take sees them.
    virtual void Received(THttpServerConnection &, qsizetype) {}
    // Takes bytes of the request; returns how many it used. Once a reply is ready (Answer),
    // the rest belongs to the next request.
    virtual qsizetype Take(THttpServerConnection &c, const char *data, qsizetype size) = 0;
    // Whether a connection whose CheckMs has passed is to be cut; else it sets its next one.
    virtual bool Overdue(THttpServerConnection &, qint64) { return false; }
    // The moment since which the connection has waited without a byte of a request; with
    // every slot taken (in all, or of its address), the longest waiting makes room. -1: it
    // never does.
    virtual qint64 IdleSince(const THttpServerConnection &) const { return -1; }
    // The connection goes: what it holds is given back.
    virtual void Closed(THttpServerConnection &) {}
    // The reply for a peer not served at all, or null when it is.
    virtual const QByteArray *Refusal(const sockaddr_in &) { return nullptr; }

    // Told for the log, each at most once a minute but the last. NoteFull: every slot was
    // taken, in all or of one address; since the last such note, `evicted` newcomers got
    // the slot of an idle connection and `turnedAway` were answered busy.
    virtual void NoteFull(int /*evicted*/, int /*turnedAway*/) {}
    virtual void NoteOutOfDescriptors(int) {}
    virtual void NoteAcceptPaused(int) {}
    virtual void NoteCut(int) {}
};

struct THttpServerLoopOptions {
    // A connection beyond either is answered BusyReply as it is accepted.
    int MaxConnections = 1000;
    int MaxConnectionsPerAddress = 64;
    QByteArray BusyReply;
    int WriteTimeoutMs = 30000;
    // A connection must have waited so long without a byte of a request before it makes
    // room for a newcomer, so that a burst of newcomers cannot push out a peer accepted
    // with it before its first bytes were read.
    int IdleBeforeEvictionMs = 1000;
    // After a reply that ends the connection, and for a connection turned away, what the
    // peer still sends is read and dropped for so long, so that its unread bytes do not
    // turn the close into a reset that could destroy the reply before the peer has read it;
    // at most MaxLingering turned-away ones at once. 0: closed at once.
    int LingerMs = 0;
    int MaxLingering = 0;
    // A descriptor held in reserve, to answer BusyReply when the process has run out.
    bool ReserveDescriptor = false;
};

// How long a closed or turned-away connection lingers (see THttpServerLoopOptions).
inline constexpr int kHttpLingerMs = 2000;
// Connections turned away that may linger a moment beside the ones served.
int MaxLingeringRefusals(int maxConnections);
// The options of a listener that faces the network: its caps and busy reply, with closes
// and refusals that linger and a descriptor in reserve.
THttpServerLoopOptions NetworkLoopOptions(int maxConnections, int maxConnectionsPerAddress, int writeTimeoutMs,
                                          QByteArray busyReply);

// The phrase of a status line ("Not Found"); "Error" for one not sent here.
const char *HttpReasonPhrase(int status);

// The steady clock, in milliseconds, of the connections' deadlines.
qint64 HttpLoopNowMs();

struct TListenSocket {
    enum class TFailure { None, Address, Socket, Bind };
    int Fd = -1;
    int Port = 0;
    TFailure Failure = TFailure::None;
    int Error = 0; // errno of the failure
};
// A non-blocking IPv4 socket bound to address:port (0: any free port) and listening.
TListenSocket OpenListenSocket(const QString &address, int port);

class THttpServerLoop {
public:
    // Takes the listening socket; the protocol must outlive the loop.
    THttpServerLoop(THttpServerProtocol &protocol, const THttpServerLoopOptions &options, int listenFd);
    // Stops the thread and closes every connection.
    ~THttpServerLoop();
    THttpServerLoop(const THttpServerLoop &) = delete;
    THttpServerLoop &operator=(const THttpServerLoop &) = delete;

    bool IsValid() const { return m_epoll >= 0 && m_wake >= 0; }
    void Start();
    // Returns once the thread has ended.
    void Stop();

private:
    enum class TSpareAnswer { Answered, NoneWaiting, Unavailable };

    void Run();
    void Watch(int fd, quint32 events, int operation);
    int NextTimeoutMs() const;
    void Expire();
    void Accept();
    TSpareAnswer AnswerWithSpare();
    void NoteOutOfDescriptors(int error);
    bool EvictIdle(bool ofAddress, quint32 address);
    void NoteFull(bool madeRoom);
    void TurnAway(int fd, const QByteArray &reply);
    void AnswerAndShut(int fd, const QByteArray &reply);
    void DrainTurnedAway(int fd);
    void CloseTurnedAway(int fd);
    void Close(int fd);
    void Read(THttpServerConnection &c);
    void Feed(THttpServerConnection &c, const char *data, qsizetype size);
    void Write(THttpServerConnection &c);

    THttpServerProtocol &m_protocol;
    const THttpServerLoopOptions m_options;
    const int m_listen;
    int m_epoll = -1;
    int m_wake = -1;
    int m_spare = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    QByteArray m_readBuffer;
    qint64 m_acceptPausedUntil = 0;
    qint64 m_fullLoggedMs = 0;
    int m_evictedSinceNote = 0;
    int m_turnedAwaySinceNote = 0;
    qint64 m_descriptorsLoggedMs = 0;
    std::unordered_map<int, std::unique_ptr<THttpServerConnection>> m_connections;
    // Connections answered at once and closed, lingering a moment: the moment each goes.
    std::unordered_map<int, qint64> m_turnedAway;
    QHash<quint32, int> m_perAddress;
};

} // namespace kvl
