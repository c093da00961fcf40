#pragma once
// The Webhooks page of the configuration dialog: the webhook targets and the alert
// program of the working copy, and a Test button that sends one test event through them
// with the values as typed, as the e-mail page tests the mail settings. The test runs on
// a worker thread; its answers appear in the page's result box.
#include "core/alerts/alert_trial.h"
#include "core/alerts/webhook_settings.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QThread;

namespace kvl {

// The page's place in the dialog's stack of pages: after the database page, which the
// page list leaves out when the database program is missing, so the Webhooks row names
// its page in its data.
inline constexpr int kWebhookPage = 7;
// Its picture in the page list: the main image list's ImageRunning, which no other page shows.
inline constexpr int kWebhookPageImage = 24;
int ConfigurationStackIndex(const QListWidget *list, int row);

// The result box's text of a test: one line per target.
QString TestAnswerText(const QList<TTestAlertAnswer> &answers);

class TWebhookPage : public QWidget {
    Q_OBJECT
public:
    explicit TWebhookPage(QWidget *parent = nullptr);
    // Waits for a test still running: its answers would reach a page that is gone.
    ~TWebhookPage() override;

    // The controls show the working copy.
    void Load(const TAlertHookSettings &hooks);
    // The controls into the working copy. Names of event kinds it does not know and
    // headers it cannot send are left out and named in the result box.
    void Store(TAlertHookSettings &hooks);

    // Sends a test event with the values as typed; false while a test runs or when no
    // webhook and no program is set (the result box says so).
    bool Test();
    bool TestRunning() const { return m_test != nullptr; }
    // The deadlines of the test's requests.
    TWebhookDeadlines Deadlines;

signals:
    void TestFinished();

private:
    void ShowTarget(int row);
    void TakeTarget();
    void AddTarget();
    void RemoveTarget();
    void RefreshList();
    void Say(const QString &text);

    QList<TWebhookTarget> m_targets;
    int m_current = -1;
    bool m_filling = false;
    QStringList m_problems;
    QListWidget *m_list = nullptr;
    QLineEdit *m_url = nullptr;
    QComboBox *m_form = nullptr;
    QLineEdit *m_events = nullptr;
    QLineEdit *m_authorization = nullptr;
    QLineEdit *m_headers = nullptr;
    QLineEdit *m_caFile = nullptr;
    QLineEdit *m_command = nullptr;
    QLineEdit *m_programEvents = nullptr;
    QSpinBox *m_timeout = nullptr;
    QPushButton *m_testButton = nullptr;
    QPlainTextEdit *m_result = nullptr;
    QThread *m_test = nullptr;
};

} // namespace kvl
