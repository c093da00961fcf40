/*
 * Builds the Webhooks page from widgets and keeps a private list of webhook targets that the
 * fields edit one at a time. Load copies the targets in and shows the first one. Before a row
 * change, Add, Store or Test, and on each typed URL change, TakeTarget writes the shown fields
 * back into that list; RefreshList and ShowTarget then redraw the list and the fields. While
 * m_filling is set, the list changes come from the code itself, and the row handler ignores them.
 * Problems found in typed event kinds and headers gather in m_problems until Store shows them in
 * the result box.
 */
#include "console/configuration_webhook_page.h"

#include "foundation/system_info.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace kvl {

namespace {

// The form combo box lists these forms in this order, so its index is a position in this array in
// both directions (ShowTarget and TakeTarget).
constexpr TWebhookForm kForms[] = {TWebhookForm::Json, TWebhookForm::Ntfy, TWebhookForm::Gotify, TWebhookForm::Slack};
// Joins the headers in the one-line Headers field; TakeTarget splits that text on '|' again.
const QLatin1String kHeaderSeparator(" | ");

// Push buttons get autoDefault off, so they do not become the default button that Enter presses
// when they have focus.
template <typename T>
T *Named(QWidget *parent, const char *name)
{
    T *widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    if constexpr (std::is_base_of_v<QPushButton, T>)
        widget->setAutoDefault(false);
    return widget;
}

// Each name that EventKindsFromText reports as unknown adds one problem line naming the field, the
// name and the list of all kinds; the kinds it did recognise are still returned.
TEventKinds KindsTyped(const QString &field, const QString &text, QStringList &problems)
{
    QStringList unknown;
    const TEventKinds kinds = EventKindsFromText(text, &unknown);
    for (const QString &name : unknown)
        problems.append(QStringLiteral("%1: '%2' is no event kind (%3)").arg(field, name, EventKindsText(AllEventKinds)));
    return kinds;
}

} // namespace

// A row that carries Qt::UserRole data names its page there; otherwise, and for a row with no
// item, the row number itself is the index. Example: with the database page left out, the Webhooks
// row is row 6 but carries 7.
int ConfigurationStackIndex(const QListWidget *list, int row)
{
    const QListWidgetItem *item = list->item(row);
    return item && item->data(Qt::UserRole).isValid() ? item->data(Qt::UserRole).toInt() : row;
}

// Each answer gives a line of target, "taken" or "NOT taken", and the answer text, separated by ":
// "; no answers give an empty text.
QString TestAnswerText(const QList<TTestAlertAnswer> &answers)
{
    QStringList lines;
    for (const TTestAlertAnswer &answer : answers)
        lines.append(QStringLiteral("%1: %2: %3").arg(answer.Target, answer.Taken ? QStringLiteral("taken") : QStringLiteral("NOT taken"),
                                                      answer.Answer));
    return lines.join(QLatin1Char('\n'));
}

TWebhookPage::TWebhookPage(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *webhooks = new QGroupBox(QStringLiteral("Webhooks"), this);
    auto *webhookLayout = new QHBoxLayout(webhooks);
    auto *left = new QVBoxLayout;
    m_list = Named<QListWidget>(webhooks, "ListWebhooks");
    left->addWidget(m_list);
    auto *listButtons = new QHBoxLayout;
    auto *add = Named<QPushButton>(webhooks, "XiButtonAddWebhook");
    add->setText(QStringLiteral("Add"));
    auto *remove = Named<QPushButton>(webhooks, "XiButtonRemoveWebhook");
    remove->setText(QStringLiteral("Remove"));
    listButtons->addWidget(add);
    listButtons->addWidget(remove);
    left->addLayout(listButtons);
    webhookLayout->addLayout(left, 1);
    auto *fields = new QFormLayout;
    m_url = Named<QLineEdit>(webhooks, "EditWebhookURL");
    m_url->setPlaceholderText(QStringLiteral("https://ntfy.example.org/disk-alerts"));
    m_form = Named<QComboBox>(webhooks, "ComboBoxWebhookForm");
    for (TWebhookForm form : kForms)
        m_form->addItem(WebhookFormName(form));
    m_events = Named<QLineEdit>(webhooks, "EditWebhookEvents");
    m_authorization = Named<QLineEdit>(webhooks, "EditWebhookAuthorization");
    // The authorization is shown as a password field, so it does not appear on screen.
    m_authorization->setEchoMode(QLineEdit::Password);
    m_authorization->setPlaceholderText(QStringLiteral("Bearer ..."));
    m_headers = Named<QLineEdit>(webhooks, "EditWebhookHeaders");
    m_headers->setPlaceholderText(QStringLiteral("X-Name: value | X-Other: value"));
    m_caFile = Named<QLineEdit>(webhooks, "EditWebhookCAFile");
    m_caFile->setPlaceholderText(QStringLiteral("the system's trust store"));
    fields->addRow(QStringLiteral("URL"), m_url);
    fields->addRow(QStringLiteral("Form"), m_form);
    fields->addRow(QStringLiteral("Events"), m_events);
    fields->addRow(QStringLiteral("Authorization"), m_authorization);
    fields->addRow(QStringLiteral("Headers"), m_headers);
    fields->addRow(QStringLiteral("CA file"), m_caFile);
    webhookLayout->addLayout(fields, 2);
    layout->addWidget(webhooks);

    auto *program = new QGroupBox(QStringLiteral("Program to run"), this);
    auto *programFields = new QFormLayout(program);
    m_command = Named<QLineEdit>(program, "EditProgramCommand");
    m_command->setPlaceholderText(QStringLiteral("/usr/local/bin/disk-alert --team \"storage ops\""));
    m_programEvents = Named<QLineEdit>(program, "EditProgramEvents");
    m_timeout = Named<QSpinBox>(program, "SpinEditProgramTimeout");
    // The spin box clamps a loaded time-out to these limits.
    m_timeout->setRange(TAlertHookSettings::MinTimeoutSeconds, TAlertHookSettings::MaxTimeoutSeconds);
    m_timeout->setSuffix(QStringLiteral(" s"));
    programFields->addRow(QStringLiteral("Command"), m_command);
    programFields->addRow(QStringLiteral("Events"), m_programEvents);
    programFields->addRow(QStringLiteral("Time-out"), m_timeout);
    layout->addWidget(program);

    auto *testRow = new QHBoxLayout;
    m_testButton = Named<QPushButton>(this, "XiButtonWebhookTest");
    m_testButton->setText(QStringLiteral("Test"));
    testRow->addStretch();
    testRow->addWidget(m_testButton);
    layout->addLayout(testRow);
    m_result = Named<QPlainTextEdit>(this, "MemoWebhookTest");
    m_result->setReadOnly(true);
    // About five lines of text plus a margin of 12 pixels, so a few answers fit without the box
    // taking over the page.
    m_result->setMaximumHeight(m_result->fontMetrics().lineSpacing() * 5 + 12);
    layout->addWidget(m_result);

    // A row change by the user takes the fields of the target being left, then shows the new one.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_filling)
            return;
        TakeTarget();
        ShowTarget(row);
    });
    connect(add, &QPushButton::clicked, this, &TWebhookPage::AddTarget);
    connect(remove, &QPushButton::clicked, this, &TWebhookPage::RemoveTarget);
    connect(m_testButton, &QPushButton::clicked, this, [this] { Test(); });
    // textEdited fires only for typing, not for ShowTarget's setText; taking each change at once
    // lets the list row show the URL as it is typed, while RefreshList keeps the current row.
    connect(m_url, &QLineEdit::textEdited, this, [this] {
        TakeTarget();
        RefreshList();
    });
}

TWebhookPage::~TWebhookPage()
{
    // wait blocks until the worker returns; the thread object is deleted here, because the
    // finished handler that would delete it is connected to this page and does not run once the
    // page is gone.
    if (m_test) {
        m_test->wait();
        delete m_test;
    }
}

void TWebhookPage::Load(const TAlertHookSettings &hooks)
{
    // The copy is replaced without a TakeTarget, so anything typed before is dropped; m_current is
    // -1 while the list is rebuilt, and ShowTarget then selects the first target, or disables the
    // empty fields when there are none.
    m_targets = hooks.Webhooks;
    m_current = -1;
    RefreshList();
    ShowTarget(m_targets.isEmpty() ? -1 : 0);
    m_command->setText(hooks.Program.Command);
    m_programEvents->setText(EventKindsText(hooks.Program.Events));
    m_timeout->setValue(hooks.Program.TimeoutSeconds);
}

void TWebhookPage::Store(TAlertHookSettings &hooks)
{
    // The shown target is taken first, so its last edits are stored.
    TakeTarget();
    hooks.Webhooks.clear();
    // Targets with a blank URL are left out, and the kept ones are numbered from 1 in order.
    // Example: URLs a, blank, b are stored as a with 1 and b with 2.
    for (const TWebhookTarget &target : std::as_const(m_targets))
        if (!target.URL.trimmed().isEmpty()) {
            hooks.Webhooks.append(target);
            // As saving numbers them, so that logs and the file name the same target.
            hooks.Webhooks.last().Number = int(hooks.Webhooks.size());
        }
    hooks.Program.Command = m_command->text().trimmed();
    hooks.Program.Events = KindsTyped(QStringLiteral("Program events"), m_programEvents->text(), m_problems);
    hooks.Program.TimeoutSeconds = m_timeout->value();
    // Every problem gathered since the last Store appears together in the result box, including
    // those that TakeTarget noted on earlier row changes; the list is then emptied.
    if (!m_problems.isEmpty()) {
        Say(m_problems.join(QLatin1Char('\n')));
        m_problems.clear();
    }
}

void TWebhookPage::RefreshList()
{
    // Clearing the list and setCurrentRow emit row changes that m_filling keeps the handler from
    // acting on; with m_current at -1 no row is selected.
    m_filling = true;
    const int row = m_current;
    m_list->clear();
    for (const TWebhookTarget &target : std::as_const(m_targets))
        m_list->addItem(target.URL.trimmed().isEmpty() ? QStringLiteral("(new webhook)") : target.URL.trimmed());
    m_list->setCurrentRow(row);
    m_filling = false;
}

void TWebhookPage::ShowTarget(int row)
{
    // Any row outside the list, including -1, shows an empty default target with its fields
    // disabled.
    m_current = row >= 0 && row < m_targets.size() ? row : -1;
    const TWebhookTarget target = m_current >= 0 ? m_targets.at(m_current) : TWebhookTarget();
    for (QWidget *field : std::initializer_list<QWidget *>{m_url, m_form, m_events, m_authorization, m_headers, m_caFile})
        field->setEnabled(m_current >= 0);
    m_url->setText(target.URL);
    // A form missing from kForms gives the index past the end; TakeTarget's qBound brings whatever
    // index the combo then holds back into the array.
    m_form->setCurrentIndex(int(std::find(std::begin(kForms), std::end(kForms), target.Form) - std::begin(kForms)));
    m_events->setText(EventKindsText(target.Events));
    m_authorization->setText(target.Authorization);
    // A damaged stored authorization asks to be entered again in the placeholder; the field still
    // holds the target's text.
    m_authorization->setPlaceholderText(target.AuthorizationDamaged ? QStringLiteral("damaged: enter it again")
                                                                    : QStringLiteral("Bearer ..."));
    QStringList headers;
    for (const auto &header : target.Headers)
        headers.append(header.first + QStringLiteral(": ") + header.second);
    m_headers->setText(headers.join(kHeaderSeparator));
    m_caFile->setText(target.CAFile);
    // Brings the list's selection in line with m_current (for example after a row outside the list
    // was asked for) without running the row handler.
    if (m_list->currentRow() != m_current) {
        m_filling = true;
        m_list->setCurrentRow(m_current);
        m_filling = false;
    }
}

void TWebhookPage::TakeTarget()
{
    if (m_current < 0 || m_current >= m_targets.size())
        return;
    TWebhookTarget &target = m_targets[m_current];
    target.URL = m_url->text().trimmed();
    // qBound keeps the index inside kForms, so an index of -1 maps to the first form.
    target.Form = kForms[qBound(0, m_form->currentIndex(), int(std::size(kForms)) - 1)];
    target.Events = KindsTyped(QStringLiteral("Events of %1").arg(target.URL), m_events->text(), m_problems);
    // Only a changed authorization clears the damaged mark; showing an unchanged one and taking it
    // back keeps the mark.
    if (m_authorization->text() != target.Authorization) {
        target.Authorization = m_authorization->text();
        target.AuthorizationDamaged = false;
    }
    target.Headers.clear();
    // Empty and blank pieces are skipped. A piece that ParseWebhookHeader refuses is left out of
    // the target and noted with its error.
    for (const QString &text : m_headers->text().split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (text.trimmed().isEmpty())
            continue;
        QPair<QString, QString> header;
        QString error;
        if (ParseWebhookHeader(text, header, &error))
            target.Headers.append(header);
        else
            m_problems.append(QStringLiteral("Headers of %1: %2; left out").arg(target.URL, error));
    }
    target.CAFile = m_caFile->text().trimmed();
}

void TWebhookPage::AddTarget()
{
    TakeTarget();
    // At MaxWebhooks, Add does nothing and shows no message.
    if (m_targets.size() >= TAlertHookSettings::MaxWebhooks)
        return;
    m_targets.append(TWebhookTarget());
    // The new target becomes current before RefreshList, so the list selects it while m_filling is
    // set; ShowTarget then fills and enables the fields.
    m_current = int(m_targets.size()) - 1;
    RefreshList();
    ShowTarget(m_current);
    m_url->setFocus();
}

void TWebhookPage::RemoveTarget()
{
    if (m_current < 0)
        return;
    // The shown fields go with the removed target without being taken. The next row keeps the same
    // index, or becomes the last row when the last one was removed. Example: removing index 2 of 3
    // gives min(2, 1) = 1; removing the only target gives -1.
    m_targets.removeAt(m_current);
    const int next = qMin(m_current, int(m_targets.size()) - 1);
    m_current = -1;
    RefreshList();
    ShowTarget(next);
}

void TWebhookPage::Say(const QString &text)
{
    m_result->setPlainText(text);
}

bool TWebhookPage::Test()
{
    if (m_test)
        return false;
    // Store writes into a new settings block, so a test leaves the dialog's working copy as it
    // was, although the page's own list takes the shown fields.
    auto hooks = std::make_shared<TAlertHookSettings>();
    Store(*hooks);
    if (hooks->Webhooks.isEmpty() && !hooks->Program.IsSet()) {
        Say(QStringLiteral("Set a webhook's URL or a program to test."));
        return false;
    }
    Say(QStringLiteral("Sending a test event..."));
    m_testButton->setEnabled(false);
    // The answers list is shared by the worker and the finished handler, so it lives as long as
    // either needs it; the worker gets copies of the deadlines and the computer name and reads
    // nothing of the page.
    auto answers = std::make_shared<QList<TTestAlertAnswer>>();
    const TWebhookDeadlines deadlines = Deadlines;
    const QString computer = GetComputerNameText();
    m_test = QThread::create([hooks, answers, deadlines, computer] {
        *answers = SendTestAlerts(*hooks, QDateTime::currentDateTime(), computer, deadlines);
    });
    // The handler runs on the page's thread because its context is the page. The thread object is
    // deleted later because it is the sender of this signal. m_test is cleared before
    // TestFinished, so TestRunning is already false for anyone who receives it.
    connect(m_test, &QThread::finished, this, [this, answers] {
        m_test->deleteLater();
        m_test = nullptr;
        m_testButton->setEnabled(true);
        Say(TestAnswerText(*answers));
        emit TestFinished();
    });
    m_test->start();
    return true;
}

} // namespace kvl
