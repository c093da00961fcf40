#pragma once
// Pages "Message Settings" (messages on screen, network message, e-mail switch, report)
// and "E-mail Configuration" (the mail account), each with its test button.
#include "hostconfig/check_rows_model.h"
#include "hostconfig/config_page.h"

namespace kvl {

class TPageMessages : public TConfigPage {
    Q_OBJECT
public:
    explicit TPageMessages(TConfigEditorContext &context, QWidget *parent = nullptr);
    TCheckRowsModel &ReportComponents() { return m_components; }
    // "Send Test": only with a computer to send to.
    void SendTest();

protected:
    void UpdateEnabling() override;
    void ShowOwnValues() override;

private:
    void SelectCustomFile();

    QCheckBox *m_display = nullptr;
    QCheckBox *m_custom = nullptr;
    QPushButton *m_customSelect = nullptr;
    QLabel *m_customFile = nullptr;
    QCheckBox *m_netSend = nullptr;
    QLineEdit *m_netSendTo = nullptr;
    QPushButton *m_netSendSelect = nullptr;
    QPushButton *m_sendTest = nullptr;
    QCheckBox *m_email = nullptr;
    QCheckBox *m_dialUp = nullptr;
    QCheckBox *m_closeAfter = nullptr;
    QLabel *m_reportLabel = nullptr;
    QComboBox *m_reportType = nullptr;
    TCheckRowsModel m_components{1};
};

class TPageEmail : public TConfigPage {
    Q_OBJECT
public:
    explicit TPageEmail(TConfigEditorContext &context, QWidget *parent = nullptr);
    // "Mail Test": only when the account names every field it needs.
    void MailTest();
};

} // namespace kvl
