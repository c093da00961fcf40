/*
 * Keeps a list of TCheckRow values for a flat table with a column count fixed at construction.
 * SetRows replaces the list with a model reset; the program's setters change one row through
 * ChangeRow and signal the whole row, while changes by the user arrive through Toggle, or through
 * setData from the view's check mark, and are the only ones that emit Toggled. data derives every
 * role from the row: caption, check state and bold heading in column 0, the value styled as a link
 * in column 1, and tip and heading background in any column.
 */
#include "hostconfig/check_rows_model.h"

#include "foundation/widgets/drawing.h"

#include <QBrush>
#include <QFont>

namespace kvl {

TCheckRowsModel::TCheckRowsModel(int columns, QObject *parent) : QAbstractTableModel(parent), m_columns(columns) {}

void TCheckRowsModel::SetRows(std::vector<TCheckRow> rows)
{
    // A reset rather than row signals, since the number of rows may change.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void TCheckRowsModel::RowChanged(int row)
{
    // Every column of the row, with no roles named, so views fetch them all again.
    Q_EMIT dataChanged(index(row, 0), index(row, m_columns - 1));
}

template <class TChange>
void TCheckRowsModel::ChangeRow(int row, TChange change)
{
    // Rows out of range are ignored silently.
    if (row < 0 || row >= Count())
        return;
    change(m_rows[size_t(row)]);
    RowChanged(row);
}

void TCheckRowsModel::SetChecked(int row, bool on)
{
    // Sets the mark even on headings and rows that cannot be checked; data hides it there.
    ChangeRow(row, [on](TCheckRow &r) { r.Checked = on; });
}

void TCheckRowsModel::SetCaption(int row, const QString &caption)
{
    ChangeRow(row, [&caption](TCheckRow &r) { r.Caption = caption; });
}

void TCheckRowsModel::SetValue(int row, const QString &value)
{
    ChangeRow(row, [&value](TCheckRow &r) { r.Value = value; });
}

void TCheckRowsModel::SetTip(int row, const QString &tip)
{
    ChangeRow(row, [&tip](TCheckRow &r) { r.Tip = tip; });
}

bool TCheckRowsModel::Toggle(int row)
{
    // Headings and rows that cannot be checked refuse, and nothing is emitted.
    if (row < 0 || row >= Count() || !m_rows[size_t(row)].Checkable || m_rows[size_t(row)].Heading)
        return false;
    TCheckRow &r = m_rows[size_t(row)];
    r.Checked = !r.Checked;
    RowChanged(row);
    // Emitted after dataChanged, so a listener that reads the model sees the new state.
    Q_EMIT Toggled(row, r.Checked);
    return true;
}

int TCheckRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Count();
}

int TCheckRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant TCheckRowsModel::data(const QModelIndex &index, int role) const
{
    if (!(index.isValid() && checkIndex(index)))
        return {};
    const TCheckRow &r = m_rows[size_t(index.row())];
    if (role == Qt::ToolTipRole)
        return r.Tip.isEmpty() ? QVariant() : QVariant(r.Tip);
    if (role == Qt::BackgroundRole && r.Heading)
        return QBrush(QColor::fromRgb(HeadingBackground));
    if (index.column() == 0) {
        switch (role) {
        case Qt::DisplayRole:
            // Indentation is four leading spaces in the text itself, not a shifted cell.
            return r.Indented ? QStringLiteral("    ") + r.Caption : r.Caption;
        case Qt::CheckStateRole:
            // Only rows that can be switched show a check mark.
            if (r.Checkable && !r.Heading)
                return r.Checked ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::FontRole:
            if (r.Heading) {
                QFont font;
                font.setBold(true);
                return font;
            }
            return {};
        default:
            return {};
        }
    }
    if (index.column() == 1) {
        switch (role) {
        case Qt::DisplayRole:
            return r.Value;
        case Qt::ForegroundRole:
            // The value is a link: blue (0xFF0000 as a Windows colour), underlined.
            return QBrush(ColorFromWinRGB(0xFF0000));
        case Qt::FontRole: {
            QFont font;
            font.setUnderline(true);
            return font;
        }
        default:
            return {};
        }
    }
    return {};
}

bool TCheckRowsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!(index.isValid() && checkIndex(index)) || index.column() != 0 || role != Qt::CheckStateRole)
        return false;
    // When the asked state is already there, setData returns false without calling Toggle;
    // otherwise Toggle still refuses headings and rows that cannot be checked.
    const bool on = value.toInt() == Qt::Checked;
    if (m_rows[size_t(index.row())].Checked == on)
        return false;
    return Toggle(index.row());
}

Qt::ItemFlags TCheckRowsModel::flags(const QModelIndex &index) const
{
    if (!(index.isValid() && checkIndex(index)))
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const TCheckRow &r = m_rows[size_t(index.row())];
    // Only the check mark column of a switchable row is user-checkable.
    if (index.column() == 0 && r.Checkable && !r.Heading)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

} // namespace kvl
