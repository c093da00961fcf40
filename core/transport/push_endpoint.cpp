/*
 * Serves the push endpoint by plugging TProtocol into THttpServerLoop, which owns the connections
 * and calls back into NewConnection, BeginRequest, Received, Take, Overdue, Closed and the Note
 * hooks. For each request, Take feeds bytes first to a head reader. StartBody then checks the
 * method, framing, limits and budgets and sets up a body reader. On the send-data route, a form
 * stream reader passes the decoded data field to a report writer and content matcher; other bodies
 * gather in SmallBody. FinishRequest decodes the parameters, asks DecidePushRequest, hands a
 * report to be stored to the owner's handler and replies. Two shared budgets, body bytes and
 * memory, are taken as bytes arrive and given back by ReleaseBody or passed on to the report.
 */
#include "core/transport/push_endpoint.h"

#include "core/alerts/net_log.h"

#include "core/transport/push_request_reader.h"
#include "core/transport/tcp_download.h"
#include "foundation/data_folder.h"
#include "foundation/text_routines.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvl {
namespace {

// Each "%XX" turns three input bytes into one, so the output never outgrows the input: the buffer
// is sized to the input and truncated at the end. For example, "a%41+b" gives "aA b", and "%4" or
// "%zz" stays as written.
QByteArray DecodeFormBytes(std::string_view text)
{
    QByteArray bytes(qsizetype(text.size()), Qt::Uninitialized);
    char *out = bytes.data();
    const size_t size = text.size();
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        int high = 0;
        int low = 0;
        if (c == '+') {
            *out++ = ' ';
        } else if (c == '%' && i + 2 < size && (high = HexDigitValue(text[i + 1])) >= 0
                   && (low = HexDigitValue(text[i + 2])) >= 0) {
            *out++ = char(high * 16 + low);
            i += 2;
        } else {
            *out++ = c;
        }
    }
    bytes.truncate(out - bytes.data());
    return bytes;
}

// Plain ASCII needs no converter in a code page that keeps it as it is.
QString FormBytesText(const QByteArray &bytes, const QByteArray &codePage, bool asciiCompatible)
{
    // Takes the Latin-1 shortcut only when every byte is below 0x80 and the code page keeps ASCII
    // as it is. Any byte at or above 0x80 goes through DecodeAgentText with the code page.
    if (asciiCompatible && std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    return DecodeAgentText(bytes, codePage);
}

QString DecodeFormText(std::string_view text, const QByteArray &codePage, bool asciiCompatible)
{
    return FormBytesText(DecodeFormBytes(text), codePage, asciiCompatible);
}

// A client id is a name the agent chose, sent percent-encoded as UTF-8 by anything of this
// century: read in the agents' code page, "café" would become a host of its own named
// "cafÃ©". Bytes that are no UTF-8 come from an older agent and its code page.
QString ClientIdText(const QByteArray &bytes, const QByteArray &codePage, bool asciiCompatible)
{
    // Stateless, so hasError reflects only these bytes. Plain ASCII is valid UTF-8 and is taken
    // here; only invalid sequences fall back to the code page.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? FormBytesText(bytes, codePage, asciiCompatible) : text;
}

} // namespace

// An empty pair is skipped, and a pair without "=" gets an empty value. For example, "a=1&&b"
// yields ("a","1") and ("b",""). Only the client parameter's value is read as UTF-8 first; every
// other name and value is read in the code page.
void DecodeFormParameters(std::string_view text, const QByteArray &codePage, bool asciiCompatible,
                          QList<QPair<QString, QString>> &parameters)
{
    size_t start = 0;
    // Uses "<=" so a text ending in "&" still visits its trailing empty pair, which is then
    // skipped. After the last pair, start becomes size + 1 and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view pair = text.substr(start, end - start);
        if (!pair.empty()) {
            const size_t equals = pair.find('=');
            const std::string_view name = pair.substr(0, equals);
            // With no "=", substr(0, npos) above takes the whole pair as the name.
            const std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
            const QString key = DecodeFormText(name, codePage, asciiCompatible);
            parameters.append({key, key == QLatin1String(kPushClientParameter)
                                        ? ClientIdText(DecodeFormBytes(value), codePage, asciiCompatible)
                                        : DecodeFormText(value, codePage, asciiCompatible)});
        }
        start = end + 1;
    }
}

namespace {

// The cap on the kept client value in the form reader; a longer value is marked incomplete, and
// ClientOf then drops it.
constexpr qsizetype kMaxClientBytes = 1024;
// After a reply that ends the connection, what the peer still sends is read and dropped
// for a moment, so that its unread bytes do not turn the close into a reset that could
// destroy the reply before the peer has read it.
// A peer that knocks all day is told in the log once in this while.
constexpr qint64 kForbiddenLogIntervalMs = 60000;
// A connection's socket, and the spool file of the report it brings.
constexpr int kDescriptorsPerPushConnection = 2;
// Used under the data folder when the options leave SpoolFolder empty.
constexpr char kSpoolFolderName[] = "push-spool";

// The path as the request names it: "%XX" decoded ("+" stays), read as UTF-8.
QString DecodedPath(const QByteArray &path)
{
    // fromPercentEncoding decodes only "%XX", so "+" keeps its meaning as a plus in a path, unlike
    // in form fields.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(path));
}

// Per-request state layered on the loop's connection. BeginRequest resets the head side, and
// ReleaseBody clears the body side and returns its budgets.
struct TPushConnection : THttpServerConnection {
    enum class TPhase { Head, Body };

    TPhase Phase = TPhase::Head;
    // The moment the current request began; the head and request deadlines are both counted from
    // it.
    qint64 StartMs = 0;
    // Requests answered on this connection. It picks KeepAliveMs over HeadTimeoutMs as the wait
    // for the next request, and reaching KeepAliveMaxRequests closes the connection.
    int Requests = 0;

    // Bytes received in all, and where the body's current span began; the span ends at
    // CheckMs.
    qint64 ReceivedBytes = 0;
    qint64 SpanStartBytes = 0;

    // Present only in the head phase; StartBody and Refuse reset it.
    std::unique_ptr<THttpHeadReader> HeadReader;
    THttpRequestHead Head;
    QString Path;
    TPushRoute Route = TPushRoute::NotFound;
    std::unique_ptr<THttpBodyReader> Body;
    // MaxBodyBytes on the send-data route, kMaxOtherBodyBytes otherwise; TakeBody counts raw body
    // bytes against it.
    qint64 BodyLimit = 0;
    qint64 BodyBytes = 0; // taken from the budget
    qint64 MemoryBytes = 0; // taken from the memory budget for the report
    int Refusal = 0;      // a status decided while the body came
    // The body of a request without a Form, parsed as a whole in FinishRequest.
    QByteArray SmallBody;
    // Taken at StartBody, so a PublishFilters call during a long body does not change that
    // request's decision.
    PPushFilterSnapshot Filters;
    // Writer, Matcher and Form exist only on the send-data route; Form's receiver writes through
    // c.Writer and c.Matcher.
    std::unique_ptr<TPushReportWriter> Writer;
    std::unique_ptr<TPushContentMatcher> Matcher;
    std::unique_ptr<TFormStreamReader> Form;
};

// The cast holds because NewConnection creates only TPushConnection objects.
TPushConnection &Push(THttpServerConnection &c)
{
    return static_cast<TPushConnection &>(c);
}

const TPushConnection &Push(const THttpServerConnection &c)
{
    return static_cast<const TPushConnection &>(c);
}

} // namespace

// What a push request is and leads to; the connections themselves are the loop's.
class TPushEndpoint::TProtocol : public THttpServerProtocol {
public:
    // The budgets are shared pointers because a stored report keeps them and gives back its bytes
    // after the connection is gone. m_minSpanBytes with the defaults is 256 * 10000 / 1000 = 2560
    // bytes per span, and never less than 1.
    TProtocol(TPushEndpoint &owner, const TPushEndpointOptions &options, QString spoolFolder)
        : m_owner(owner), m_options(options), m_spool(std::move(spoolFolder)),
          m_asciiCompatible(IsAsciiCompatibleCodePage(options.CodePage)),
          m_budget(std::make_shared<TPushBodyBudget>(options.BodyBudgetBytes)),
          m_memoryBudget(std::make_shared<TPushBodyBudget>(options.MemoryBudgetBytes)),
          m_minSpanBytes(std::max<qint64>(1, qint64(options.MinBodyBytesPerSecond) * options.BodyStallMs / 1000)),
          m_forbiddenReply("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    {
    }

    // The 503 reply, with its Retry-After, is built once here for the loop to send when it turns a
    // connection away.
    THttpServerLoopOptions LoopOptions() const
    {
        return NetworkLoopOptions(m_options.MaxConnections, m_options.MaxConnectionsPerAddress, m_options.WriteTimeoutMs,
                                  "HTTP/1.1 503 Service Unavailable\r\nRetry-After: "
                                      + QByteArray::number(m_options.RetryAfterSeconds)
                                      + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }

    std::unique_ptr<THttpServerConnection> NewConnection() override { return std::make_unique<TPushConnection>(); }

    // The first request on a connection waits HeadTimeoutMs for its head; later ones wait
    // KeepAliveMs for their first byte. CheckMs gets a time only once a body starts.
    void BeginRequest(THttpServerConnection &connection, qint64 now) override
    {
        TPushConnection &c = Push(connection);
        c.Phase = TPushConnection::TPhase::Head;
        c.CheckMs = 0;
        c.StartMs = now;
        c.DeadlineMs = now + (c.Requests > 0 ? m_options.KeepAliveMs : m_options.HeadTimeoutMs);
        c.HeadReader = std::make_unique<THttpHeadReader>();
        c.Head = THttpRequestHead();
        c.Refusal = 0;
        c.CloseAfterReply = false;
    }

    void Received(THttpServerConnection &c, qsizetype bytes) override { Push(c).ReceivedBytes += bytes; }

    // Hands received bytes to the request's readers, until a reply is ready.
    qsizetype Take(THttpServerConnection &connection, const char *data, qsizetype size) override
    {
        TPushConnection &c = Push(connection);
        const qsizetype given = size;
        while (size > 0 && c.Reading()) {
            if (c.Phase == TPushConnection::TPhase::Head) {
                // The first byte of a kept-alive request replaces the KeepAliveMs wait with the
                // head timeout from StartMs. For example, with the defaults the deadline moves
                // from StartMs + 5000 to StartMs + 20000.
                if (!c.HeadReader->Started())
                    c.DeadlineMs = c.StartMs + m_options.HeadTimeoutMs;
                const qsizetype used = c.HeadReader->Feed(data, size);
                data += used;
                size -= used;
                if (c.HeadReader->State() == THttpReadState::Failed)
                    Refuse(c, c.HeadReader->ErrorStatus());
                else if (c.HeadReader->State() == THttpReadState::Done)
                    StartBody(c);
                continue;
            }
            // TakeBody runs inside the body reader's Feed, so it only records a refusal in
            // c.Refusal; the reply is sent after Feed returns.
            const qsizetype used =
                c.Body->Feed(data, size, [&](const char *piece, qsizetype length) { TakeBody(c, piece, length); });
            data += used;
            size -= used;
            // A recorded 413 or 503 takes precedence over the reader's own failure, which becomes
            // 400.
            if (c.Refusal != 0)
                Refuse(c, c.Refusal);
            else if (c.Body->State() == THttpReadState::Failed)
                Refuse(c, 400);
            else if (c.Body->State() == THttpReadState::Done)
                FinishRequest(c);
        }
        return given - size;
    }

    // A body must bring its bytes in every span, or the request is cut.
    bool Overdue(THttpServerConnection &connection, qint64 now) override
    {
        TPushConnection &c = Push(connection);
        if (c.ReceivedBytes - c.SpanStartBytes < m_minSpanBytes)
            return true;
        c.SpanStartBytes = c.ReceivedBytes;
        c.CheckMs = now + m_options.BodyStallMs;
        return false;
    }

    // Counts as idle only while the request's head has not begun, from StartMs; the NoteFull log
    // speaks of idle connections closed to make room. Returns -1 otherwise.
    qint64 IdleSince(const THttpServerConnection &connection) const override
    {
        const TPushConnection &c = Push(connection);
        return c.Phase == TPushConnection::TPhase::Head && !c.HeadReader->Started() ? c.StartMs : -1;
    }

    // Returns the budgets whatever phase the connection was in when it closed.
    void Closed(THttpServerConnection &c) override { ReleaseBody(Push(c)); }

    // The allow list is checked on the address in host byte order; nullptr lets the connection in.
    const QByteArray *Refusal(const sockaddr_in &peer) override
    {
        if (m_options.Allowed.Allows(ntohl(peer.sin_addr.s_addr)))
            return nullptr;
        NoteForbidden(peer);
        return &m_forbiddenReply;
    }

    // The two counts are totals since the previous such line, as the loop reports them.
    void NoteFull(int evicted, int turnedAway) override
    {
        WriteNetLog(QStringLiteral("Push endpoint: all %1 connections in use, or an address's %2; since the last "
                                   "such line %3 idle connection(s) closed to make room, %4 answered 503")
                        .arg(m_options.MaxConnections)
                        .arg(m_options.MaxConnectionsPerAddress)
                        .arg(evicted)
                        .arg(turnedAway));
    }

    void NoteOutOfDescriptors(int error) override
    {
        WriteNetLog(QStringLiteral("Push endpoint: out of descriptors (%1), connections answered 503 for now")
                        .arg(QString::fromLocal8Bit(std::strerror(error))));
    }

    void NoteAcceptPaused(int error) override
    {
        WriteNetLog(QStringLiteral("Push endpoint: connections not accepted for now (%1)")
                        .arg(QString::fromLocal8Bit(std::strerror(error))));
    }

    void NoteCut(int stalled) override
    {
        WriteNetLog(QStringLiteral("Push endpoint: %1 request(s) cut, their body below %2 bytes in %3 ms")
                        .arg(stalled)
                        .arg(m_minSpanBytes)
                        .arg(m_options.BodyStallMs));
    }

private:
    // Said once a minute at most, with how many came meanwhile: a peer that knocks all
    // day must not fill the log.
    void NoteForbidden(const sockaddr_in &peer)
    {
        // Counts this refusal too. Since m_forbiddenLoggedMs starts at 0, the first one is always
        // logged. After that, a refusal 61 s later logs every refusal counted since the last line,
        // itself included.
        ++m_forbidden;
        const qint64 now = HttpLoopNowMs();
        if (m_forbiddenLoggedMs != 0 && now - m_forbiddenLoggedMs < kForbiddenLogIntervalMs)
            return;
        // Zero-filled, so the text is empty if inet_ntop fails.
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        WriteNetLog(QStringLiteral("Push endpoint: connection from %1 refused (403), not in PushAllowed=%2; "
                                   "%3 refused since the last such line")
                        .arg(QString::fromLatin1(text), m_options.Allowed.Text())
                        .arg(m_forbidden));
        m_forbiddenLoggedMs = now;
        m_forbidden = 0;
    }

    // Zeroes its counters, so a later call, for example Closed after Refuse, gives nothing back
    // twice.
    void ReleaseBody(TPushConnection &c)
    {
        if (c.BodyBytes > 0)
            m_budget->Give(c.BodyBytes);
        c.BodyBytes = 0;
        if (c.MemoryBytes > 0)
            m_memoryBudget->Give(c.MemoryBytes);
        c.MemoryBytes = 0;
        c.Writer.reset();
        c.Form.reset();
        c.Matcher.reset();
        c.Body.reset();
        c.SmallBody.clear();
        c.Filters.reset();
    }

    // Checks run in order: method, framing, route, a body on GET or HEAD, the size limit, free
    // budget, then 100-continue and the reader setup. Each failing check replies at once and
    // returns.
    void StartBody(TPushConnection &c)
    {
        c.Head = c.HeadReader->Head();
        c.HeadReader.reset();
        const QByteArray &method = c.Head.Method;
        if (method != "GET" && method != "HEAD" && method != "POST") {
            Refuse(c, 405);
            return;
        }
        // Conflicting or malformed framing headers have already set ErrorStatus; see
        // BodyFramingOf.
        const THttpBodyFraming framing = BodyFramingOf(c.Head);
        if (framing.ErrorStatus != 0) {
            Refuse(c, framing.ErrorStatus);
            return;
        }
        c.Path = DecodedPath(c.Head.Path());
        c.Route = RoutePushPath(c.Path);
        const bool hasBody = framing.Chunked || framing.Length > 0;
        // If the body were left unread, its bytes would be parsed as the next request. Closing
        // after the reply avoids that; c.Filters stays empty on this path.
        if (method != "POST" && hasBody) {
            // Not read, so never taken for the next request: answered, then closed.
            c.CloseAfterReply = true;
            FinishRequest(c);
            return;
        }
        c.BodyLimit = c.Route == TPushRoute::SendData ? m_options.MaxBodyBytes : kMaxOtherBodyBytes;
        // A declared length is refused before any body byte is read. Chunked bodies are checked
        // piece by piece in TakeBody instead.
        if (!framing.Chunked && framing.Length > c.BodyLimit) {
            Refuse(c, 413);
            return;
        }
        // Only a first check against the room left now; the bytes are actually taken per piece in
        // TakeBody, where a full budget gives 503 as well.
        if (!framing.Chunked && framing.Length > m_budget->Limit() - m_budget->Used()) {
            Refuse(c, 503);
            return;
        }
        // Sent only after every check has passed, so a refused client is never invited to send.
        // The send result is ignored, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
        if (hasBody && c.Head.Header("expect").toLower() == "100-continue") {
            static const QByteArray goOn = "HTTP/1.1 100 Continue\r\n\r\n";
            [[maybe_unused]] const ssize_t sent = ::send(c.Fd, goOn.constData(), size_t(goOn.size()), MSG_NOSIGNAL);
        }
        c.Filters = m_owner.Filters();
        if (c.Route == TPushRoute::SendData) {
            // A report declared larger than memory keeps goes to its spool file from the start.
            const qint64 keep = framing.Chunked || framing.Length <= m_options.KeepInMemoryBytes
                ? m_options.KeepInMemoryBytes
                : 0;
            if (keep > 0 && m_memoryBudget->Take(keep))
                c.MemoryBytes = keep;
            c.Writer = std::make_unique<TPushReportWriter>(m_spool, m_options.CodePage, kMaxReceivedReportBytes,
                                                           c.MemoryBytes);
            // Built only when a filter is active, so FinishRequest treats a missing matcher as no
            // hit.
            if (c.Filters->FilterOut || c.Filters->FilterOnly)
                c.Matcher = std::make_unique<TPushContentMatcher>(*c.Filters, m_options.CodePage);
            // Only the data field is passed on, decoded, to the writer and matcher; the client
            // field is kept up to kMaxClientBytes, and every other field is skipped.
            c.Form = std::make_unique<TFormStreamReader>(
                QByteArray(kPushDataParameter), QList<QByteArray>{QByteArray(kPushClientParameter)}, kMaxClientBytes,
                [&c](const char *data, qsizetype size) {
                    c.Writer->Write(data, size);
                    if (c.Matcher)
                        c.Matcher->Feed(data, size);
                });
        }
        // A Content-Length of 0 leaves the reader Done at once, so the request is finished here
        // without waiting for bytes.
        c.Body = std::make_unique<THttpBodyReader>(framing);
        c.Phase = TPushConnection::TPhase::Body;
        // From here the request deadline replaces the head deadline, and the first stall span
        // starts with the bytes received so far.
        c.DeadlineMs = c.StartMs + m_options.RequestTimeoutMs;
        c.SpanStartBytes = c.ReceivedBytes;
        c.CheckMs = HttpLoopNowMs() + m_options.BodyStallMs;
        if (c.Body->State() == THttpReadState::Done)
            FinishRequest(c);
    }

    // Once a refusal is recorded, later pieces are dropped. Raw encoded bytes count both against
    // BodyLimit and against the shared budget.
    void TakeBody(TPushConnection &c, const char *data, qsizetype size)
    {
        if (c.Refusal != 0)
            return;
        if (c.BodyBytes + size > c.BodyLimit) {
            c.Refusal = 413;
            return;
        }
        if (!m_budget->Take(size)) {
            c.Refusal = 503;
            return;
        }
        c.BodyBytes += size;
        if (c.Form)
            c.Form->Feed(data, size);
        else
            c.SmallBody.append(data, size);
    }

    // Returns a null string when the field never came or was cut at kMaxClientBytes, so no
    // parameter is added.
    QString ClientOf(const TFormStreamReader &form) const
    {
        QByteArray bytes;
        bool complete = false;
        // An id longer than any folder name can be is no id.
        if (!form.Kept(QByteArray(kPushClientParameter), bytes, complete) || !complete)
            return QString();
        return ClientIdText(bytes, m_options.CodePage, m_asciiCompatible);
    }

    void FinishRequest(TPushConnection &c)
    {
        TPushRequest push;
        push.Path = c.Path;
        // c.Filters is empty when StartBody finished a non-POST request with a body before taking
        // a snapshot; the current one is fetched then.
        const PPushFilterSnapshot filters = c.Filters ? c.Filters : m_owner.Filters();
        const QByteArray query = c.Head.Query();
        TPushDecision decision;
        PPushedReportFile report;
        if (c.Form) {
            // A posted form comes before the query: its fields are the ones the sender typed.
            c.Form->Finish();
            c.Form->Feed(query.constData(), query.size());
            c.Form->Finish();
            const QString client = ClientOf(*c.Form);
            if (!client.isNull())
                push.Parameters.append({QLatin1String(kPushClientParameter), client});
            const bool written = c.Writer->Finish();
            // The writer reports it went past its report cap, and the whole push is refused.
            if (c.Writer->Over()) {
                Refuse(c, 413);
                return;
            }
            TPushDataFacts facts;
            facts.Storable =
                IsStorablePushText(c.Writer->FirstBytes(), c.Writer->TextBytes(), m_options.CodePage);
            facts.FilterOutHit = c.Matcher && c.Matcher->FilterOutHit();
            facts.FilterOnlyHit = c.Matcher && c.Matcher->FilterOnlyHit();
            decision = DecidePushRequest(push, *filters, facts);
            // A write failure matters only when the decision is to store; a push that is not
            // stored is answered as decided.
            if (decision.Store && !written) {
                WriteNetLog(QStringLiteral("Push from %1 not taken: the report could not be spooled (%2)")
                                .arg(c.Remote, c.Writer->Error()));
                Refuse(c, 503);
                return;
            }
            if (decision.Store && c.Writer->InMemory()) {
                QByteArray bytes = c.Writer->TakeBytes();
                // The report keeps only the memory its bytes occupy, and the rest of the
                // reservation goes back. For example, with 131072 reserved and a capacity of
                // 40000, the report holds 40000 and 91072 are returned.
                const qint64 held = std::min(c.MemoryBytes, qint64(bytes.capacity()));
                report = std::make_shared<TPushedReportFile>(std::move(bytes), c.BodyBytes, m_budget, held,
                                                             m_memoryBudget);
                m_memoryBudget->Give(c.MemoryBytes - held);
                // Zeroed so that ReleaseBody below does not give the same bytes back a second
                // time.
                c.BodyBytes = c.MemoryBytes = 0; // the report holds them now
            } else if (decision.Store) {
                report = std::make_shared<TPushedReportFile>(c.Writer->TakeFile(), c.BodyBytes, m_budget);
                c.BodyBytes = 0; // the spool file holds them now
            }
        } else {
            DecodeFormParameters(std::string_view(c.SmallBody.constData(), size_t(c.SmallBody.size())),
                                 m_options.CodePage, m_asciiCompatible, push.Parameters);
            DecodeFormParameters(std::string_view(query.constData(), size_t(query.size())), m_options.CodePage,
                                 m_asciiCompatible, push.Parameters);
            decision = DecidePushRequest(push, *filters);
        }
        // Frees the readers and any budget still held before the handler runs and the reply is
        // queued.
        ReleaseBody(c);
        if (report && m_owner.m_onReport)
            m_owner.m_onReport(decision.HostKey, std::move(report));
        ++c.Requests;
        // The connection closes on an unread body, on a client that did not ask to keep it, or at
        // the request cap.
        const bool close = c.CloseAfterReply || !c.Head.KeepAlive() || c.Requests >= m_options.KeepAliveMaxRequests;
        Reply(c, decision.StatusCode, decision.ContentType, decision.Body, close);
    }

    // Logs only 413, and 503 on the send-data route. Every refusal closes the connection.
    void Refuse(TPushConnection &c, int status)
    {
        if (status == 413)
            WriteNetLog(QStringLiteral("Push from %1 refused: body over %2 bytes").arg(c.Remote).arg(c.BodyLimit));
        else if (status == 503 && c.Writer)
            WriteNetLog(QStringLiteral("Push from %1 refused: too many push bytes in flight").arg(c.Remote));
        ReleaseBody(c);
        c.HeadReader.reset();
        Reply(c, status, "text/plain", HttpReasonPhrase(status), true);
    }

    // HTTP/1.0 closes by default, so keep-alive is stated only for it. A HEAD reply keeps the real
    // Content-Length but sends no body.
    void Reply(TPushConnection &c, int status, const QByteArray &type, const QByteArray &body, bool close)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + HttpReasonPhrase(status) + "\r\nServer: "
            + m_options.ServerSoftware.toUtf8() + "\r\nContent-Type: " + type + "\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n";
        if (close)
            out += "Connection: close\r\n";
        else if (!c.Head.Http11)
            out += "Connection: keep-alive\r\n";
        out += "\r\n";
        c.Answer(std::move(out), c.Head.Method != "HEAD" ? body : QByteArray(), close);
    }

    TPushEndpoint &m_owner;
    const TPushEndpointOptions m_options;
    const QString m_spool;
    const bool m_asciiCompatible;
    std::shared_ptr<TPushBodyBudget> m_budget;
    std::shared_ptr<TPushBodyBudget> m_memoryBudget;
    const qint64 m_minSpanBytes;
    const QByteArray m_forbiddenReply;
    qint64 m_forbiddenLoggedMs = 0;
    int m_forbidden = 0; // refused since the last line about them
};

// Starts from two descriptors per connection and lowers the count until sockets, spool files, the
// lingering refusals MaxLingeringRefusals allows and one reserve fit. The result is at least 1,
// even for 0 or negative input.
int PushConnectionsFor(int descriptors)
{
    int connections = std::max(0, descriptors / kDescriptorsPerPushConnection);
    // One more is held in reserve to answer when the process has no descriptor left.
    while (connections > 1
           && kDescriptorsPerPushConnection * connections + MaxLingeringRefusals(connections) + 1 > descriptors)
        --connections;
    return std::max(1, connections);
}

// Starts with an empty filter snapshot, so Filters() has something to return before the first
// PublishFilters.
TPushEndpoint::TPushEndpoint(TReportHandler onReport)
    : m_onReport(std::move(onReport)), m_filters(MakePushFilterSnapshot({}, false, {}, false, {}))
{
}

TPushEndpoint::~TPushEndpoint()
{
    Stop();
}

// Requests already running keep the snapshot they took, because they hold their own shared pointer
// to it.
void TPushEndpoint::PublishFilters(PPushFilterSnapshot filters)
{
    std::lock_guard lock(m_filtersMutex);
    m_filters = std::move(filters);
}

PPushFilterSnapshot TPushEndpoint::Filters() const
{
    std::lock_guard lock(m_filtersMutex);
    return m_filters;
}

// Stops any running endpoint first. Stale spool files are removed before the loop starts, so no
// file of a live request is touched. The members are assigned only once everything has succeeded.
Status TPushEndpoint::Start(const TPushEndpointOptions &options)
{
    Stop();
    const auto failed = [&](int error) {
        return Status::Fail(QStringLiteral("Could not bind socket to %1:%2 (%3)")
                                .arg(options.BindAddress)
                                .arg(options.Port)
                                .arg(QString::fromLocal8Bit(std::strerror(error))));
    };
    const TListenSocket listening = OpenListenSocket(options.BindAddress, options.Port);
    if (listening.Fd < 0)
        return failed(listening.Error);
    const int fd = listening.Fd;
    const QString spool =
        options.SpoolFolder.isEmpty() ? GetDataFolder() + QLatin1String(kSpoolFolderName) : options.SpoolFolder;
    if (!QDir().mkpath(spool)) {
        ::close(fd);
        return Status::Fail(QStringLiteral("Could not create the folder %1").arg(spool));
    }
    // Only the owning user may read, write or list the spooled reports.
    QFile::setPermissions(spool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    RemoveStaleSpoolFiles(spool);
    // The loop keeps a reference to the protocol, so m_protocol must outlive m_loop; Stop resets
    // them in that order.
    auto protocol = std::make_unique<TProtocol>(*this, options, spool);
    auto loop = std::make_unique<THttpServerLoop>(*protocol, protocol->LoopOptions(), fd);
    if (!loop->IsValid())
        return failed(errno);
    m_boundPort = listening.Port;
    m_protocol = std::move(protocol);
    m_loop = std::move(loop);
    m_loop->Start();
    return Status::Ok();
}

void TPushEndpoint::Stop()
{
    // The loop first: its connections give back what they hold to the protocol.
    m_loop.reset();
    m_protocol.reset();
}

} // namespace kvl
