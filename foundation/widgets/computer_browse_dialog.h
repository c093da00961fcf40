#pragma once
// The browse dialog of the window: the computers of the local network as the Avahi
// service (multicast DNS) knows them, listed while the dialog is open, one picked by a
// click or typed into the edit box. Where avahi-browse is missing the browse says so.
#include "foundation/platform/computer_browse.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kvl {

class TComputerBrowseDialog : public QDialog {
    Q_OBJECT
public:
    // `program`: the full path of avahi-browse.
    TComputerBrowseDialog(const QString &title, const QString &program, bool newStyle, QWidget *parent = nullptr);
    QString ComputerName() const;
    QListWidget *List() const { return m_list; }
    QLineEdit *NameEdit() const { return m_name; }
    QLabel *StatusLabel() const { return m_status; }
    QPushButton *OkButton() const { return m_ok; }

private:
    void Listed(const QStringList &computers, const QString &error);
    void UpdateOk();

    TAvahiComputerList m_lister;
    QListWidget *m_list = nullptr;
    QLineEdit *m_name = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_ok = nullptr;
};

// The browser of the window: the dialog above, or the reason it cannot open.
class TAvahiComputerBrowser : public IComputerBrowser {
public:
    explicit TAvahiComputerBrowser(QWidget *parent = nullptr) : m_parent(parent) {}
    Result<QString> Browse(const QString &title, bool newStyle) override;

private:
    QWidget *m_parent;
};

// BrowseForComputer for a button: a browse that cannot be done shows its reason in a box
// instead of doing nothing. True when a computer was picked.
bool PickComputer(QWidget *parent, const QString &title, QString &computerName);

} // namespace kvl
