#include "agent/push_tls.h"

#include "agent/ip_address.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>

namespace kvl::agent {

namespace {

// The newest reason OpenSSL queued, and the queue emptied so that it says nothing stale
// about the next push.
QString QueuedReason()
{
    unsigned long code = 0;
    unsigned long newest = 0;
    while ((code = ERR_get_error()) != 0)
        newest = code;
    if (newest == 0)
        return QString();
    char text[256];
    ERR_error_string_n(newest, text, sizeof text);
    return QString::fromLatin1(text);
}

} // namespace

std::unique_ptr<TPushTls> TPushTls::Start(int fd, const QString &host, const QString &caFile, QString *error)
{
    ERR_clear_error();
    std::unique_ptr<TPushTls> tls(new TPushTls);
    // A context per push rather than one for the agent's life: a push comes every few
    // minutes, and the trust store's certificates are not kept in memory between them.
    tls->m_context = SSL_CTX_new(TLS_client_method());
    if (!tls->m_context) {
        *error = QStringLiteral("TLS cannot be set up: %1").arg(QueuedReason());
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(tls->m_context, TLS1_2_VERSION);
    SSL_CTX_set_verify(tls->m_context, SSL_VERIFY_PEER, nullptr);
    const bool trusted = caFile.isEmpty()
                             ? SSL_CTX_set_default_verify_paths(tls->m_context) == 1
                             : SSL_CTX_load_verify_locations(tls->m_context, caFile.toLocal8Bit().constData(), nullptr) == 1;
    if (!trusted) {
        *error = caFile.isEmpty() ? QStringLiteral("the system's trust store cannot be read: %1").arg(QueuedReason())
                                  : QStringLiteral("the CA file %1 cannot be read: %2").arg(caFile, QueuedReason());
        return nullptr;
    }
    tls->m_ssl = SSL_new(tls->m_context);
    if (!tls->m_ssl || SSL_set_fd(tls->m_ssl, fd) != 1) {
        *error = QStringLiteral("TLS cannot be set up: %1").arg(QueuedReason());
        return nullptr;
    }
    const QByteArray name = host.toUtf8();
    X509_VERIFY_PARAM *verify = SSL_get0_param(tls->m_ssl);
    if (TIpAddress::Parse(host)) {
        // An address is matched against the certificate's IP addresses; SNI carries names only.
        X509_VERIFY_PARAM_set1_ip_asc(verify, name.constData());
    } else {
        X509_VERIFY_PARAM_set_hostflags(verify, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(tls->m_ssl, name.constData()) != 1 || SSL_set_tlsext_host_name(tls->m_ssl, name.constData()) != 1) {
            *error = QStringLiteral("TLS cannot be set up for %1: %2").arg(host, QueuedReason());
            return nullptr;
        }
    }
    SSL_set_connect_state(tls->m_ssl);
    return tls;
}

TPushTls::~TPushTls()
{
    // No close_notify: the answer has arrived or the push is given up, and the socket closes.
    SSL_free(m_ssl);
    SSL_CTX_free(m_context);
}

ssize_t TPushTls::Send(const char *data, size_t size)
{
    ERR_clear_error();
    size_t written = 0;
    const int result = SSL_write_ex(m_ssl, data, size, &written);
    return result == 1 ? ssize_t(written) : Result(result);
}

ssize_t TPushTls::Receive(char *data, size_t size)
{
    ERR_clear_error();
    size_t read = 0;
    const int result = SSL_read_ex(m_ssl, data, size, &read);
    if (result == 1)
        return ssize_t(read);
    if (SSL_get_error(m_ssl, result) == SSL_ERROR_ZERO_RETURN)
        return 0;
    return Result(result);
}

ssize_t TPushTls::Result(int result)
{
    const int code = SSL_get_error(m_ssl, result);
    m_wantsWrite = code == SSL_ERROR_WANT_WRITE;
    if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
        errno = EAGAIN;
        return -1;
    }
    const int savedErrno = errno;
    const long verified = SSL_get_verify_result(m_ssl);
    const QString reason = QueuedReason();
    if (verified != X509_V_OK) {
        m_error = QStringLiteral("the server's certificate does not verify: %1")
                      .arg(QString::fromLatin1(X509_verify_cert_error_string(verified)));
    } else if (!reason.isEmpty()) {
        m_error = QStringLiteral("TLS failed: %1").arg(reason);
    } else if (code == SSL_ERROR_SYSCALL && savedErrno != 0) {
        m_error = QStringLiteral("TLS failed: %1").arg(QString::fromLocal8Bit(std::strerror(savedErrno)));
    } else {
        m_error = QStringLiteral("the server closed the connection during TLS");
    }
    errno = EPROTO;
    return -1;
}

} // namespace kvl::agent
