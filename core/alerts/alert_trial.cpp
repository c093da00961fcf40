/*
 * Sends one test event to every configured webhook and then to the alert program, and returns one
 * answer per target in that order. Each webhook that is not refused posts on its own thread, and
 * the function waits for all of them before the program runs. The program's answer is appended
 * only after every thread has finished, and every answer is then written to the net log.
 */
#include "core/alerts/alert_trial.h"

#include "core/alerts/net_log.h"
#include "core/alerts/program_alert.h"

#include <QFuture>
#include <QThread>

#include <memory>

namespace kvl {

QList<TTestAlertAnswer> SendTestAlerts(const TAlertHookSettings &hooks, const QDateTime &now, const QString &computer,
                                       const TWebhookDeadlines &deadlines)
{
    const TAlertEvent event = MakeTestAlertEvent(now, computer);
    // Sized up front: each thread writes through a reference into this list, so it must not grow
    // while the threads run.
    QList<TTestAlertAnswer> answers(hooks.Webhooks.size());
    // Every target at once: a dead one costs its deadline, not the sum of them.
    std::vector<std::unique_ptr<QThread>> threads;
    for (qsizetype i = 0; i < hooks.Webhooks.size(); ++i) {
        const TWebhookTarget &target = hooks.Webhooks.at(i);
        TTestAlertAnswer &answer = answers[i];
        answer.Target = target.Label();
        // A refused target gets its reason as the answer, stays untaken and starts no thread.
        if (const QString refusal = target.Refusal(); !refusal.isEmpty()) {
            answer.Answer = QStringLiteral("not sent: ") + refusal;
            continue;
        }
        threads.emplace_back(QThread::create([&answer, &target, &event, deadlines] {
            const TWebhookAnswer posted = PostWebhook(BuildWebhookRequest(target, {event}), target.CAFile, deadlines);
            answer.Taken = posted.Outcome == TWebhookOutcome::Delivered;
            answer.Answer = posted.Summary();
        }));
        threads.back()->start();
    }
    for (const auto &thread : threads)
        thread->wait();
    // Appending here is allowed because every webhook thread has already been waited for above.
    if (hooks.Program.IsSet()) {
        TTestAlertAnswer answer;
        // Labelled by the first argument, or by Command when Argv is empty.
        answer.Target = QStringLiteral("program ") + hooks.Program.Argv().value(0, hooks.Program.Command);
        const TProgramRun run = RunAlertProgramAndWait(hooks.Program, event);
        // Taken only when the program started, did not time out and exited with code 0.
        answer.Taken = run.Started && !run.TimedOut && run.ExitCode == 0;
        answer.Answer = run.Summary();
        answers.append(answer);
    }
    for (const TTestAlertAnswer &answer : std::as_const(answers))
        WriteNetLog(QStringLiteral("Test alert: %1: %2").arg(answer.Target, answer.Answer));
    return answers;
}

} // namespace kvl
