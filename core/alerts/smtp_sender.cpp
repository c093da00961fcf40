/*
 * Sends composed mails over SMTP through libcurl and runs each send of TMailSender on a worker
 * thread. StartSend copies the settings, message, clock time and callback into a shared TSendJob
 * and starts a QThread that runs RunSendJob. RunSendJob may dial first, then calls DeliverMail,
 * which checks host, port and password before it composes the mail and hands it to SmtpSendMail.
 * When the thread finishes, Finish runs on the sender's thread, shows the balloon, calls the done
 * callback and emits SendFinished. Only one worker exists at a time, and a shared atomic flag lets
 * the destructor break a transfer off.
 */
#include "core/alerts/smtp_sender.h"

#include "core/alerts/net_log.h"
#include "core/server/settings.h"
#include "core/transport/download.h"
#include "foundation/clock.h"
#include "foundation/lang_text.h"
#include "foundation/network.h"
#include "foundation/system_info.h"

#include <QThread>
#include <QUrl>

#include <curl/curl.h>
#include <cstring>
#include <mutex>

namespace kvl {

namespace {

// Text ids for LangText; SendResultTexts pairs each sent id with its error id for test, status and
// alert mails.
constexpr int kAlertMailSent = 143;
constexpr int kAlertMailError = 142;
constexpr int kStatusMailSent = 177;
constexpr int kStatusMailError = 176;
constexpr int kTestMailSent = 316;
constexpr int kTestMailError = 317;
constexpr int kBalloonSeconds = 5;
// With SSL or TLS on, this port makes ExplicitTLS choose STARTTLS even when only UseSSL is set.
constexpr int kSubmissionPort = 587;

constexpr char kDamagedPasswordText[] =
    "Send: the stored SMTP password is damaged (its check sum failed); nothing was sent. Enter the password again.";
constexpr char kDamagedPasswordError[] = "The stored SMTP password is damaged; enter it again.";

void InitCurlOnce()
{
    // curl_global_init must not run on two threads at once; call_once runs it a single time
    // whichever thread arrives first.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Read cursor over the mail bytes for ReadUpload; the QByteArray it points at must outlive
// curl_easy_perform.
struct TUpload {
    const QByteArray *data = nullptr;
    qsizetype position = 0;
};

size_t ReadUpload(char *buffer, size_t size, size_t count, void *user)
{
    auto *upload = static_cast<TUpload *>(user);
    // Copies at most size*count bytes from the cursor. A 1000-byte mail with 16384 bytes of room
    // goes in one call, and the next call returns 0, which ends the upload.
    const qsizetype room = qsizetype(size * count);
    const qsizetype length = qMin(room, upload->data->size() - upload->position);
    memcpy(buffer, upload->data->constData() + upload->position, size_t(length));
    upload->position += length;
    return size_t(length);
}

// The server's answers, as the debug stream hands them in (one or more lines a call).
int KeepServerAnswers(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    // For SMTP, incoming header data is the server's reply lines; every other kind of debug data
    // is ignored, and the callback returns 0 in every case.
    if (type != CURLINFO_HEADER_IN)
        return 0;
    auto *answers = static_cast<QStringList *>(user);
    // Splitting at '\n' and trimming drops the '\r' and empty pieces: "250-a\r\n250 b\r\n" gives
    // the two entries "250-a" and "250 b".
    for (const QByteArray &line : QByteArray(data, qsizetype(size)).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            answers->append(QString::fromUtf8(trimmed));
    }
    return 0;
}

int CheckCancel(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *cancel = static_cast<const std::atomic<bool> *>(user);
    // A nonzero return makes curl abort the transfer with CURLE_ABORTED_BY_CALLBACK; a null flag
    // never aborts.
    return cancel && cancel->load() ? 1 : 0;
}

QByteArray SmtpURL(const TSmtpConnection &c)
{
    QString host = c.Host.trimmed();
    // An IPv6 literal needs brackets in the URL: "::1" becomes "[::1]", and "[::1]" stays as it
    // is.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    // The path of an SMTP address is the name the client gives in EHLO.
    return (c.ImplicitTLS() ? QByteArray("smtps://") : QByteArray("smtp://")) + host.toUtf8() + ':'
           + QByteArray::number(c.Port) + '/' + QUrl::toPercentEncoding(c.LocalName);
}

} // namespace

// --- connection ---

bool TSmtpConnection::ExplicitTLS() const
{
    // UseTLS always means STARTTLS, and UseSSL alone means STARTTLS only on 587. UseSSL on 465
    // therefore is not explicit, while UseSSL on 587 is.
    return (UseSSL || UseTLS) && (Port == kSubmissionPort || UseTLS);
}

bool TSmtpConnection::ImplicitTLS() const
{
    return (UseSSL || UseTLS) && !ExplicitTLS();
}

bool TSmtpConnection::UsesLogin() const
{
    // On an encrypted connection a user alone is enough and an empty password is sent; a plain
    // connection logs in only with both.
    if (UseSSL || UseTLS)
        return !User.isEmpty();
    return !User.isEmpty() && !Password.isEmpty();
}

QString SmtpPortRefusal(const TSmtpConnection &connection)
{
    return PortRefusal(QStringLiteral("MailSMTPPort"), connection.Port, connection.RefusedPort);
}

QString SmtpLocalName(const QString &computerName)
{
    const qsizetype underscore = computerName.indexOf(QLatin1Char('_'));
    // "OFFICE_PC" has its underscore at index 6 and gives "OFFICE". "AB_X" has it at index 2 and
    // keeps the whole name, as does a name without an underscore (-1).
    return underscore >= 3 ? computerName.left(underscore) : computerName;
}

Status SmtpSendMail(const TSmtpConnection &connection, const QString &senderAddress, const QStringList &recipients,
                    const QByteArray &mail, const std::atomic<bool> *cancel, QStringList *answers)
{
    // Covers a direct call made without a TMailSender having run the init before.
    InitCurlOnce();
    CURL *curl = curl_easy_init();
    if (!curl)
        return Status::Fail(QStringLiteral("The mail client could not be started."));

    // curl writes its detailed message here during perform, so the buffer must stay alive until
    // after curl_easy_perform.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray url = SmtpURL(connection);
    const QByteArray from = '<' + senderAddress.trimmed().toUtf8() + '>';
    const QByteArray user = connection.User.toUtf8();
    const QByteArray password = connection.Password.toUtf8();
    const QByteArray caFile = connection.CAFile.toUtf8();
    // The recipient list and the upload cursor are used during perform; the list is freed only
    // after it.
    curl_slist *rcpt = nullptr;
    for (const QString &address : recipients)
        rcpt = curl_slist_append(rcpt, ('<' + address.toUtf8() + '>').constData());
    TUpload upload{&mail, 0};

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // Limits curl to the two SMTP schemes, whatever the URL holds.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // Keeps curl from using signals for its time-outs, which a worker thread needs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(connection.ConnectTimeoutMs));
    // This option takes whole seconds: 30000 ms gives 30, and 500 ms gives 0, which is raised to
    // 1.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(qMax(1, connection.ResponseTimeoutMs / 1000)));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(connection.TransferTimeoutMs));
    // CURLUSESSL_ALL makes the send fail when the server does not offer STARTTLS; implicit TLS
    // comes from the smtps scheme instead.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(connection.ExplicitTLS() ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    if (connection.UsesLogin()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        // Forces the AUTH LOGIN mechanism rather than letting curl pick one of the server's.
        curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(mail.size()));
    // The transfer-info callback is called only with progress on, and CheckCancel is the only way
    // cancel reaches curl.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckCancel);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, cancel);
    if (answers) {
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, KeepServerAnswers);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, answers);
        // curl calls the debug function only in verbose mode, so the answer lines need both.
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    }

    const CURLcode code = curl_easy_perform(curl);
    long response = 0;
    // Read before cleanup; it stays 0 when no server answer came, and the error text then gets no
    // code.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    if (code == CURLE_OK)
        return Status::Ok();

    // curl's detail mostly ends with its summary ("Failed to connect to ... port 25 after
    // 0 ms: Couldn't connect to server"): the summary is said once.
    const QString summary = QString::fromUtf8(curl_easy_strerror(code));
    const QString detail = QString::fromUtf8(errorBuffer).trimmed();
    // The detail "Failed to connect ... : Couldn't connect to server" contains the summary and is
    // used alone; an empty detail gives the summary alone; any other detail follows "summary: ".
    QString error = detail.isEmpty()             ? summary
                    : detail.contains(summary) ? detail
                                               : summary + QStringLiteral(": ") + detail;
    // A refused login, for example, adds " (server answer 535)".
    if (response > 0)
        error += QStringLiteral(" (server answer %1)").arg(response);
    return Status::Fail(error);
}

TSendResultTexts SendResultTexts(const QString &title, const QString &text, bool statusFlag)
{
    // Equal title and text mark a test mail; the check comes before statusFlag, so a test wins
    // over a status mail.
    if (title == text)
        return {LangText(kTestMailSent), LangText(kTestMailError)};
    if (statusFlag)
        return {LangText(kStatusMailSent), LangText(kStatusMailError)};
    return {LangText(kAlertMailSent), LangText(kAlertMailError)};
}

bool TSystemDialUp::InternetAvailable()
{
    return kvl::InternetAvailable(m_reachabilityHost);
}

Status TSystemDialUp::Dial()
{
    return DialDefaultConnection();
}

// --- sender ---

struct TMailSender::TSendJob {
    // Given by the main thread; the worker only reads them.
    TSmtpConnection Connection;
    TMailMessage Message;
    QDateTime Date;
    QString MailAgent;
    QString PictureFolder;
    QString ReachabilityHost;
    bool MailConnect = false;
    bool CloseConnection = false;
    QString Title;
    QString Text;
    bool StatusFlag = false;
    // Called by Finish on the sender's thread with Ok; the worker never calls it.
    std::function<void(bool)> Done;
    // Filled by the worker, read by the main thread after it ended.
    bool Ok = false;
    // Set only when dialling failed; DeliverMail is then skipped and Ok stays false.
    bool DialFailed = false;
    QString Error;
};

namespace {

// The message is taken by value because PrepareMHTMail changes it; the job's own copy stays as
// built.
Status DeliverMail(const TSmtpConnection &connection, TMailMessage message, const QDateTime &date,
                   const QString &mailAgent, const QString &pictureFolder, const std::atomic<bool> *cancel)
{
    // The HTML step runs before the blank-host check, so it also runs when nothing is sent.
    if (BodyLooksLikeHTML(message.Body, Qt::CaseInsensitive))
        PrepareMHTMail(message, pictureFolder);
    // A blank server sends nothing and counts as done.
    if (connection.Host.trimmed().isEmpty())
        return Status::Ok();
    // A refused port fails before any network step and gets its own log line.
    if (const QString refusal = SmtpPortRefusal(connection); !refusal.isEmpty()) {
        WriteNetLog(QStringLiteral("Send: %1; nothing was sent").arg(refusal));
        return Status::Fail(refusal);
    }
    // A damaged password reads as none; with a user set, the send was meant to log in.
    if (connection.PasswordDamaged && !connection.User.isEmpty()) {
        WriteNetLog(QLatin1String(kDamagedPasswordText));
        return Status::Fail(QLatin1String(kDamagedPasswordError));
    }
    // A composing error becomes the send's failure without any connection being made.
    const Result<QByteArray> mail = ComposeMail(message, date, mailAgent, connection.LocalName);
    Status sent = mail ? SmtpSendMail(connection, message.SenderAddress, message.AllRecipients(), mail.Value(), cancel)
                       : Status::Fail(mail.Error());
    // Each failure from composing or sending is logged with host and port.
    if (!sent)
        WriteNetLog(QStringLiteral("Send: %1:%2: %3").arg(connection.Host).arg(connection.Port).arg(sent.Error()));
    return sent;
}

} // namespace

TMailSender::TMailSender(const TServerSettings &settings, IBalloonNotifier *balloons, IDialUpConnection *dialUp,
                         const IClock &clock, QObject *parent)
    : QObject(parent), m_settings(settings), m_balloons(balloons), m_dialUp(dialUp), m_clock(clock),
      m_pictureFolder(GetTempFolderOS())
{
    // Before any worker thread can touch curl.
    InitCurlOnce();
    // SetConnectionDefaults replaces all of m_defaults, this EHLO name included.
    m_defaults.LocalName = SmtpLocalName(GetComputerNameText());
}

TMailSender::~TMailSender()
{
    // The flag aborts curl at its next progress callback, and wait joins the thread before it is
    // deleted; a dial step in progress is not cut short by the flag.
    if (m_worker) {
        m_cancel->store(true);
        m_worker->wait();
        delete m_worker;
    }
}

TSmtpConnection SmtpConnectionFromSettings(const TServerSettings &settings, TSmtpConnection c)
{
    // Only the server and login fields come from the settings; time-outs, LocalName and CAFile
    // stay as in the defaults passed in.
    c.Host = settings.MailSMTPServer.trimmed();
    c.Port = settings.MailSMTPPort;
    c.RefusedPort = settings.MailSMTPPortRefused;
    c.UseSSL = settings.MailUseSSL;
    c.UseTLS = settings.MailUseTLS;
    c.User = settings.MailSMTPUser;
    c.Password = settings.MailSMTPPass;
    c.PasswordDamaged = settings.MailSMTPPassDamaged;
    return c;
}

TSmtpConnection TMailSender::ConnectionFromSettings() const
{
    return SmtpConnectionFromSettings(m_settings, m_defaults);
}

bool TMailSender::CreateMessage(const QString &senderName, const QString &senderAddress, const QString &recipients,
                                const QString &cc, const QString &bcc, const QString &subject, const QString &body,
                                const QString &attachmentFile, TMailPriority priority)
{
    // The message is stored even when the result is false.
    m_message = BuildMailMessage(senderName, senderAddress, recipients, cc, bcc, subject, body, attachmentFile,
                                 priority, m_settings.Lang, LangText(MailAgentTextId));
    return !senderAddress.trimmed().isEmpty() && !recipients.trimmed().isEmpty()
           && !m_settings.MailSMTPServer.trimmed().isEmpty();
}

bool TMailSender::SendMessage(const QString &title, const QString &text, bool statusFlag,
                              std::function<void(bool ok)> done)
{
    return StartSend(ConnectionFromSettings(), title, text, statusFlag, std::move(done));
}

bool TMailSender::SendMessageOver(const TSmtpConnection &connection, const QString &title, const QString &text,
                                  std::function<void(bool ok)> done)
{
    // Starts from the defaults, so time-outs, LocalName and CAFile never come from the caller's
    // connection; the mail counts as neither a status nor a test mail by flag.
    TSmtpConnection c = m_defaults;
    c.Host = connection.Host.trimmed();
    c.Port = connection.Port;
    c.RefusedPort = connection.RefusedPort;
    c.UseSSL = connection.UseSSL;
    c.UseTLS = connection.UseTLS;
    c.User = connection.User;
    c.Password = connection.Password;
    c.PasswordDamaged = connection.PasswordDamaged;
    return StartSend(c, title, text, false, std::move(done));
}

bool TMailSender::StartSend(const TSmtpConnection &connection, const QString &title, const QString &text,
                            bool statusFlag, std::function<void(bool ok)> done)
{
    // m_worker is cleared only in Finish, so a second call before the finished signal arrives
    // starts nothing.
    if (m_worker)
        return false;
    // Shared by the worker lambda and the finished lambda; the worker writes the results, and
    // Finish reads them only after the thread has finished.
    auto job = std::make_shared<TSendJob>();
    job->Connection = connection;
    // Copies taken now keep a later CreateMessage or settings change from touching the running
    // send.
    job->Message = m_message;
    job->Date = m_clock.Now();
    job->MailAgent = LangText(MailAgentTextId);
    job->PictureFolder = m_pictureFolder;
    job->ReachabilityHost = m_settings.ReachabilityHost;
    job->MailConnect = m_settings.MailConnect;
    job->CloseConnection = m_settings.MailCloseConnection;
    job->Title = title;
    job->Text = text;
    job->StatusFlag = statusFlag;
    job->Done = std::move(done);

    // A new flag for each send; the worker keeps its own shared_ptr, so the flag lives as long as
    // the thread uses it.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    IDialUpConnection *dialUp = m_dialUp;
    std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    // RunSendJob is static and gets only the job, the dial-up and the flag, never this.
    m_worker = QThread::create([job, dialUp, cancel] { RunSendJob(*job, dialUp, cancel.get()); });
    // With this as context, the lambda runs queued on the sender's thread.
    connect(m_worker, &QThread::finished, this, [this, job] { Finish(job); });
    m_worker->start();
    return true;
}

void TMailSender::Finish(const std::shared_ptr<TSendJob> &job)
{
    // The QThread is the object whose signal is being handled, so it is freed later rather than
    // deleted here.
    m_worker->deleteLater();
    m_worker = nullptr;
    const TSendResultTexts texts = SendResultTexts(job->Title, job->Text, job->StatusFlag);
    if (m_balloons) {
        // A dial failure shows a warning with the failure text; a success shows Info only for a
        // status mail and Warning otherwise; a failed send shows an Error with curl's detail.
        if (job->DialFailed)
            m_balloons->ShowBalloon(job->Title, job->Text + QLatin1String("\n\n") + texts.Failure, kBalloonSeconds,
                                    TBalloonKind::Warning);
        else if (job->Ok)
            m_balloons->ShowBalloon(job->Title,
                                    (job->Text.trimmed().isEmpty() ? QString() : job->Text + QLatin1String("\n\n"))
                                        + texts.Success,
                                    kBalloonSeconds, job->StatusFlag ? TBalloonKind::Info : TBalloonKind::Warning);
        else
            m_balloons->ShowBalloon(job->Title, texts.Failure + QLatin1String("\n\n") + job->Error, kBalloonSeconds,
                                    TBalloonKind::Error);
    }
    // The callback runs before the signal, and both run after the balloon.
    if (job->Done)
        job->Done(job->Ok);
    emit SendFinished(job->Ok, job->Error);
}

void TMailSender::RunSendJob(TSendJob &job, IDialUpConnection *dialUp, const std::atomic<bool> *cancel)
{
    std::unique_ptr<IDialUpConnection> own;
    // Without an injected dial-up, a TSystemDialUp is owned for this run only; its HangUp does
    // nothing.
    if (!dialUp) {
        own = std::make_unique<TSystemDialUp>(job.ReachabilityHost);
        dialUp = own.get();
    }
    bool dialled = false;
    // Dialling is tried only with MailConnect set; a failed dial returns before any mail work.
    if (job.MailConnect) {
        if (!dialUp->InternetAvailable()) {
            WriteNetLog(QLatin1String(SendDialingText));
            const Status dial = dialUp->Dial();
            if (!dial) {
                WriteNetLog(QLatin1String(SendCannotConnectText));
                job.DialFailed = true;
                job.Error = dial.Error();
                return;
            }
            WriteNetLog(QLatin1String(SendConnectedText));
            dialled = true;
        } else {
            WriteNetLog(QLatin1String(SendAlreadyConnectedText));
        }
    }

    const Status sent = DeliverMail(job.Connection, job.Message, job.Date, job.MailAgent, job.PictureFolder, cancel);
    job.Ok = sent.IsOk();
    job.Error = sent.Error();

    // Only a connection this run dialled is hung up; one that was already online is left as it
    // was.
    if (job.CloseConnection) {
        if (!dialled) {
            WriteNetLog(QLatin1String(SentKeepOnlineText));
        } else if (dialUp->InternetAvailable()) {
            WriteNetLog(QLatin1String(SentClosingText));
            dialUp->HangUp();
        } else {
            WriteNetLog(QLatin1String(SentOfflineText));
        }
    }
}

} // namespace kvl
