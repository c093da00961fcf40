#pragma once
// The small fixed lists of the configuration editor whose rows are options with a check
// mark (report components, status-window information, gadget, remote connections). A
// heading row has no check mark and cannot be switched; an optional second column holds a
// value drawn as a link.
#include <QAbstractTableModel>
#include <QString>
#include <vector>

namespace kvl {

struct TCheckRow {
    QString Caption;
    bool Checkable = true;
    bool Checked = false;
    bool Heading = false;
    bool Indented = false;
    QString Value;     // second column
    QString Tip;
};

class TCheckRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr quint32 HeadingBackground = 0xF5F5F5;

    explicit TCheckRowsModel(int columns, QObject *parent = nullptr);
    void SetRows(std::vector<TCheckRow> rows);
    const TCheckRow &Row(int row) const { return m_rows[size_t(row)]; }
    int Count() const { return int(m_rows.size()); }
    // Changes made by the program: no Toggled.
    void SetChecked(int row, bool on);
    void SetCaption(int row, const QString &caption);
    void SetValue(int row, const QString &value);
    void SetTip(int row, const QString &tip);
    // A switch by the user (click on the check mark, space bar): Toggled follows.
    bool Toggle(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    void Toggled(int row, bool on);

private:
    void RowChanged(int row);
    template <class TChange>
    void ChangeRow(int row, TChange change);

    int m_columns;
    std::vector<TCheckRow> m_rows;
};

} // namespace kvl
