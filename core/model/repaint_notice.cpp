#include "core/model/repaint_notice.h"

#include <memory>

namespace kvl {

QString RepaintNoticeText(int driveCount)
{
    return QLatin1String(kRepaintNoticePrefix) + QString::number(driveCount);
}

void TRepaintNoticeSender::SetNotifier(IRepaintNotifier *notifier)
{
    m_notifier = notifier ? notifier : &m_null;
    // A notice still on its way through the old notifier no longer holds the next one up.
    ++m_sequence;
    m_inFlight = false;
    if (m_pending)
        SendNext();
}

void TRepaintNoticeSender::Post(const QString &text)
{
    m_pendingText = text;
    m_pending = true;
    if (!m_inFlight)
        SendNext();
}

void TRepaintNoticeSender::SendNext()
{
    // A notifier that calls done before it returns lets the merged notice go from this
    // loop, not from inside the notifier.
    while (m_pending && !m_inFlight) {
        m_pending = false;
        m_inFlight = true;
        const quint64 sequence = ++m_sequence;
        auto returned = std::make_shared<bool>(false);
        auto doneEarly = std::make_shared<bool>(false);
        m_notifier->SendRepaintNotice(m_pendingText, [this, sequence, returned, doneEarly] {
            if (sequence != m_sequence)
                return;
            if (!*returned) {
                *doneEarly = true;
                return;
            }
            m_inFlight = false;
            SendNext();
        });
        *returned = true;
        if (*doneEarly)
            m_inFlight = false;
    }
}

} // namespace kvl
