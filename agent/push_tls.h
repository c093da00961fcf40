#pragma once
// TLS for a push to an https address: OpenSSL on the socket the push client connected,
// driven by the same readiness events as the plain road. The server's certificate must
// chain to the system's trust store or to the CA file the configuration names, and name
// the host of the push address (a name, or an IP address for an address given as one);
// the name goes out as SNI. Nothing of the report is written before the handshake and
// that check have passed. The system's OpenSSL 3 (libssl3) is loaded at the first push
// over https.
#include <QString>

#include <memory>

#include <sys/types.h>

struct ssl_st;
struct ssl_ctx_st;

namespace kvl::agent {

class TPushTls {
public:
    // caFile: PEM certificates to trust instead of the system's store; empty: the store.
    // Null with the reason when the CA file or the TLS library cannot be set up.
    static std::unique_ptr<TPushTls> Start(int fd, const QString &host, const QString &caFile, QString *error);
    ~TPushTls();
    TPushTls(const TPushTls &) = delete;
    TPushTls &operator=(const TPushTls &) = delete;

    // As send(2) and recv(2) on the socket, the handshake first: the bytes moved; 0 from
    // Receive when the server closed; -1 with errno EAGAIN while the connection waits for
    // the socket (WantsWrite: to take bytes, else to bring some), -1 with errno EPROTO
    // when TLS failed, with the reason in Error.
    ssize_t Send(const char *data, size_t size);
    ssize_t Receive(char *data, size_t size);
    bool WantsWrite() const { return m_wantsWrite; }
    const QString &Error() const { return m_error; }

private:
    TPushTls() = default;
    ssize_t Result(int result);

    ssl_ctx_st *m_context = nullptr;
    ssl_st *m_ssl = nullptr;
    bool m_wantsWrite = false;
    QString m_error;
};

} // namespace kvl::agent
