/*
 * Implements two pages. TPageMessages holds the message options: on-screen display with a custom
 * file, net send with a test, the e-mail switches, the report type and a list of report
 * components. TPageEmail holds the mail account fields and a mail test. Most controls are bound to
 * the Email section through the base helpers, while the components list is a check-row model kept
 * in step with ReportComponents.On by position. Neither test sends anything itself; each emits
 * TestRequested with a command name from config_sender.
 */
#include "hostconfig/page_messages.h"

#include "foundation/lang_text.h"
#include "hostconfig/config_sender.h"
#include "hostconfig/model/editor_rules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace kvl {

namespace {

const QString kEmail = QStringLiteral("Email");

// The captions of the report components by position; 0 for an English text translated
// by its wording.
QString ReportComponentCaption(int position)
{
    // Positions 4, 7, 8, 9 and 14 take their own paths; every other position reads its id from the
    // table, e.g. position 2 reads ids[2], 359.
    switch (position) {
    case 4:
        return LangText(54) + QStringLiteral(" / ") + LangText(288);
    case 7:
        return TranslateText(QStringLiteral("S.M.A.R.T. Details"));
    case 8:
        return TranslateText(QStringLiteral("Security Mode"));
    case 9:
        return TranslateText(QStringLiteral("Serial ATA Features"));
    case 14:
        return LangTextPlain(127);
    default: {
        // The zero entries sit exactly at the positions the cases above handle, so they are never
        // passed to LangText; the table must keep TReportComponents::Count entries.
        static const int ids[TReportComponents::Count] = {357, 369, 359, 368, 0, 152, 70, 0, 0, 0, 37, 34, 38, 79, 0};
        return LangText(ids[position]);
    }
    }
}

} // namespace

TPageMessages::TPageMessages(TConfigEditorContext &context, QWidget *parent) : TConfigPage(context, parent)
{
    auto *layout = new QGridLayout(this);
    m_display = SwitchBox(331, "Email", "Display");
    m_custom = SwitchBox(341, "Email", "DisplayCustom");
    m_customSelect = Button(30);
    m_customSelect->setObjectName(QStringLiteral("SelectCustomFile"));
    m_customFile = new QLabel(this);
    m_customFile->setObjectName(QStringLiteral("CustomFile"));
    // The label shows the stored custom file path.
    Bind([this] { m_customFile->setText(m_config.Text(kEmail, QStringLiteral("CustomFile"))); });
    connect(m_customSelect, &QPushButton::clicked, this, &TPageMessages::SelectCustomFile);
    layout->addWidget(m_display, 0, 0, 1, 3);
    layout->addWidget(m_custom, 1, 0);
    layout->addWidget(m_customSelect, 1, 1);
    layout->addWidget(m_customFile, 2, 0, 1, 3);

    m_netSend = SwitchBox(332, "Email", "NETSEND");
    m_netSendTo = TextField("Email", "NETSENDTo");
    // The computer list of the network has no counterpart here: the button stays without
    // an action, as it always was.
    m_netSendSelect = Button(30);
    m_sendTest = Button(448);
    m_sendTest->setObjectName(QStringLiteral("SendTest"));
    connect(m_sendTest, &QPushButton::clicked, this, &TPageMessages::SendTest);
    layout->addWidget(m_netSend, 3, 0, 1, 3);
    layout->addWidget(m_netSendTo, 4, 0);
    layout->addWidget(m_netSendSelect, 4, 1);
    layout->addWidget(m_sendTest, 4, 2);

    m_email = SwitchBox(338, "Email", "Enabled");
    m_dialUp = SwitchBox(339, "Email", "DialBeforeSend");
    m_closeAfter = SwitchBox(340, "Email", "CloseAfterSend");
    layout->addWidget(m_email, 5, 0, 1, 3);
    layout->addWidget(m_dialUp, 6, 0, 1, 3);
    layout->addWidget(m_closeAfter, 7, 0, 1, 3);
    m_reportLabel = Label(390);
    m_reportType = ChoiceBox("Email", "ReportType", std::vector<int>{391, 392, 426});
    layout->addWidget(m_reportLabel, 8, 0);
    layout->addWidget(m_reportType, 8, 1, 1, 2);

    // Creates Count empty rows; their captions come from the Caption callback and their marks from
    // ShowOwnValues.
    m_components.SetRows(std::vector<TCheckRow>(TReportComponents::Count));
    Caption([this] {
        for (int i = 0; i < TReportComponents::Count; ++i)
            m_components.SetCaption(i, ReportComponentCaption(i));
    });
    // Model rows and ReportComponents.On share positions, so the row number indexes the array
    // directly.
    connect(&m_components, &TCheckRowsModel::Toggled, this,
            [this](int row, bool on) { m_config.ReportComponents.On[size_t(row)] = on; });
    auto *list = new QTreeView(this);
    list->setObjectName(QStringLiteral("ReportComponents"));
    list->setRootIsDecorated(false);
    list->setHeaderHidden(true);
    list->setModel(&m_components);
    layout->addWidget(Label(536), 9, 0, 1, 3);
    layout->addWidget(list, 10, 0, 1, 3);
    // The components list takes any spare height of the page.
    layout->setRowStretch(10, 1);
}

void TPageMessages::ShowOwnValues()
{
    for (int i = 0; i < TReportComponents::Count; ++i)
        m_components.SetChecked(i, m_config.ReportComponents.On[size_t(i)]);
}

void TPageMessages::UpdateEnabling()
{
    // MessageEnabling decides from the four switches; the three net send controls share one flag,
    // and the four mail controls share another.
    const TMessageEnabling e =
        MessageEnabling(m_display->isChecked(), m_custom->isChecked(), m_netSend->isChecked(), m_email->isChecked());
    m_custom->setEnabled(e.CustomMessage);
    m_customSelect->setEnabled(e.CustomSelect);
    m_netSendTo->setEnabled(e.NetSendFields);
    m_netSendSelect->setEnabled(e.NetSendFields);
    m_sendTest->setEnabled(e.NetSendFields);
    m_dialUp->setEnabled(e.MailOptions);
    m_closeAfter->setEnabled(e.MailOptions);
    m_reportLabel->setEnabled(e.MailOptions);
    m_reportType->setEnabled(e.MailOptions);
}

void TPageMessages::SelectCustomFile()
{
    AskFileName("Email", "CustomFile", m_customFile);
}

void TPageMessages::SendTest()
{
    // Reads the stored recipient, not the field; an empty or blank recipient emits nothing and
    // shows no message.
    if (m_config.Text(kEmail, QStringLiteral("NETSENDTo")).trimmed().isEmpty())
        return;
    Q_EMIT TestRequested(QString::fromLatin1(CmCfgTestNetSend));
}

TPageEmail::TPageEmail(TConfigEditorContext &context, QWidget *parent) : TConfigPage(context, parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    form->addRow(Label(132), TextField("Email", "SenderName"));
    form->addRow(Label(133), TextField("Email", "Sender"));
    form->addRow(Label(134), TextField("Email", "Recipient"));
    form->addRow(Label(561), TextField("Email", "CC"));
    form->addRow(Label(562), TextField("Email", "BCC"));
    form->addRow(Label(135), TextField("Email", "Server"));
    form->addRow(Label(325), TextField("Email", "Port"));
    QGroupBox *authentication = Group(136);
    auto *account = new QFormLayout(authentication);
    account->addRow(Label(137), TextField("Email", "User"));
    account->addRow(Label(138), TextField("Email", "Password", true));
    layout->addWidget(authentication);
    QPushButton *test = Button(314);
    test->setObjectName(QStringLiteral("MailTest"));
    connect(test, &QPushButton::clicked, this, &TPageEmail::MailTest);
    layout->addWidget(test, 0, Qt::AlignLeft);
    layout->addStretch(1);
}

void TPageEmail::MailTest()
{
    const auto text = [this](const char *key) { return m_config.Text(kEmail, QString::fromLatin1(key)); };
    // The check runs on the stored values; 0 means all present, otherwise the result is the text
    // id of the missing field, shown after a blank line under text 140.
    const int missing = VerifyEmailConfiguration(text("Sender"), text("Recipient"), text("Server"), text("User"),
                                                 text("Password"));
    if (missing != 0) {
        m_context.Prompts.ShowError(this, LangText(140) + QStringLiteral("\n\n") + EmailFieldName(LangText(missing)),
                                    LangTextPlain(130));
        return;
    }
    // Emitted only when every required field is present.
    Q_EMIT TestRequested(QString::fromLatin1(CmCfgTestEmail));
}

} // namespace kvl
