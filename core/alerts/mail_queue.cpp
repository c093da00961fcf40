#include "core/alerts/mail_queue.h"

#include "core/server/server_counters.h"
#include "core/alerts/smtp_sender.h"
#include "core/server/settings.h"
#include "foundation/clock.h"
#include "foundation/data_folder.h"
#include "foundation/lang_text.h"
#include "foundation/log.h"

#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace kvl {

namespace {

constexpr int kStatusReportText = 200160;
constexpr int kUnsentMessagesText = 200161;
constexpr int kSentWhileMonitoringText = 200162;
constexpr int kOneMailOnlyText = 200236;
constexpr int kButtonImage = 5;
constexpr int kButtonBlinkImage = 23;
constexpr int kMinSuffixLength = 3;
constexpr int kMaxSuffixLength = 49;

const QLatin1String kLineSeparator(" - ");

} // namespace

QString FormatQueueTime(const QDateTime &time)
{
    const QLocale locale = QLocale::system();
    // The long time form of a locale may carry the time zone, which the queue lines never had.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
    return locale.toString(time.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(time.time(), timeFormat.trimmed());
}

QString MailSubjectSuffix(const QString &line)
{
    const qsizetype at = line.indexOf(kLineSeparator);
    if (at < 0)
        return QString();
    QString label = line.mid(at + kLineSeparator.size());
    label = label.section(QLatin1Char('.'), 0, 0).section(QLatin1Char(','), 0, 0);
    if (label.size() < kMinSuffixLength || label.size() > kMaxSuffixLength)
        return QString();
    return kLineSeparator + label;
}

QString MailBalloonText(const QStringList &queue)
{
    if (queue.isEmpty())
        return QString();
    QString text = queue.at(0);
    if (queue.size() >= 2)
        text += QLatin1Char('\n') + queue.at(1);
    if (queue.size() > 2)
        text += QLatin1String("\n...");
    return text;
}

TMailQueue::TMailQueue(TMailSender &sender, const TServerSettings &settings, const IClock &clock, QObject *parent)
    : QObject(parent), m_sender(sender), m_settings(settings), m_clock(clock)
{
    Touch();
}

void TMailQueue::Touch()
{
    m_lastChangeMs = m_clock.MonotonicMs();
}

qint64 TMailQueue::SecondsSinceChange() const
{
    return (m_clock.MonotonicMs() - m_lastChangeMs) / 1000;
}

bool TMailQueue::SendDue() const
{
    const int wait = m_lastSendFailed ? SendWaitAfterFailureSeconds : SendWaitSeconds;
    if (SecondsSinceChange() > wait)
        return true;
    // A fleet that keeps raising alerts never leaves the queue quiet that long: the oldest
    // line goes out once it has waited MaxHoldSeconds. After a failure the failure wait
    // comes on top of that, and must also have passed since the failure itself, so that a
    // server that is down is not pressed and a line added soon after a failure still puts
    // the next try off as far as that bound.
    if (m_oldestLineMs < 0)
        return false;
    const qint64 now = m_clock.MonotonicMs();
    const qint64 held = (now - m_oldestLineMs) / 1000;
    if (!m_lastSendFailed)
        return held >= MaxHoldSeconds;
    return held >= MaxHoldSeconds + SendWaitAfterFailureSeconds
           && (now - m_failedAtMs) / 1000 > SendWaitAfterFailureSeconds;
}

void TMailQueue::InitMailQueue(const QString &file)
{
    m_queue.clear();
    m_file = file.isEmpty() ? ResolveFileNoCase(GetDataFolder(), MailQueueFileName) : file;
    LoadMailQueue();
    m_lastSendFailed = false;
}

void TMailQueue::LoadMailQueue()
{
    m_store.SetPath(m_file);
    if (QFile::exists(m_file)) {
        // An unreadable file leaves the queue as it is.
        if (Result<QStringList> loaded = m_store.Load()) {
            m_queue = std::move(loaded.Value());
            if (m_queue.size() > MaxQueuedLines) {
                const qsizetype dropped = m_queue.size() - MaxQueuedLines;
                m_queue.remove(0, dropped);
                WriteLog(QStringLiteral("Mail queue full: its oldest %1 alerts were dropped").arg(dropped));
                m_store.MarkForRewrite();
            }
            emit QueueChanged();
        }
    }
    Touch();
    // Lines read from the file wait from now on: their own times are in the locale's text.
    m_oldestLineMs = m_queue.isEmpty() ? -1 : m_lastChangeMs;
}

bool TMailQueue::SaveMailQueue()
{
    m_store.SetPath(m_file);
    return m_store.Save(m_queue);
}

void TMailQueue::AddMailQueue(const QString &alertText)
{
    const QString line = FormatQueueTime(m_clock.Now()) + kLineSeparator + alertText;
    if (m_queue.isEmpty())
        m_oldestLineMs = m_clock.MonotonicMs();
    m_queue.append(line);
    ++ServerCounters().MailsQueued;
    if (m_queue.size() > MaxQueuedLines) {
        m_queue.remove(0, DroppedAtOnce);
        WriteLog(QStringLiteral("Mail queue full: its oldest %1 alerts were dropped").arg(DroppedAtOnce));
        m_store.MarkForRewrite();
    }
    Touch();
    m_lastFailureTime = QDateTime();
    m_store.SetPath(m_file);
    if (!m_store.Append(line))
        m_store.Save(m_queue);
    emit QueueChanged();
}

void TMailQueue::RemoveMailQueueLine(int index)
{
    if (index < 0 || index >= m_queue.size())
        return;
    m_queue.removeAt(index);
    if (m_queue.isEmpty())
        m_oldestLineMs = -1;
    SaveMailQueue();
    emit QueueChanged();
}

bool TMailQueue::RemoveMailQueueLines(const QList<int> &indexes)
{
    QList<int> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    bool removed = false;
    // From the last down, so that the indexes still to come keep their lines.
    for (auto it = sorted.crbegin(); it != sorted.crend(); ++it) {
        if (*it < 0 || *it >= m_queue.size())
            continue;
        m_queue.removeAt(*it);
        removed = true;
    }
    if (!removed)
        return false;
    if (m_queue.isEmpty())
        m_oldestLineMs = -1;
    SaveMailQueue();
    emit QueueChanged();
    return true;
}

bool TMailQueue::SendRunning() const
{
    return m_sender.IsSending();
}

bool TMailQueue::ProcessMailQueue(bool force)
{
    if (m_queue.isEmpty() || m_sender.IsSending())
        return false;
    if (m_settings.MailOneMail && m_mailSentFlag)
        return false;
    if (!force && !SendDue())
        return false;

    const QString subject = LangText(kStatusReportText) + kLineSeparator + LangText(MailAgentTextId)
                            + MailSubjectSuffix(m_queue.first());
    QString body;
    for (const QString &line : std::as_const(m_queue))
        body += line + QLatin1String("\r\n");
    if (!m_sender.CreateMessage(m_settings.MailSenderName, m_settings.MailSenderMail, m_settings.MailRcptMail,
                                m_settings.MailCC, m_settings.MailBCC, subject, body, QString(),
                                TMailPriority::Highest))
        return false;

    const QStringList sent = m_queue;
    m_lastSendTime = m_clock.Now();
    m_sendStartMs = m_clock.MonotonicMs();
    return m_sender.SendMessage(LangText(kStatusReportText), MailBalloonText(sent), false,
                                [self = QPointer<TMailQueue>(this), sent](bool ok) {
                                    if (self)
                                        self->SendDone(sent, ok);
                                });
}

void TMailQueue::SendDone(const QStringList &sent, bool ok)
{
    if (ok) {
        // Alerts queued while the mail was on its way stay for the next mail.
        RemoveSent(sent);
        ServerCounters().MailsSent += quint64(sent.size());
        SaveMailQueue();
        m_lastSendFailed = false;
        m_mailSentFlag = true;
        // What is left came in while the mail was out (or was loaded meanwhile).
        m_oldestLineMs = m_queue.isEmpty() ? -1 : m_sendStartMs;
    } else {
        m_lastSendFailed = true;
        m_lastFailureTime = m_clock.Now();
        m_failedAtMs = m_clock.MonotonicMs();
    }
    Touch();
    emit QueueChanged();
    emit SendFinished(ok);
}

void TMailQueue::RemoveSent(const QStringList &sent)
{
    if (sent.size() <= m_queue.size() && std::equal(sent.cbegin(), sent.cend(), m_queue.cbegin())) {
        m_queue.remove(0, sent.size());
        return;
    }
    // Lines were removed meanwhile (the unsent-mail window, a full queue): each by itself.
    for (const QString &line : sent)
        m_queue.removeOne(line);
}

TUnsentButtonState TMailQueue::TimerSendUnsentMessagesTimer(bool monitoringRunning)
{
    TUnsentButtonState &state = m_button;
    state = TUnsentButtonState();
    const bool hasMail = !m_queue.isEmpty();
    state.Enabled = hasMail || (m_settings.MailOneMail && m_mailSentFlag);
    if (!state.Enabled)
        return state;
    m_blink = !m_blink;
    state.ImageIndex = m_blink ? kButtonBlinkImage : kButtonImage;
    if (hasMail && monitoringRunning) {
        if (++m_ticks >= TicksPerTry) {
            m_ticks = 0;
            ProcessMailQueue(false);
        }
        state.Hint = QStringLiteral("%1 (%2)").arg(LangText(kUnsentMessagesText)).arg(m_queue.size());
    } else if (hasMail) {
        state.Hint = LangText(kUnsentMessagesText) + QLatin1Char('\n') + LangText(kSentWhileMonitoringText);
    } else {
        state.Hint = LangText(kOneMailOnlyText);
    }
    return state;
}

bool TMailQueue::ToolButtonUnsentMessagesClick()
{
    if (m_queue.isEmpty() && m_settings.MailOneMail) {
        m_mailSentFlag = false;
        return false;
    }
    return true;
}

} // namespace kvl
