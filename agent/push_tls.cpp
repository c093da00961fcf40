#include "agent/push_tls.h"

#include "agent/ip_address.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>

#include <dlfcn.h>

namespace kvl::agent {

namespace {

// OpenSSL is loaded at the first push over https, not linked: an agent that pushes over
// http or not at all keeps the memory it had without it (half a megabyte of the library's
// relocations alone).
#define KVL_OPENSSL_FUNCTIONS(X)                                                                                       \
    X(TLS_client_method) X(SSL_CTX_new) X(SSL_CTX_free) X(SSL_CTX_ctrl) X(SSL_CTX_set_verify)                          \
    X(SSL_CTX_set_default_verify_paths) X(SSL_CTX_load_verify_locations) X(SSL_new) X(SSL_free) X(SSL_set_fd)         \
    X(SSL_get0_param) X(SSL_set1_host) X(SSL_ctrl) X(SSL_set_connect_state) X(SSL_write_ex) X(SSL_read_ex)             \
    X(SSL_get_error) X(SSL_get_verify_result) X(X509_VERIFY_PARAM_set1_ip_asc) X(X509_VERIFY_PARAM_set_hostflags)      \
    X(X509_verify_cert_error_string) X(ERR_get_error) X(ERR_error_string_n) X(ERR_clear_error)

struct TOpenSsl {
#define KVL_OPENSSL_POINTER(name) decltype(&::name) name = nullptr;
    KVL_OPENSSL_FUNCTIONS(KVL_OPENSSL_POINTER)
#undef KVL_OPENSSL_POINTER
};

// The functions, or null with the reason; loaded once and kept for the agent's life.
const TOpenSsl *OpenSsl(QString *error)
{
    static TOpenSsl functions;
    static bool tried = false;
    static QString failure;
    if (!tried) {
        tried = true;
        void *library = ::dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            failure = QStringLiteral("OpenSSL 3 (libssl3) cannot be loaded: %1").arg(QString::fromLocal8Bit(::dlerror()));
        } else {
#define KVL_OPENSSL_RESOLVE(name)                                                                                      \
    if (failure.isEmpty()) {                                                                                           \
        functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name));                                 \
        if (!functions.name)                                                                                           \
            failure = QStringLiteral("OpenSSL 3 (libssl3) lacks %1").arg(QLatin1String(#name));                        \
    }
            KVL_OPENSSL_FUNCTIONS(KVL_OPENSSL_RESOLVE)
#undef KVL_OPENSSL_RESOLVE
        }
    }
    if (!failure.isEmpty()) {
        *error = failure;
        return nullptr;
    }
    return &functions;
}

const TOpenSsl *g_ssl = nullptr;

// The newest reason OpenSSL queued, and the queue emptied so that it says nothing stale
// about the next push.
QString QueuedReason()
{
    unsigned long code = 0;
    unsigned long newest = 0;
    while ((code = g_ssl->ERR_get_error()) != 0)
        newest = code;
    if (newest == 0)
        return QString();
    char text[256];
    g_ssl->ERR_error_string_n(newest, text, sizeof text);
    return QString::fromLatin1(text);
}

} // namespace

std::unique_ptr<TPushTls> TPushTls::Start(int fd, const QString &host, const QString &caFile, QString *error)
{
    g_ssl = OpenSsl(error);
    if (!g_ssl)
        return nullptr;
    g_ssl->ERR_clear_error();
    std::unique_ptr<TPushTls> tls(new TPushTls);
    // A context per push rather than one for the agent's life: a push comes every few
    // minutes, and the trust store's certificates are not kept in memory between them.
    tls->m_context = g_ssl->SSL_CTX_new(g_ssl->TLS_client_method());
    if (!tls->m_context) {
        *error = QStringLiteral("TLS cannot be set up: %1").arg(QueuedReason());
        return nullptr;
    }
    // SSL_CTX_set_min_proto_version, a macro over SSL_CTX_ctrl.
    g_ssl->SSL_CTX_ctrl(tls->m_context, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    g_ssl->SSL_CTX_set_verify(tls->m_context, SSL_VERIFY_PEER, nullptr);
    const bool trusted = caFile.isEmpty()
                             ? g_ssl->SSL_CTX_set_default_verify_paths(tls->m_context) == 1
                             : g_ssl->SSL_CTX_load_verify_locations(tls->m_context, caFile.toLocal8Bit().constData(), nullptr) == 1;
    if (!trusted) {
        *error = caFile.isEmpty() ? QStringLiteral("the system's trust store cannot be read: %1").arg(QueuedReason())
                                  : QStringLiteral("the CA file %1 cannot be read: %2").arg(caFile, QueuedReason());
        return nullptr;
    }
    tls->m_ssl = g_ssl->SSL_new(tls->m_context);
    if (!tls->m_ssl || g_ssl->SSL_set_fd(tls->m_ssl, fd) != 1) {
        *error = QStringLiteral("TLS cannot be set up: %1").arg(QueuedReason());
        return nullptr;
    }
    const QByteArray name = host.toUtf8();
    X509_VERIFY_PARAM *verify = g_ssl->SSL_get0_param(tls->m_ssl);
    if (TIpAddress::Parse(host)) {
        // An address is matched against the certificate's IP addresses; SNI carries names only.
        g_ssl->X509_VERIFY_PARAM_set1_ip_asc(verify, name.constData());
    } else {
        g_ssl->X509_VERIFY_PARAM_set_hostflags(verify, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // SSL_set_tlsext_host_name, a macro over SSL_ctrl.
        const long sni = g_ssl->SSL_ctrl(tls->m_ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                                         const_cast<char *>(name.constData()));
        if (g_ssl->SSL_set1_host(tls->m_ssl, name.constData()) != 1 || sni != 1) {
            *error = QStringLiteral("TLS cannot be set up for %1: %2").arg(host, QueuedReason());
            return nullptr;
        }
    }
    g_ssl->SSL_set_connect_state(tls->m_ssl);
    return tls;
}

TPushTls::~TPushTls()
{
    // No close_notify: the answer has arrived or the push is given up, and the socket closes.
    g_ssl->SSL_free(m_ssl);
    g_ssl->SSL_CTX_free(m_context);
}

ssize_t TPushTls::Send(const char *data, size_t size)
{
    g_ssl->ERR_clear_error();
    size_t written = 0;
    const int result = g_ssl->SSL_write_ex(m_ssl, data, size, &written);
    return result == 1 ? ssize_t(written) : Result(result);
}

ssize_t TPushTls::Receive(char *data, size_t size)
{
    g_ssl->ERR_clear_error();
    size_t read = 0;
    const int result = g_ssl->SSL_read_ex(m_ssl, data, size, &read);
    if (result == 1)
        return ssize_t(read);
    if (g_ssl->SSL_get_error(m_ssl, result) == SSL_ERROR_ZERO_RETURN)
        return 0;
    return Result(result);
}

ssize_t TPushTls::Result(int result)
{
    const int code = g_ssl->SSL_get_error(m_ssl, result);
    m_wantsWrite = code == SSL_ERROR_WANT_WRITE;
    if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
        errno = EAGAIN;
        return -1;
    }
    const int savedErrno = errno;
    const long verified = g_ssl->SSL_get_verify_result(m_ssl);
    const QString reason = QueuedReason();
    if (verified != X509_V_OK) {
        m_error = QStringLiteral("the server's certificate does not verify: %1")
                      .arg(QString::fromLatin1(g_ssl->X509_verify_cert_error_string(verified)));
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
