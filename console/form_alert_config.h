#pragma once
// The alert kinds of one event type: a small tool window with a check list, opened where
// the user clicked. The caller fills the rows, places it and reads the check marks after
// it closed, however it closed.
#include "console/configuration_model.h"

#include <QDialog>

class QPushButton;
class QStandardItemModel;

namespace kvl {

class TCheckListView;

class TFormAlertConfig : public QDialog {
    Q_OBJECT
public:
    explicit TFormAlertConfig(QWidget *parent = nullptr);

    // The five alert kinds, checked from the mask; the first row selected.
    void SetMask(int mask);
    int Mask() const;
    void Toggle(int row);
    bool IsChecked(int row) const;
    TCheckListView *List() const { return m_list; }
    QPushButton *CloseButton() const { return m_close; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::array<bool, kAlertKindCount> m_checks{};
    QStandardItemModel *m_model = nullptr;
    TCheckListView *m_list = nullptr;
    QPushButton *m_close = nullptr;
};

} // namespace kvl
