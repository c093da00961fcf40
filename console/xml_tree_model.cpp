/*
 * Flattens the report's element tree into one list of rows when a report is set, and answers Qt's
 * tree-model questions from that list. Each row keeps its parent's row number, its position among
 * its siblings and its children's numbers, so every QModelIndex carries its row number as internal
 * id and parent() needs no search. Labels and values are stored at indexing time, but table text,
 * tool tips and header translations are asked of the report on each call. Find, RowName, RowValue
 * and IndexOfRow use the same numbering.
 */
#include "console/xml_tree_model.h"

#include <QFont>

namespace kvl {

TXMLTreeModel::TXMLTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

void TXMLTreeModel::SetReport(TXMLReportView *report)
{
    // The list is rebuilt inside a model reset, so views drop every old index, whose internal ids
    // point into the old list.
    beginResetModel();
    m_report = report;
    m_rows.clear();
    m_topRows.clear();
    if (m_report) {
        // Only the root's element children become top rows; the root itself gets no row.
        if (const pugi::xml_node root = m_report->RootNode())
            AddRows(root, -1, 0);
    }
    endResetModel();
}

// Depth-first: a row is appended before its children, so numbers follow tree order. For a root
// with children A (holding A1) and B, the rows are A=0, A1=1, B=2, and B's RowInParent is 1.
void TXMLTreeModel::AddRows(pugi::xml_node parent, int parentRow, int level)
{
    int rowInParent = 0;
    for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
        // Text, comments and other non-element nodes get no row and do not advance rowInParent, so
        // positions count elements only.
        if (node.type() != pugi::node_element)
            continue;
        // The row's number is the list size before the append; Children lists and index ids refer
        // to it.
        const int number = int(m_rows.size());
        TRow row;
        row.Node = node;
        row.Parent = parentRow;
        row.RowInParent = rowInParent;
        row.Level = level;
        row.Name = m_report->DisplayName(node);
        row.Value = XMLNodeValue(node);
        // Any attribute makes the element a table row; a table row that is the first element among
        // its siblings is the header.
        row.IsTable = bool(node.first_attribute());
        row.IsHeader = row.IsTable && rowInParent == 0;
        m_rows.append(row);
        (parentRow < 0 ? m_topRows : m_rows[parentRow].Children).append(number);
        ++rowInParent;
        AddRows(node, number, level + 1);
    }
}

const QList<int> &TXMLTreeModel::ChildrenOf(const QModelIndex &parent) const
{
    return parent.isValid() ? m_rows.at(int(parent.internalId())).Children : m_topRows;
}

QModelIndex TXMLTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column >= ColumnCount || (parent.isValid() && parent.column() != 0))
        return QModelIndex();
    const QList<int> &children = ChildrenOf(parent);
    if (row < 0 || row >= children.size())
        return QModelIndex();
    // The internal id is the number in m_rows, while the index's row is the position among
    // siblings.
    return createIndex(row, column, quintptr(children.at(row)));
}

QModelIndex TXMLTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return QModelIndex();
    const int parentRow = m_rows.at(int(child.internalId())).Parent;
    if (parentRow < 0)
        return QModelIndex();
    // The parent's position comes from its stored RowInParent, in column 0 as tree models expect.
    return createIndex(m_rows.at(parentRow).RowInParent, 0, quintptr(parentRow));
}

int TXMLTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(ChildrenOf(parent).size());
}

int TXMLTreeModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant TXMLTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_report)
        return QVariant();
    const TRow &row = m_rows.at(int(index.internalId()));
    switch (role) {
    case Qt::DisplayRole:
        if (row.IsTable)
            return index.column() == 0 ? m_report->GetXMLNodeText(row.Node, 0, true, false) : QString();
        if (index.column() == 0)
            return QString(row.Name).replace(QLatin1Char('_'), QLatin1Char(' '));
        return StripValueMarkers(row.Value);
    case Qt::FontRole: {
        // Bold marks header table rows and plain rows that have children.
        const bool bold = row.IsTable ? row.IsHeader : !row.Children.isEmpty();
        if (!bold)
            return QVariant();
        QFont font;
        font.setBold(true);
        return font;
    }
    case Qt::ToolTipRole: {
        QString hint = m_report->GetXMLNodeText(row.Node, index.column(), false, true);
        // Blank hints give no tool tip; CR LF and lone CR become LF so each line break shows once.
        if (hint.trimmed().isEmpty())
            return QVariant();
        return hint.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    case TableRowRole:
        return row.IsTable;
    case CellsRole: {
        if (!row.IsTable)
            return QVariant();
        QStringList cells;
        for (const pugi::xml_attribute attribute : row.Node.attributes()) {
            const QString name = QString::fromUtf8(attribute.name());
            const QString value = QString::fromUtf8(attribute.value());
            // In the header row, a value equal to its attribute name is a column title, shown
            // translated and with blanks.
            cells.append(row.IsHeader && value == name
                             ? m_report->TranslateNameIfRequired(name).replace(QLatin1Char('_'), QLatin1Char(' '))
                             : value);
        }
        return cells;
    }
    case LevelRole:
        return row.Level;
    default:
        return QVariant();
    }
}

QVariant TXMLTreeModel::headerData(int, Qt::Orientation, int) const
{
    return QVariant();
}

Qt::ItemFlags TXMLTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Childless rows say so, so views need not ask for their children.
    if (m_rows.at(int(index.internalId())).Children.isEmpty())
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

pugi::xml_node TXMLTreeModel::NodeOf(const QModelIndex &index) const
{
    return index.isValid() ? m_rows.at(int(index.internalId())).Node : pugi::xml_node();
}

int TXMLTreeModel::RowNumber(const QModelIndex &index) const
{
    return index.isValid() ? int(index.internalId()) : -1;
}

QModelIndex TXMLTreeModel::IndexOfRow(int number, int column) const
{
    if (number < 0 || number >= m_rows.size())
        return QModelIndex();
    // Builds the index straight from the row number, in any column, without walking from the root.
    return createIndex(m_rows.at(number).RowInParent, column, quintptr(number));
}

QString TXMLTreeModel::RowName(int number) const
{
    return m_rows.at(number).Name;
}

QString TXMLTreeModel::RowValue(int number) const
{
    return m_rows.at(number).Value;
}

QModelIndex TXMLTreeModel::Find(const QString &text, int from) const
{
    if (text.isEmpty())
        return QModelIndex();
    // Both sides are upper-cased, so case is ignored. Typing "drive a" gives "DRIVE A", which a
    // row named Drive_A holds only in its shown form, and is found through it.
    const QString wanted = text.toUpper();
    const QString wantedAsShown = QString(wanted).replace(QLatin1Char('_'), QLatin1Char(' '));
    // A negative start counts as 0; the search ends at the last row.
    for (int number = std::max(from, 0); number < m_rows.size(); ++number) {
        const TRow &row = m_rows.at(number);
        const QString name = row.Name.toUpper();
        // Names are shown with blanks for underscores; what the user reads is found too.
        if (name.contains(wanted) || QString(name).replace(QLatin1Char('_'), QLatin1Char(' ')).contains(wantedAsShown)
            || row.Value.toUpper().contains(wanted))
            return IndexOfRow(number);
    }
    return QModelIndex();
}

} // namespace kvl
