#include "core/transport/tcp_download.h"

#include "core/model/host_keys.h"
#include "core/model/report_document.h"
#include "core/model/report_files.h"
#include "foundation/clock.h"
#include "foundation/paths.h"
#include "foundation/switches.h"
#include "foundation/worker_pool.h"

#include <QBuffer>
#include <QFile>
#include <QSet>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <unistd.h>

namespace kvl {

namespace {

constexpr qint64 kMaxPackageLength = 2147483647;
constexpr qsizetype kReportReserveBytes = 32 * 1024;

// A received report gains at most a CR per line when it is stored; the loader must still
// read what a download accepted.
static_assert(2 * kMaxReceivedReportBytes <= kMaxReportFileBytes);

// Blank lines of a report carry nothing; lines of blanks neither.
bool IsBlankLine(const QString &line)
{
    return std::all_of(line.cbegin(), line.cend(), [](QChar ch) { return ch.unicode() <= ' '; });
}

QStringList WithoutBlankLines(const QStringList &lines)
{
    QStringList kept;
    for (const QString &line : lines) {
        if (!IsBlankLine(line))
            kept.append(line);
    }
    return kept;
}

bool IsBlankLine(QByteArrayView line, const TSingleByteText &map)
{
    return std::all_of(line.cbegin(), line.cend(), [&map](char byte) { return map.Char[uchar(byte)] <= u' '; });
}

// True when the map leaves every ASCII byte as it is.
bool KeepsAscii(const TSingleByteText &map)
{
    for (int byte = 0; byte < 0x80; ++byte) {
        if (map.Byte[byte] != char(byte))
            return false;
    }
    return true;
}

// Copies the line to `out` when all its bytes are ASCII; false, copying nothing, when one
// is not.
bool CopyAsciiLine(QByteArrayView line, char *out)
{
    const char *data = line.data();
    const qsizetype size = line.size();
    quint64 high = 0;
    qsizetype at = 0;
    for (; at + 8 <= size; at += 8) {
        quint64 word;
        std::memcpy(&word, data + at, 8);
        high |= word;
    }
    for (; at < size; ++at)
        high |= uchar(data[at]);
    if ((high & 0x8080808080808080ULL) != 0)
        return false;
    std::memcpy(out, data, size_t(size));
    return true;
}

bool IsEndOfData(QByteArrayView line, const TSingleByteText &map)
{
    const QLatin1String end(kEndOfData);
    if (line.size() != end.size())
        return false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (map.Char[uchar(line[i])] != char16_t(end[i].unicode()))
            return false;
    }
    return true;
}

// Targets are temporary names that the completion renames into place, so they are
// written directly, without a temporary of their own or a flush to disk, in plain system
// calls (a QFile costs several more per report). A file that could not be written whole
// is removed: no half report is taken for a received one.
Status WriteFileBytes(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return Status::Fail(QString::fromLocal8Bit(std::strerror(errno)));
    int error = 0;
    for (qsizetype written = 0; written < bytes.size() && error == 0;) {
        const ssize_t done = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (done > 0)
            written += done;
        else if (done == 0)
            error = EIO;
        else if (errno != EINTR)
            error = errno;
    }
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error == 0)
        return Status::Ok();
    ::unlink(name.constData());
    return Status::Fail(QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

TDownloadSource ChooseDownloadSource(const QString &host, int index, bool testMode)
{
    if (IsGUIDHostKey(host) && index == -1)
        return TDownloadSource::Pushed;
    // Only the poll list's own entries: a host whose name merely contains the word is an agent.
    if (IsWebServiceEntry(host))
        return TDownloadSource::WebService;
    return testMode ? TDownloadSource::Package : TDownloadSource::Report;
}

QString WebServiceAddress(const QString &server, const QString &providerId, const QString &clientId)
{
    const QString provider = QString::fromLatin1(QUrl::toPercentEncoding(providerId));
    if (clientId.isEmpty())
        return NormaliseURL(server) + QLatin1String(kGetClientsPage) + provider;
    return NormaliseURL(server) + QLatin1String(kGetClientDataPage) + provider + QLatin1String(kClientParameter)
        + QString::fromLatin1(QUrl::toPercentEncoding(clientId));
}

bool IsHtmlPage(const QString &text)
{
    // A page says so at its start; a report begins with its XML declaration.
    const QString start = text.left(1024).trimmed().toLower();
    return !start.startsWith(QLatin1String("<?xml"))
        && (start.startsWith(QLatin1String("<!doctype html")) || start.contains(QLatin1String("<html")));
}

bool IsWebServiceEntry(const QString &host)
{
    return host.startsWith(QLatin1String(kWebServicePrefix));
}

QString WebServiceClientHostKey(const QString &clientId)
{
    return QStringLiteral(".GUID-") + clientId.trimmed().toUpper();
}

QStringList ParseWebServiceClients(const QStringList &lines)
{
    QStringList clients;
    QSet<QString> seen;
    for (const QString &line : lines) {
        const QString id = line.trimmed();
        if (id.isEmpty() || id.contains(QLatin1Char(' '))
            || !MakeHostFolderName(WebServiceClientHostKey(id), QStringLiteral("0")))
            continue;
        if (seen.contains(id.toUpper()))
            continue;
        seen.insert(id.toUpper());
        clients.append(id);
        if (clients.size() >= kMaxWebServiceClients)
            break;
    }
    return clients;
}

TTCPDownloadSettings DefaultDownloadSettings()
{
    TTCPDownloadSettings settings;
    settings.TestMode = HasSwitch(SwitchTestMode);
    return settings;
}

TTCPDownload *TTCPDownload::Create(const QString &host, int port, const QString &targetFile, const QString &data,
                                   int index, const TTCPDownloadSettings &settings, QObject *context,
                                   THandler onComplete, PPushedReportFile pushed)
{
    auto *download = new TTCPDownload(host, port, targetFile, data, index, settings, std::move(pushed));
    connect(download, &TTCPDownload::Completed, context ? context : download, std::move(onComplete));
    PeerWorkerPool().Start([download] { download->Run(); });
    return download;
}

TTCPDownload::TTCPDownload(const QString &host, int port, const QString &targetFile, const QString &data, int index,
                           const TTCPDownloadSettings &settings, PPushedReportFile pushed)
    : m_host(host)
    , m_port(port)
    , m_targetFile(targetFile)
    , m_index(index)
    , m_data(data)
    , m_pushed(std::move(pushed))
    , m_source(ChooseDownloadSource(host, index, settings.TestMode))
    , m_settings(settings)
{
}

void TTCPDownload::Finish()
{
    emit Completed(this);
    // Deleted here rather than later: a deferred delete would be one more event, and one
    // more wake-up of the creator's loop, for every report. Nothing else is queued for
    // this object, and the handlers are done with it once the signal returns.
    delete this;
}

void TTCPDownload::Run()
{
    CloseHandedOverFiles();
    // Nothing may leave the worker's thread: a failure is a result like any other.
    try {
        if (CancelRequested())
            m_errorText = QLatin1String(kCancelledText);
        else
            Execute();
    } catch (const std::exception &error) {
        m_success = false;
        m_errorText = QLatin1String(kUnexpectedErrorText) + QLatin1String(": ") + QString::fromLocal8Bit(error.what());
    } catch (...) {
        m_success = false;
        m_errorText = QLatin1String(kUnexpectedErrorText);
    }
    m_cancelled = !m_success && CancelRequested();
    // This object lives in the creator's thread, so the hand-over is queued into the
    // creator's event loop, together with those of downloads ending about now; once it
    // is queued, no worker touches this object again.
    HandBackGathered([this] { QMetaObject::invokeMethod(this, &TTCPDownload::Finish, Qt::QueuedConnection); });
}

void TTCPDownload::Execute()
{
    const IClock &clock = m_settings.Clock ? *m_settings.Clock : SystemClock();
    m_startMs = clock.MonotonicMs();
    // Without a target nothing may be written: a relative path would land in whatever
    // folder the process runs in.
    if (m_source != TDownloadSource::WebService && m_targetFile.isEmpty()
        && !(m_source == TDownloadSource::Pushed && m_data == QLatin1String(kDisconnectData))) {
        m_errorText = m_localWriteError = QLatin1String(kNoTargetText);
        return;
    }
    switch (m_source) {
    case TDownloadSource::Pushed:
        StorePushed();
        break;
    case TDownloadSource::WebService:
        FetchWebService();
        break;
    case TDownloadSource::Package:
        DownloadPackage();
        break;
    case TDownloadSource::Report:
        DownloadReport();
        break;
    }
    // Made UTF-8 and tested here, the report costs the main thread only its load. A
    // web-service fetch is no report of its own: its clients' reports come back as pushed ones.
    if (m_success && m_source != TDownloadSource::WebService)
        m_report = ReceivedReportOf(m_report.Raw);
}

int TTCPDownload::ElapsedMs() const
{
    const IClock &clock = m_settings.Clock ? *m_settings.Clock : SystemClock();
    return int(std::clamp<qint64>(clock.MonotonicMs() - m_startMs, 0, INT_MAX));
}

QByteArray TTCPDownload::EncodeLines(const QStringList &lines) const
{
    QString text;
    for (const QString &line : lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return EncodeAgentText(text, m_settings.CodePage);
}

bool TTCPDownload::WriteTarget(const QStringList &lines)
{
    const QByteArray bytes = EncodeLines(lines);
    const Status written = WriteFileBytes(m_targetFile, bytes);
    if (!written)
        m_errorText = m_localWriteError = written.Error();
    else
        m_report.Raw = bytes;
    return written.IsOk();
}

TAgentLinkOptions TTCPDownload::LinkOptions() const
{
    TAgentLinkOptions options;
    options.Timeouts = m_settings.Timeouts;
    options.DeadlineMs = m_settings.DeadlineMs;
    options.CodePage = m_settings.CodePage;
    options.Cancel = m_settings.Cancel.get();
    return options;
}

namespace {

// The text's lines each ended by CR LF, as SplitTextLines and EncodeLines make them; none
// when the text is not plain ASCII.
std::optional<QByteArray> AsciiTextLines(const QString &text)
{
    const qsizetype size = text.size();
    QByteArray bytes(2 * size + 2, Qt::Uninitialized);
    char *out = bytes.data();
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.constData());
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = chars[i];
        if (c >= 0x80)
            return std::nullopt;
        if (c == u'\r' || c == u'\n') {
            *out++ = '\r';
            *out++ = '\n';
            if (c == u'\r' && i + 1 < size && chars[i + 1] == u'\n')
                ++i;
        } else {
            *out++ = char(c);
        }
    }
    if (size > 0 && chars[size - 1] != u'\r' && chars[size - 1] != u'\n') {
        *out++ = '\r';
        *out++ = '\n';
    }
    bytes.truncate(out - bytes.data());
    return bytes;
}

} // namespace

void TTCPDownload::StorePushed()
{
    if (m_pushed && m_pushed->InMemory()) {
        // In its final form already: written once, and loaded from the bytes in hand.
        const QByteArray bytes = m_pushed->Bytes();
        m_pushed.reset();
        const Status written = WriteFileBytes(m_targetFile, bytes);
        if (!written) {
            m_errorText = m_localWriteError = written.Error();
            return;
        }
        m_report.Raw = bytes;
        m_success = true;
        m_completeTime = ElapsedMs();
        return;
    }
    if (m_pushed) {
        // Written in its final form as it arrived: moved, not written again.
        const Result<QByteArray> moved = m_pushed->MoveTo(m_targetFile);
        m_pushed.reset();
        if (!moved) {
            m_errorText = m_localWriteError = moved.Error();
            return;
        }
        m_report.Raw = moved.Value();
        m_success = true;
        m_completeTime = ElapsedMs();
        return;
    }
    if (m_data == QLatin1String(kDisconnectData)) {
        m_errorText = QLatin1String(kHostSilentText);
        return;
    }
    // Pushed reports come one after another: plain ASCII takes one pass instead of a
    // list of lines and the converter.
    const std::optional<QByteArray> ascii =
        IsAsciiCompatibleCodePage(m_settings.CodePage) ? AsciiTextLines(m_data) : std::nullopt;
    if (ascii) {
        const Status written = WriteFileBytes(m_targetFile, *ascii);
        if (!written) {
            m_errorText = written.Error();
            return;
        }
        m_report.Raw = *ascii;
    } else if (!WriteTarget(SplitTextLines(m_data))) {
        return;
    }
    m_success = true;
    m_completeTime = ElapsedMs();
}

TDownloadOptions TTCPDownload::WebServiceOptions() const
{
    TDownloadOptions options = m_settings.WebOptions;
    if (m_settings.DeadlineMs > 0) {
        const int attempts = std::max(1, options.MaxAttempts);
        options.TransferTimeoutMs = std::min(options.TransferTimeoutMs, m_settings.DeadlineMs / attempts);
        options.ConnectTimeoutMs = std::min(options.ConnectTimeoutMs, options.TransferTimeoutMs);
    }
    options.MaxBodyBytes = std::min(options.MaxBodyBytes, m_settings.MaxReportBytes);
    options.Cancel = m_settings.Cancel.get();
    return options;
}

void TTCPDownload::FetchWebService()
{
    if (m_settings.WebServiceServer.trimmed().isEmpty()) {
        m_errorText = QLatin1String(kNoWebServiceText);
        return;
    }
    // The entry names the provider; its client list names the clients, and each client's
    // data is that client's report.
    const QString provider = m_host.mid(int(qstrlen(kWebServicePrefix))).trimmed();
    const QString address = WebServiceAddress(m_settings.WebServiceServer, provider, QString());
    const TDownloadOptions options = WebServiceOptions();

    QStringList fetched;
    QString reason;
    if (!DownloadURL(address, fetched, options, &reason)) {
        m_errorText = QLatin1String(kWebServiceFailedText) + QLatin1String(": ") + address + QLatin1String(" (")
            + reason + QLatin1Char(')');
        return;
    }
    const QString text = fetched.join(QLatin1String("\r\n"));
    // A service in maintenance answers 200 as well: a page, or nothing, is no list, and its
    // clients must not stay online on the strength of it.
    const QStringList clients = ParseWebServiceClients(SplitTextLines(text));
    QString noList;
    if (text.trimmed().isEmpty())
        noList = QStringLiteral("the client list is empty");
    else if (IsHtmlPage(text))
        noList = QStringLiteral("an HTML page instead of the client list");
    else if (clients.isEmpty())
        noList = QStringLiteral("the client list names no client");
    if (!noList.isEmpty()) {
        m_errorText = QLatin1String(kWebServiceFailedText) + QLatin1String(": ") + address + QLatin1String(" (")
            + noList + QLatin1Char(')');
        return;
    }
    if (m_targetFile.isEmpty()) {
        m_resultText = text;
    } else {
        const QStringList lines = SplitTextLines(text);
        if (!lines.isEmpty() && !WriteTarget(lines))
            return;
    }
    m_success = true;

    // A client whose data cannot be fetched is reported with the reason, so that it goes
    // offline as a polled host does. The whole fetch keeps to the download's deadline.
    qint64 total = 0;
    QString stopped;
    for (const QString &client : clients) {
        if (stopped.isEmpty() && m_settings.DeadlineMs > 0 && ElapsedMs() >= m_settings.DeadlineMs)
            stopped = QStringLiteral("not fetched: the poll's deadline of %1 ms had passed").arg(m_settings.DeadlineMs);
        if (CancelRequested())
            break;
        if (!stopped.isEmpty()) {
            m_webReports.append({client, QString(), stopped});
            continue;
        }
        QStringList report;
        const QString clientAddress = WebServiceAddress(m_settings.WebServiceServer, provider, client);
        if (!DownloadURL(clientAddress, report, options, &reason)) {
            m_webReports.append({client, QString(), reason + QLatin1String(": ") + clientAddress});
            continue;
        }
        const QString reportText = report.join(QLatin1String("\r\n"));
        // The notice of a silent host is no report, whoever sends it.
        if (reportText.trimmed().isEmpty() || reportText == QLatin1String(kDisconnectData)) {
            m_webReports.append({client, QString(), QStringLiteral("no report in the answer: ") + clientAddress});
            continue;
        }
        if (IsHtmlPage(reportText)) {
            m_webReports.append({client, QString(), QStringLiteral("an HTML page instead of a report: ") + clientAddress});
            continue;
        }
        total += reportText.size() * qint64(sizeof(QChar));
        if (total > kMaxWebServiceBytes) {
            stopped = QStringLiteral("not fetched: the provider's reports together exceed %1 bytes")
                          .arg(kMaxWebServiceBytes);
            m_webReports.append({client, QString(), stopped});
            continue;
        }
        m_webReports.append({client, reportText, QString()});
    }
    m_completeTime = ElapsedMs();
}

void TTCPDownload::DownloadReport()
{
    m_connectTime = -1;
    TAgentLinkOptions options = LinkOptions();
    options.MaxLineLength = kReportLineLimit;
    options.LongLines = TLongLines::Split;
    options.MaxReadBytes = m_settings.MaxReportBytes;
    options.SettleUs = kReportSettleUs;
    TAgentLink link(options);

    QByteArray collected;
    Status status = link.Connect(m_host, m_port);
    if (status) {
        m_connectTime = ElapsedMs();
        status = link.SendLine(QLatin1String(kReportCommand));
    }
    if (status)
        status = ReceiveReport(link, collected);
    link.Close();
    if (status && !collected.isEmpty()) {
        const Status written = WriteFileBytes(m_targetFile, collected);
        if (!written) {
            // The agent answered; only this server failed to keep its report.
            m_errorText = m_localWriteError = written.Error();
            return;
        }
        // The report may wait for the main thread a while, as many do when a fleet's
        // reports arrive together: it keeps only the room it fills.
        collected.squeeze();
        m_report.Raw = collected;
    }

    if (!status) {
        m_errorText = status.Error();
        // A stop cut the reply off, not the agent.
        if (CancelRequested())
            return;
        // The partial reply stays beside the target for whoever looks into the failure;
        // when even that cannot be written there is nothing more to do about it.
        collected += EncodeLines({status.Error() + QLatin1String("  ") + m_host});
        (void)WriteFileBytes(ErrorFileName(m_targetFile), collected);
        return;
    }
    m_success = !collected.isEmpty();
    if (!m_success)
        m_errorText = QLatin1String(kEmptyReplyText);
    m_completeTime = ElapsedMs();
}

Status TTCPDownload::ReceiveReport(TAgentLink &link, QByteArray &text) const
{
    const std::optional<TSingleByteText> map = SingleByteText(m_settings.CodePage);
    if (!map) {
        QStringList partial;
        const Result<QStringList> reply = link.ReadUntilEndOfData(&partial);
        text = EncodeLines(WithoutBlankLines(reply ? reply.Value() : partial));
        return reply ? Status::Ok() : Status::Fail(reply.Error());
    }
    const bool asciiKept = KeepsAscii(*map);
    for (;;) {
        const Result<QByteArrayView> line = link.ReadLineBytes();
        if (!line)
            return Status::Fail(line.Error());
        const QByteArrayView bytes = line.Value();
        if (IsEndOfData(bytes, *map))
            return Status::Ok();
        if (IsBlankLine(bytes, *map))
            continue;
        // Room for a usual report at once rather than growing it line by line, taken only
        // once the agent answers: a full budget of downloads waiting on slow agents would
        // otherwise hold that much each for nothing.
        if (text.isEmpty())
            text.reserve(kReportReserveBytes);
        const qsizetype at = text.size();
        text.resize(at + bytes.size() + 2);
        char *out = text.data() + at;
        // A line of plain ASCII, as most are, is copied whole.
        if (asciiKept && CopyAsciiLine(bytes, out)) {
            out += bytes.size();
        } else {
            for (const char byte : bytes)
                *out++ = map->Byte[uchar(byte)];
        }
        *out++ = '\r';
        *out = '\n';
    }
}

void TTCPDownload::DownloadPackage()
{
    m_connectTime = -1;
    TAgentLinkOptions options = LinkOptions();
    // The length, the package and the end-of-data line.
    options.MaxReadBytes = 8 + m_settings.MaxPackageBytes + options.MaxLineLength + 2;
    TAgentLink link(options);

    Status status = link.Connect(m_host, m_port);
    if (status) {
        m_connectTime = ElapsedMs();
        status = link.SendLine(QLatin1String(kPackageCommand));
    }
    if (!status) {
        m_errorText = status.Error();
        return;
    }

    // A reply whose package cannot be read ends here: without a report nothing that
    // follows can make the download succeed.
    auto packageFailure = [this](const QString &error) { m_errorText = QLatin1String(kPackageErrorPrefix) + error; };
    const Result<QByteArray> prefix = link.ReadBytes(8);
    if (!prefix)
        return packageFailure(prefix.Error());
    const qint64 length = qFromBigEndian<qint64>(prefix.Value().constData());
    if (length < 0 || length > kMaxPackageLength)
        return packageFailure(QLatin1String(kBadPackageLengthText));
    if (length > m_settings.MaxPackageBytes)
        return packageFailure(QLatin1String(kPackageTooLargeText));
    const Result<QByteArray> package = link.ReadBytes(length);
    if (!package)
        return packageFailure(package.Error());

    QStringList lines;
    {
        TVxStreams streams(m_settings.PackageKey);
        const Status loaded = streams.LoadFromBytes(package.Value());
        if (!loaded)
            return packageFailure(loaded.Error());
        QBuffer report;
        report.open(QIODevice::ReadWrite);
        if (!streams.GetStream(QLatin1String(kReportEntryName), report))
            m_errorText = QLatin1String(kNoReportEntryText);
        else if (report.size() > m_settings.MaxReportBytes)
            return packageFailure(QLatin1String(kReplyTooLargeText));
        else
            lines = SplitTextLines(DecodeAgentText(report.data(), m_settings.CodePage));
    }

    const Result<QString> last = link.ReadLine();
    link.Close();
    if (!last) {
        m_errorText = last.Error();
        return;
    }
    if (last.Value() != QLatin1String(kEndOfData)) {
        lines.clear();
        m_errorText = QLatin1String(kNoEndOfDataText);
    }
    if (!lines.isEmpty()) {
        if (!WriteTarget(lines))
            return;
        m_success = true;
    } else if (m_errorText.isEmpty()) {
        m_errorText = QLatin1String(kEmptyReplyText);
    }
    m_completeTime = ElapsedMs();
}

} // namespace kvl
