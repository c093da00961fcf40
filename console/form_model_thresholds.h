#pragma once
// The per-model threshold list of temperature or health: rows of mask, warning and
// critical value, added, changed and removed through the three-text input dialog and
// sorted by a header click. The rules live in TModelThresholdList.
#include "console/model_thresholds.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTreeView;

namespace kvl {

class TModelThresholdItems : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TModelThresholdItems(const TModelThresholdList &list, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void SetTitles(const QStringList &titles);
    void Reset();

private:
    const TModelThresholdList &m_list;
    QStringList m_titles;
};

class TFormModelSpecificThresholds : public QDialog {
    Q_OBJECT
public:
    // Asks for one entry: caption, the three prompts, the three values in and out; true on OK.
    using TEntryQuery = std::function<bool(const QString &caption, const QStringList &prompts, QString &mask,
                                           QString &warning, QString &critical)>;

    static constexpr int HelpContext = 1108;

    explicit TFormModelSpecificThresholds(QWidget *parent = nullptr);
    ~TFormModelSpecificThresholds() override;

    // Captions for the list kind; the unit follows the display unit of temperatures.
    void SetLanguage(TModelListKind kind, int tempUnit);
    void LoadModelList(const QString &text);
    QString SaveModelList() const { return m_list.SaveModelList(); }
    // The limits a new entry starts with (temperatures in the display unit).
    void SetNewEntryDefaults(int yelTemp, int redTemp, int hiCond, int loCond);

    // Row -1 adds a row. False when the user cancelled or the entry was refused.
    bool EditModelEntry(const QString &mask, const QString &warning, int row, const QString &critical);
    void NewClicked();
    void ModifyClicked();
    void DeleteClicked();
    void ColumnClicked(int column);

    TEntryQuery QueryEntry;
    const TModelThresholdList &List() const { return m_list; }
    TModelThresholdItems &Items() { return m_items; }
    QTreeView *View() const { return m_view; }

private:
    QList<int> SelectedRows() const;
    void ShowSortMark();

    TModelThresholdList m_list{TModelListKind::Temperature, 0};
    TModelThresholdItems m_items{m_list};
    std::array<int, 4> m_newDefaults{40, 50, 90, 50};
    QTreeView *m_view = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_new = nullptr;
    QPushButton *m_modify = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace kvl
