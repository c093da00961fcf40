/*
 * Builds the host list's small dialogs: entering one host, entering an IP address range,
 * confirming a removal, and showing progress while hosts are processed. The entry dialogs put
 * their captions and default field values in DisplayLangItems and check their input in an
 * overridden accept, which the OK button reaches through the shared button box. The progress
 * dialog is reset by Init, fed by ShowProgress, AddLogLine and ShowAllFinished, and on any close
 * sets the shared CancelJobs flag before emitting Closed.
 */
#include "console/form_host_companions.h"

#include "console/host_list_rows.h"
#include "foundation/lang_text.h"
#include "foundation/widgets/form_tools.h"
#include "foundation/widgets/ip_edit.h"
#include "foundation/widgets/context_help.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvl {
namespace {

// Indices passed to LangText to fetch the interface strings.
constexpr int kTextOK = 266;
constexpr int kTextCancel = 267;
constexpr int kTextError = 1;
constexpr int kTextDefault = 139;
constexpr int kTextPort = 544;
constexpr int kTextHost = 200015;
constexpr int kTextDescription = 200016;
const QLatin1String kUnsafeNameText("This host name cannot be used: ");

// The buttons connect to QDialog::accept through a pointer to a virtual member, so each dialog's
// own accept override runs its checks when OK is pressed.
QDialogButtonBox *OkCancel(QDialog *dialog)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(LangText(kTextOK));
    buttons->button(QDialogButtonBox::Cancel)->setText(LangText(kTextCancel));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// Drops mnemonic markers, so a caption such as "&Add" becomes "Add" in a window title.
QString NoAmpersand(const QString &text)
{
    QString plain = text;
    return plain.remove(QLatin1Char('&'));
}

// Only a port that cannot be parsed fails here. An empty field or the default placeholder gives
// -1, which still counts as a value.
bool CheckPort(QWidget *parent, const QLineEdit *edit)
{
    if (PortOfEdit(edit))
        return true;
    QMessageBox::critical(parent, LangText(kTextError), TranslateText(kBadPortText));
    return false;
}

} // namespace

// The edits show this bracketed text, e.g. "[ " + default text + " ]", to mean that no port was
// typed.
QString DefaultPortPlaceholder()
{
    return QStringLiteral("[ ") + LangText(kTextDefault) + QStringLiteral(" ]");
}

// Returns -1 for "use the default" and otherwise the result of ParseTypedPort, which may be empty
// for bad input. The placeholder is compared after trimming because the field text was trimmed
// too.
std::optional<int> PortOfEdit(const QLineEdit *edit)
{
    const QString text = edit->text().trimmed();
    if (text.isEmpty() || text == DefaultPortPlaceholder().trimmed())
        return -1;
    return ParseTypedPort(text);
}

TFormSingleHost::TFormSingleHost(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormSingleHost"));
    SetHelpContext(this, 1012);
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setWordWrap(true);
    layout->addWidget(m_label);
    auto *form = new QFormLayout;
    m_host = new QLineEdit(this);
    m_port = new QLineEdit(this);
    m_description = new QLineEdit(this);
    form->addRow(LangTextPlain(kTextHost), m_host);
    form->addRow(LangTextPlain(kTextPort), m_port);
    form->addRow(LangTextPlain(kTextDescription), m_description);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
    FixFormFont(this, IsJapaneseUI());
}

// Clears the fields every time, so one dialog object can be shown again with fresh input.
void TFormSingleHost::DisplayLangItems()
{
    setWindowTitle(NoAmpersand(LangText(200104)));
    m_label->setText(LangText(200131) + QLatin1Char(' ') + LangText(200133));
    m_host->clear();
    m_port->setText(DefaultPortPlaceholder());
    m_description->clear();
    m_host->setFocus();
}

// The port is checked before the host. An empty host skips the name check and is accepted.
void TFormSingleHost::accept()
{
    if (!CheckPort(this, m_port))
        return;
    // Leading backslashes are removed before the safety check, so the name that is checked is the
    // one the caller reads back.
    const QString host = WithoutLeadingBackslashes(m_host->text().trimmed());
    if (!host.trimmed().isEmpty() && !IsSafeHostName(host)) {
        QMessageBox::critical(this, LangText(kTextError), TranslateText(kUnsafeNameText) + host);
        return;
    }
    QDialog::accept();
}

TFormIPRange::TFormIPRange(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormIPRange"));
    SetHelpContext(this, 1013);
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setWordWrap(true);
    layout->addWidget(m_label);
    auto *form = new QFormLayout;
    m_start = new TIPEdit(this);
    m_end = new TIPEdit(this);
    m_port = new QLineEdit(this);
    m_description = new QLineEdit(this);
    form->addRow(LangTextPlain(200134), m_start);
    form->addRow(LangTextPlain(200135), m_end);
    form->addRow(LangTextPlain(kTextPort), m_port);
    form->addRow(LangTextPlain(kTextDescription), m_description);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
    FixFormFont(this, IsJapaneseUI());
}

void TFormIPRange::DisplayLangItems()
{
    setWindowTitle(NoAmpersand(LangText(200106)));
    m_label->setText(LangText(200132) + QLatin1Char(' ') + LangText(200133));
    m_start->SetText(QStringLiteral("0.0.0.0"));
    m_end->SetText(QStringLiteral("0.0.0.0"));
    m_port->setText(DefaultPortPlaceholder());
    m_description->clear();
}

void TFormIPRange::accept()
{
    // Both addresses must be valid before the port is looked at.
    if (!m_start->IsValid() || !m_end->IsValid()) {
        QMessageBox::critical(this, LangText(kTextError), TranslateText(QStringLiteral("The address is not valid.")));
        return;
    }
    if (CheckPort(this, m_port))
        QDialog::accept();
}

// Unlike the entry dialogs, its texts are set once here, and it has no reset step.
TFormConfirmRemoveHost::TFormConfirmRemoveHost(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormConfirmRemoveHost"));
    SetHelpContext(this, 1014);
    setWindowTitle(LangTextPlain(200108));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(LangText(200171), this));
    m_check = new QCheckBox(LangText(200172), this);
    layout->addWidget(m_check);
    layout->addWidget(OkCancel(this));
    FixFormFont(this, IsJapaneseUI());
}

TFormHostProcessing::TFormHostProcessing(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormHostProcessing"));
    SetHelpContext(this, 1016);
    auto *layout = new QVBoxLayout(this);
    m_label1 = new QLabel(this);
    m_bar = new QProgressBar(this);
    // Percent scale. QProgressBar ignores any setValue outside 0..100.
    m_bar->setRange(0, 100);
    auto *countRow = new QHBoxLayout;
    m_label2 = new QLabel(this);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("Label3"));
    countRow->addWidget(m_label2);
    countRow->addWidget(m_count, 1);
    m_details = new QCheckBox(this);
    m_memo = new QPlainTextEdit(this);
    m_memo->setReadOnly(true);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_button = new QPushButton(this);
    layout->addWidget(m_label1);
    layout->addWidget(m_bar);
    layout->addLayout(countRow);
    layout->addWidget(m_details);
    layout->addWidget(m_memo, 1);
    layout->addWidget(m_button, 0, Qt::AlignRight);
    // The single button only closes the dialog. Its caption changes between cancel and finished,
    // and either way it goes through done.
    connect(m_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_details, &QCheckBox::toggled, this, [this](bool on) {
        m_memo->setVisible(on);
        // The height goes from 189 to 305 while the log is shown. Init brings back 420x189 with
        // the log hidden.
        resize(width(), on ? 305 : 189);
    });
    FixFormFont(this, IsJapaneseUI());
}

// Call before each run. It empties the log, the counter, the bar and CustomReply, and unchecks the
// details box.
void TFormHostProcessing::Init(const QString &text)
{
    setWindowTitle(LangText(200128));
    m_label1->setText(text);
    m_bar->setValue(0);
    m_details->setText(LangText(200130));
    m_details->setChecked(false);
    m_memo->setVisible(false);
    m_memo->clear();
    m_label2->setText(LangText(200129));
    m_count->setText(QStringLiteral("0"));
    m_button->setText(LangText(kTextCancel));
    CustomReply.clear();
    resize(420, 189);
}

void TFormHostProcessing::ShowProgress(const QString &countText, int percent)
{
    m_count->setText(countText);
    m_bar->setValue(percent);
}

void TFormHostProcessing::AddLogLine(const QString &line)
{
    m_memo->appendPlainText(line);
}

// Appends the finished message and relabels the button. Pressing the button still closes the
// dialog through done.
void TFormHostProcessing::ShowAllFinished()
{
    m_memo->appendPlainText(LangText(200035));
    m_button->setText(LangText(19));
}

void TFormHostProcessing::done(int result)
{
    // Every close path (the button, Escape or the window's close) passes through here. Setting the
    // shared flag first means the jobs see the cancel before Closed is emitted.
    HostListShared().CancelJobs = true;
    QDialog::done(result);
    emit Closed();
}

} // namespace kvl
