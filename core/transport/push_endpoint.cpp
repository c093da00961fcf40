#include "core/transport/push_endpoint.h"

#include "core/alerts/net_log.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace kvl {
namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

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
        } else if (c == '%' && i + 2 < size && (high = HexValue(text[i + 1])) >= 0
                   && (low = HexValue(text[i + 2])) >= 0) {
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
QString DecodeFormText(std::string_view text, const QByteArray &codePage, bool asciiCompatible)
{
    const QByteArray bytes = DecodeFormBytes(text);
    if (asciiCompatible && std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    return DecodeAgentText(bytes, codePage);
}

std::string QueryOf(const std::string &target)
{
    const size_t question = target.find('?');
    return question == std::string::npos ? std::string() : target.substr(question + 1);
}

void Reply(httplib::Response &response, const TPushDecision &decision)
{
    response.status = decision.StatusCode;
    response.set_content(decision.Body.constData(), size_t(decision.Body.size()), decision.ContentType.constData());
}

void RefuseOversize(const httplib::Request &request, httplib::Response &response, qint64 limit)
{
    WriteNetLog(QStringLiteral("Push from %1 refused: body over %2 bytes")
                    .arg(QString::fromStdString(request.remote_addr))
                    .arg(limit));
    response.status = 413;
    response.set_content("Payload Too Large", "text/plain");
    // What is left of the body must not be read as the next request.
    response.set_header("Connection", "close");
}

} // namespace

void DecodeFormParameters(std::string_view text, const QByteArray &codePage, bool asciiCompatible,
                          QList<QPair<QString, QString>> &parameters)
{
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view pair = text.substr(start, end - start);
        if (!pair.empty()) {
            const size_t equals = pair.find('=');
            const std::string_view name = pair.substr(0, equals);
            const std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
            parameters.append({DecodeFormText(name, codePage, asciiCompatible),
                               DecodeFormText(value, codePage, asciiCompatible)});
        }
        start = end + 1;
    }
}

TPushEndpoint::TPushEndpoint(TReportHandler onReport)
    : m_onReport(std::move(onReport)), m_filters(MakePushFilterSnapshot({}, false, {}, false, {}))
{
}

TPushEndpoint::~TPushEndpoint()
{
    Stop();
}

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

void TPushEndpoint::Install(httplib::Server &server)
{
    const TPushEndpointOptions &o = m_options;
    server.new_task_queue = [threads = size_t(std::max(1, o.ConnectionThreads))] {
        return new httplib::ThreadPool(threads);
    };
    server.set_address_family(AF_INET);
    server.set_read_timeout(o.ReadTimeoutSeconds, 0);
    server.set_write_timeout(o.WriteTimeoutSeconds, 0);
    server.set_keep_alive_timeout(o.KeepAliveSeconds);
    server.set_keep_alive_max_count(size_t(std::max(1, o.KeepAliveMaxRequests)));
    // A body the library reads itself (a method without our reader) is capped as well.
    server.set_payload_max_length(size_t(o.MaxBodyBytes));
    server.set_default_headers({{"Server", o.ServerSoftware.toStdString()}});
    // The library's own options would add SO_REUSEPORT on some builds, letting a second
    // server share a port that is in use; only a quick rebind after a stop is wanted.
    server.set_socket_options([this](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        m_listenSocket = sock;
    });

    const auto answer = [this](const httplib::Request &request, httplib::Response &response,
                               std::string_view body) {
        TPushRequest push;
        push.Path = QString::fromStdString(request.path);
        // A posted form comes before the query: its fields are the ones the sender typed.
        DecodeFormParameters(body, m_options.CodePage, m_asciiCompatible, push.Parameters);
        DecodeFormParameters(QueryOf(request.target), m_options.CodePage, m_asciiCompatible, push.Parameters);
        const TPushDecision decision = DecidePushRequest(push, *Filters());
        if (decision.Store && m_onReport)
            m_onReport(decision.HostKey, push.Value(kPushDataParameter));
        Reply(response, decision);
    };

    // HEAD requests are answered by the GET handler, without the body.
    server.Get(".*", [answer](const httplib::Request &request, httplib::Response &response) {
        answer(request, response, std::string_view());
    });
    server.Post(".*", [this, answer](const httplib::Request &request, httplib::Response &response,
                                     const httplib::ContentReader &reader) {
        const qint64 limit = m_options.MaxBodyBytes;
        if (request.has_header("Content-Length")) {
            const std::string length = request.get_header_value("Content-Length");
            char *end = nullptr;
            errno = 0;
            const unsigned long long declared = std::strtoull(length.c_str(), &end, 10);
            if (errno != 0 || end == length.c_str() || declared > quint64(limit)) {
                RefuseOversize(request, response, limit);
                return;
            }
        }
        std::string body;
        bool over = false;
        const bool complete = reader([&](const char *data, size_t size) {
            if (qint64(body.size()) + qint64(size) > limit) {
                over = true;
                return false;
            }
            body.append(data, size);
            return true;
        });
        if (over) {
            RefuseOversize(request, response, limit);
            return;
        }
        // A body cut short (the sender gave up or timed out) is no report.
        if (!complete) {
            response.status = 400;
            response.set_content("Bad Request", "text/plain");
            response.set_header("Connection", "close");
            return;
        }
        answer(request, response, body);
    });
}

Status TPushEndpoint::Start(const TPushEndpointOptions &options)
{
    Stop();
    m_options = options;
    m_asciiCompatible = IsAsciiCompatibleCodePage(options.CodePage);
    auto server = std::make_unique<httplib::Server>();
    Install(*server);
    const std::string address = options.BindAddress.toStdString();
    errno = 0;
    int port = options.Port;
    bool bound = false;
    if (port == 0) {
        port = server->bind_to_any_port(address);
        bound = port > 0;
    } else {
        bound = server->bind_to_port(address, port);
    }
    if (!bound) {
        const int error = errno;
        return Status::Fail(QStringLiteral("Could not bind socket to %1:%2 (%3)")
                                .arg(options.BindAddress)
                                .arg(options.Port)
                                .arg(QString::fromLocal8Bit(std::strerror(error ? error : EADDRINUSE))));
    }
    // The library listens with a backlog of 5: a burst of agents connecting at once would
    // be dropped and reset. Listening again only raises the backlog.
    ::listen(m_listenSocket, SOMAXCONN);
    m_boundPort = port;
    m_server = std::move(server);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    m_listener = std::thread([server = m_server.get(), ended] {
        server->listen_after_bind();
        *ended = true;
    });
    // stop() does nothing until the listener runs: wait for it, so a stop never hangs.
    while (!m_server->is_running() && !*ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Status::Ok();
}

void TPushEndpoint::Stop()
{
    if (!m_server)
        return;
    m_server->stop();
    if (m_listener.joinable())
        m_listener.join();
    m_server.reset();
}

} // namespace kvl
