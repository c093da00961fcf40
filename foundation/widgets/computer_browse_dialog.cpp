/*
 * Builds a dialog that lists the computer names a TAvahiComputerList reports and returns the one
 * picked in the list or typed into the edit box. The constructor connects the list, the edit and
 * the lister to UpdateOk and Listed before it starts the lister, so the OK button follows
 * ComputerName from the start. TAvahiComputerBrowser::Browse finds avahi-browse and runs the
 * dialog modally, and PickComputer turns a failed browse into an information box.
 */
#include "foundation/widgets/computer_browse_dialog.h"

#include "foundation/lang_text.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvl {

namespace {

const QLatin1String kSearchingText("Searching the local network...");
const QLatin1String kNoneFoundText("No computer of the local network announces itself.");
const QLatin1String kFoundText("Computers found: %1");

} // namespace

TComputerBrowseDialog::TComputerBrowseDialog(const QString &title, const QString &program, bool newStyle,
                                             QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ComputerBrowseDialog"));
    setWindowTitle(title.isEmpty() ? TranslateText(QStringLiteral("Browse")) : title);
    auto *layout = new QVBoxLayout(this);
    auto *prompt = new QLabel(title, this);
    prompt->setWordWrap(true);
    prompt->setVisible(!title.isEmpty());
    layout->addWidget(prompt);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("ComputerList"));
    m_list->setSortingEnabled(false);
    layout->addWidget(m_list, 1);
    m_status = new QLabel(TranslateText(kSearchingText), this);
    m_status->setObjectName(QStringLiteral("BrowseStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("ComputerName"));
    // Hidden unless newStyle; ComputerName reads this edit instead of the list whenever it is not
    // hidden.
    m_name->setVisible(newStyle);
    layout->addWidget(m_name);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setText(LangText(266));
    buttons->button(QDialogButtonBox::Cancel)->setText(LangText(267));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Picking a row copies its name into the edit, where it can still be changed; an empty current
    // text leaves the edit as it was.
    connect(m_list, &QListWidget::currentTextChanged, this, [this](const QString &text) {
        if (!text.isEmpty())
            m_name->setText(text);
        UpdateOk();
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] {
        if (!ComputerName().isEmpty())
            accept();
    });
    connect(m_name, &QLineEdit::textChanged, this, &TComputerBrowseDialog::UpdateOk);
    // Connected before Start, so no Finished of this run is missed.
    connect(&m_lister, &TAvahiComputerList::Finished, this, &TComputerBrowseDialog::Listed);
    resize(360, 380);
    UpdateOk();
    m_lister.Start(program);
}

QString TComputerBrowseDialog::ComputerName() const
{
    // isHidden rather than isVisible: UpdateOk first runs in the constructor, before the dialog is
    // shown, when isVisible is false even for a new-style edit.
    if (!m_name->isHidden())
        return m_name->text().trimmed();
    const QListWidgetItem *item = m_list->currentItem();
    return item ? item->text() : QString();
}

void TComputerBrowseDialog::Listed(const QStringList &computers, const QString &error)
{
    // Appended in the lister's order because sorting is off; an error text takes the status over
    // the count, and any names that came with it are still listed.
    m_list->addItems(computers);
    if (!error.isEmpty())
        m_status->setText(error);
    else if (computers.isEmpty())
        m_status->setText(TranslateText(kNoneFoundText));
    else
        m_status->setText(TranslateText(kFoundText).arg(computers.size()));
}

void TComputerBrowseDialog::UpdateOk()
{
    m_ok->setEnabled(!ComputerName().isEmpty());
}

Result<QString> TAvahiComputerBrowser::Browse(const QString &title, bool newStyle)
{
    const QString program = FindAvahiBrowse();
    if (program.isEmpty())
        return Result<QString>::Fail(AvahiBrowseMissingText());
    // Without a parent given, the active window owns the dialog.
    TComputerBrowseDialog dialog(title, program, newStyle, m_parent ? m_parent : QApplication::activeWindow());
    // The dialog lives until the function returns, so Ok carries the same name that was checked
    // here.
    if (dialog.exec() != QDialog::Accepted || dialog.ComputerName().isEmpty())
        return Result<QString>::Fail(QLatin1String(kComputerBrowseCancelled));
    return Result<QString>::Ok(dialog.ComputerName());
}

bool PickComputer(QWidget *parent, const QString &title, QString &computerName)
{
    QString reason;
    if (BrowseForComputer(title, computerName, false, &reason))
        return true;
    // An empty reason shows no box.
    if (!reason.isEmpty())
        QMessageBox::information(parent, title, reason);
    return false;
}

} // namespace kvl
