#pragma once
// Page "Integration": password protection of the agent's windows and the remote
// connections it accepts (web status, the server's port, dynamic DNS).
#include "hostconfig/check_rows_model.h"
#include "hostconfig/config_page.h"

class QSpinBox;
class QTreeView;

namespace kvl {

class TPageIntegration : public TConfigPage {
    Q_OBJECT
public:
    enum TRemoteRow { RowWeb, RowWebPassword, RowWebPort, RowCtrl, RowCtrlPort, RowDynDNS, RowNoIP, RowCustom, RemoteRowCount };

    explicit TPageIntegration(TConfigEditorContext &context, QWidget *parent = nullptr);
    TCheckRowsModel &RemoteList() { return m_remote; }
    QTreeView *RemoteView() const { return m_remoteView; }
    // A click on a row's value text (the link).
    void ValueClicked(int row);

protected:
    void UpdateEnabling() override;
    void ShowOwnValues() override;

private:
    void AskPort(int row, int titleId, const char *key);
    void AskAccount(int row, const char *user, const char *password, const char *host);
    void AskCustomUrl();
    void ShowHandCursor(const QModelIndex &index);

    QCheckBox *m_passMain = nullptr;
    QCheckBox *m_passConf = nullptr;
    QCheckBox *m_logOut = nullptr;
    QSpinBox *m_minutes = nullptr;
    QLabel *m_minutesLabel = nullptr;
    TCheckRowsModel m_remote{2};
    QTreeView *m_remoteView = nullptr;
    // The dynamic DNS services' last answers; this editor has none to show.
    QString m_status[3];
};

} // namespace kvl
