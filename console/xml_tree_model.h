#pragma once
// The rows of the host details tree: one row per element of the viewer's document, in
// the document's order; column 0 the element's label, column 1 its value. A table row
// (an element with attributes) gives its cells instead. The rows are indexed once when
// the document is set, so that parent and row lookups stay constant-time.
#include "core/model/xml_report_view.h"

#include <QAbstractItemModel>
#include <QList>
#include <QString>

namespace kvl {

class TXMLTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum TRole {
        TableRowRole = Qt::UserRole + 1, // bool: the row shows cells
        CellsRole,                       // QStringList: the cell texts of a table row
        LevelRole,                       // int: 0 for a top row
    };
    static constexpr int ColumnCount = 2;

    explicit TXMLTreeModel(QObject *parent = nullptr);

    // Rows for the children of the report's root; the report must outlive the model's
    // use of it. nullptr empties the model.
    void SetReport(TXMLReportView *report);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    pugi::xml_node NodeOf(const QModelIndex &index) const;
    // Rows are numbered in tree order (a row, then its children, then its next sibling).
    int RowCountTotal() const { return int(m_rows.size()); }
    int RowNumber(const QModelIndex &index) const;
    QModelIndex IndexOfRow(int number, int column = 0) const;
    // The name and value a search looks at.
    QString RowName(int number) const;
    QString RowValue(int number) const;

    // The first row at or after row `from` in tree order whose name (as stored or as
    // shown) or value holds the text, without regard to case; invalid when none. There
    // is no wrap-around.
    QModelIndex Find(const QString &text, int from) const;

private:
    struct TRow {
        pugi::xml_node Node;
        int Parent = -1;
        int RowInParent = 0;
        int Level = 0;
        QList<int> Children;
        QString Name;  // the label, underscores kept
        QString Value; // the text value, markers kept
        bool IsTable = false;
        bool IsHeader = false;
    };
    void AddRows(pugi::xml_node parent, int parentRow, int level);
    const QList<int> &ChildrenOf(const QModelIndex &parent) const;

    TXMLReportView *m_report = nullptr;
    QList<TRow> m_rows;
    QList<int> m_topRows;
};

} // namespace kvl
