#pragma once
// One test event through every configured webhook and the alert program, each answer
// in words: what --test-alert prints and what the configuration's Test button shows.
// Blocking (bounded by the deadlines and the program's time-out): a caller with a
// window runs it on a worker thread.
#include "core/alerts/webhook_sender.h"
#include "core/alerts/webhook_settings.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace kvl {

struct TTestAlertAnswer {
    QString Target; // "webhook 1 (https://...)" or "program /usr/local/bin/x"
    bool Taken = false;
    QString Answer; // status and first line, or why nothing was sent
};

QList<TTestAlertAnswer> SendTestAlerts(const TAlertHookSettings &hooks, const QDateTime &now, const QString &computer,
                                       const TWebhookDeadlines &deadlines = TWebhookDeadlines());

} // namespace kvl
