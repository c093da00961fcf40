#pragma once
// Page "Hard Disk Drives": per disk, whether it shows in the agent's status window, on the
// tray and with an activity icon.
#include "hostconfig/config_page.h"
#include "hostconfig/model/editor_rules.h"

#include <QAbstractTableModel>

class QTreeView;

namespace kvl {

// The disk list over the configuration's disk rows.
class TDiskListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 5;
    TDiskListModel(std::vector<TDiskRow> &rows, const QString &windowsVersion, QObject *parent = nullptr);
    void Reload();
    // The user's edits; a refusal is told through Refused.
    TDiskEdit ClickActivity(int row);
    TDiskEdit DoubleClick(int row, bool onlyHighest);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

Q_SIGNALS:
    void Refused(kvl::TDiskEdit edit);

private:
    TDiskEdit Apply(int row, TDiskEdit edit);
    QString CellText(const TDiskRow &row, int column) const;

    std::vector<TDiskRow> &m_rows;
    QString m_windowsVersion;
};

class TPageHardDisks : public TConfigPage {
    Q_OBJECT
public:
    explicit TPageHardDisks(TConfigEditorContext &context, QWidget *parent = nullptr);
    TDiskListModel &Model() { return m_model; }
    QTreeView *DiskList() const { return m_list; }
    // The user's clicks, as the view hands them over.
    void CellClicked(const QModelIndex &index);
    void CellDoubleClicked(const QModelIndex &index);

protected:
    void ShowOwnValues() override;

private:
    void TellRefusal(TDiskEdit edit);
    void TotalActivityClicked(bool on);

    TDiskListModel m_model;
    QLabel *m_explanation = nullptr;
    QTreeView *m_list = nullptr;
    QCheckBox *m_onlyMax = nullptr;
    QCheckBox *m_total = nullptr;
};

} // namespace kvl
