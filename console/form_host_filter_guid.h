#pragma once
// The pushed-host filter dialog: the pushed hosts with a check mark for "excluded" and an
// editable description, and the two content filters of the push endpoint. It writes
// nothing itself: on OK the caller takes Choice() and applies it (ApplyPushedHostFilter).
#include "console/guid_list.h"
#include "core/server/pushed_host_filter.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace kvl {

class TServerSettings;

class TFormHostFilterGUID : public QDialog {
    Q_OBJECT
public:
    explicit TFormHostFilterGUID(QWidget *parent = nullptr);

    void DisplayLangItems(const TServerSettings &settings);
    void LoadGUIDList(const THostList &hosts, const QString &guids);
    // The checked keys, the filters and the descriptions as the dialog holds them now.
    TPushedHostFilterChoice Choice() const;

    TGUIDList &List() { return m_list; }
    TGUIDListModel &Model() { return m_model; }

    // Asks for a text (title, prompt, offered value); none when cancelled. An input box
    // unless a test sets its own.
    std::function<std::optional<QString>(const QString &, const QString &, const QString &)> AskText;
    bool ModifyDescription(int index, const QString &initialText);

    QTableView *ListView1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Image1 = nullptr;
    QCheckBox *CheckBoxFilterOutGUID = nullptr;
    QLineEdit *EditFilterOutGUID = nullptr;
    QCheckBox *CheckBoxFilterOnlyGUID = nullptr;
    QLineEdit *EditFilterOnlyGUID = nullptr;
    QPushButton *XiButtonSelectAll = nullptr;
    QPushButton *XiButtonIUnselectAll = nullptr;
    QPushButton *XiButtonOk = nullptr;
    QPushButton *XiButtonCancel = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void ListPressed(const QPoint &position);
    bool ListKeyPressed(QKeyEvent *event);
    void SelectAll(bool value);

    TGUIDList m_list;
    TGUIDListModel m_model;
};

} // namespace kvl
