/*
 * Presents a TScheduleGrid as a Qt table. The model maps each grid row to one table row and adds
 * one more row past the last entry to act as an add link. The view turns clicks on that row and on
 * the first column into adding and deleting rows. Edits go from the delegate's editors through
 * setData into the grid's setters, and each accepted change emits Edited. Adding and deleting
 * reset the whole model, and the view rebuilds its span after every reset so the extra row always
 * covers all columns.
 */
#include "hostconfig/schedule_grid_view.h"

#include "foundation/lang_text.h"
#include "foundation/widgets/form_tools.h"
#include "hostconfig/config_prompts.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>

namespace kvl {

namespace {

// Base widths at 96 pixels per inch, one per column in TColumn order. The array size ties them to
// ColumnCount, so a new column needs a width here.
constexpr int kColumnWidths[TScheduleGridModel::ColumnCount] = {16, 109, 95, 40, 49, 49, 49};
const QColor kNewEntryBackground(245, 245, 245);

class TScheduleDelegate : public QStyledItemDelegate {
public:
    // Holds the concrete model rather than the QAbstractItemModel passed to each call, to reach
    // the project names and the grid's start-mode items. The model must outlive the delegate.
    explicit TScheduleDelegate(TScheduleGridModel &model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Project and start mode get combo boxes and the time gets a masked line edit. Other
        // columns fall to the default editor, although flags marks none of them editable.
        switch (index.column()) {
        case TScheduleGridModel::ColProject: {
            auto *box = new QComboBox(parent);
            box->addItems(m_model.ProjectNames());
            return box;
        }
        case TScheduleGridModel::ColStartMode: {
            auto *box = new QComboBox(parent);
            // The start-mode items depend on the row, so they are fetched for the row being
            // edited. The editor works with positions in this list, not with stored values.
            for (const TStartModeItem &item : m_model.Grid().StartModeItems(index.row()))
                box->addItem(item.Caption);
            return box;
        }
        case TScheduleGridModel::ColTime: {
            auto *edit = new QLineEdit(parent);
            // The blank character must be no digit: text() drops blanks, and a "0" typed
            // into a time would go with them.
            edit->setInputMask(QStringLiteral("99:99;_"));
            return edit;
        }
        default:
            return QStyledItemDelegate::createEditor(parent, option, index);
        }
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            if (index.column() == TScheduleGridModel::ColProject)
                box->setCurrentIndex(int(m_model.ProjectNames().indexOf(index.data(Qt::EditRole).toString())));
            else
                box->setCurrentIndex(index.data(Qt::EditRole).toInt());
        } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            edit->setText(index.data(Qt::EditRole).toString());
        }
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            // The project goes back by name and the start mode by position, matching what data
            // returns for EditRole in each column.
            if (index.column() == TScheduleGridModel::ColProject)
                model->setData(index, box->currentText(), Qt::EditRole);
            else
                model->setData(index, box->currentIndex(), Qt::EditRole);
        } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            // If the grid rejects the time, setData returns false and the cell keeps its old
            // value.
            model->setData(index, edit->text(), Qt::EditRole);
        }
    }

private:
    TScheduleGridModel &m_model;
};

} // namespace

TScheduleGridModel::TScheduleGridModel(TScheduleGrid &grid, std::function<QStringList()> projectNames, QObject *parent)
    : QAbstractTableModel(parent), m_grid(grid), m_projectNames(std::move(projectNames))
{
}

void TScheduleGridModel::Refresh()
{
    // A reset with nothing between the two calls makes views re-read every cell and the row count
    // after the grid changed elsewhere. The view's span update runs on the resulting modelReset.
    beginResetModel();
    endResetModel();
}

void TScheduleGridModel::AddRow()
{
    beginResetModel();
    // The grid changes between begin and end, so views never see a row count that disagrees with
    // the model.
    m_grid.AddRow();
    endResetModel();
    Q_EMIT Edited();
}

void TScheduleGridModel::DeleteRow(int row)
{
    beginResetModel();
    m_grid.DeleteRow(row);
    endResetModel();
    Q_EMIT Edited();
}

int TScheduleGridModel::rowCount(const QModelIndex &parent) const
{
    // The count is one more than the grid holds, because row RowCount() is the new-entry row. An
    // empty grid still shows that single row.
    return parent.isValid() ? 0 : m_grid.RowCount() + 1;
}

int TScheduleGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TScheduleGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row();
    if (IsNewEntryRow(row)) {
        switch (role) {
        case Qt::DisplayRole:
            // Only the delete column carries text, and the view's span stretches that cell across
            // the row. With blue underlined text on light grey, the row looks like a link.
            return index.column() == ColDelete ? LangText(100523) : QVariant();
        case Qt::BackgroundRole:
            return kNewEntryBackground;
        case Qt::ForegroundRole:
            return QColor(Qt::blue);
        case Qt::FontRole: {
            QFont font = QApplication::font();
            font.setUnderline(true);
            return font;
        }
        default:
            return {};
        }
    }
    const TScheduleRow &entry = m_grid.Rows()[size_t(row)];
    // Check columns answer only CheckStateRole, so they show a box and no text.
    const auto check = [role](bool on) -> QVariant {
        return role == Qt::CheckStateRole ? QVariant(on ? Qt::Checked : Qt::Unchecked) : QVariant();
    };
    switch (index.column()) {
    case ColDelete:
        // The row number counts from one, so row 0 shows 1, beside a trash icon.
        if (role == Qt::DisplayRole)
            return row + 1;
        if (role == Qt::DecorationRole)
            return QApplication::style()->standardIcon(QStyle::SP_TrashIcon);
        return {};
    case ColProject:
        return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(entry.Project) : QVariant();
    case ColStartMode: {
        // The mode is an index into the row's item list: EditRole gives the index to the combo
        // box, and DisplayRole gives that item's caption.
        const int item = m_grid.StartModeItemIndex(row);
        if (role == Qt::EditRole)
            return item;
        return role == Qt::DisplayRole ? QVariant(m_grid.StartModeItems(row)[size_t(item)].Caption) : QVariant();
    }
    case ColTime:
        // When the row's mode hides the time, the cell is blank for both display and editing.
        return m_grid.TimeShown(row) && (role == Qt::DisplayRole || role == Qt::EditRole) ? QVariant(entry.Time) : QVariant();
    case ColMayStartLater:
        return m_grid.MayStartLaterShown(row) ? check(entry.MayStartLater) : QVariant();
    case ColAsk:
        return check(entry.Ask);
    case ColEnabled:
        return check(entry.Enabled);
    default:
        return {};
    }
}

bool TScheduleGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || IsNewEntryRow(index.row()))
        return false;
    const int row = index.row();
    // Only the check columns use this, and they return early for any role other than
    // CheckStateRole.
    const bool on = value.toInt() == Qt::Checked;
    switch (index.column()) {
    case ColProject:
        m_grid.SetProject(row, value.toString());
        break;
    case ColStartMode:
        // Returns here instead of breaking, so the whole-row signal below replaces the single-cell
        // one at the end.
        m_grid.SetStartModeItem(row, value.toInt());
        // The time and may-start-later cells appear or vanish with the mode.
        Q_EMIT dataChanged(this->index(row, 0), this->index(row, ColumnCount - 1));
        Q_EMIT Edited();
        return true;
    case ColTime:
        // A hidden time cell or a text SetTime refuses returns false without any signal, so the
        // typed value is dropped.
        if (!m_grid.TimeShown(row) || !m_grid.SetTime(row, value.toString()))
            return false;
        break;
    case ColMayStartLater:
        if (role != Qt::CheckStateRole || !m_grid.MayStartLaterShown(row))
            return false;
        m_grid.SetMayStartLater(row, on);
        break;
    case ColAsk:
        if (role != Qt::CheckStateRole)
            return false;
        m_grid.SetAsk(row, on);
        break;
    case ColEnabled:
        if (role != Qt::CheckStateRole)
            return false;
        m_grid.SetEnabled(row, on);
        break;
    default:
        return false;
    }
    // Reached only by accepted project, time and check edits.
    Q_EMIT dataChanged(index, index);
    Q_EMIT Edited();
    return true;
}

Qt::ItemFlags TScheduleGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const int row = index.row();
    // These cells are only enabled, with no editor or check box. Clicks on them are handled by the
    // view's mousePressEvent instead.
    if (IsNewEntryRow(row) || index.column() == ColDelete)
        return Qt::ItemIsEnabled;
    switch (index.column()) {
    case ColProject:
    case ColStartMode:
        return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    case ColTime:
        return m_grid.TimeShown(row) ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::ItemIsEnabled;
    case ColMayStartLater:
        return m_grid.MayStartLaterShown(row) ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::ItemIsEnabled;
    default:
        // Ask and Enabled are checkable in every entry row.
        return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    }
}

TScheduleGridView::TScheduleGridView(TScheduleGridModel &model, IConfigPrompts &prompts, QWidget *parent)
    : QTableView(parent), m_model(model), m_prompts(prompts)
{
    setModel(&m_model);
    // The delegate has the view as its parent, so it is destroyed with the view.
    setItemDelegate(new TScheduleDelegate(m_model, this));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::NoSelection);
    // With no selection, CurrentChanged among the triggers opens a cell's editor as soon as it
    // becomes current.
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked
                    | QAbstractItemView::DoubleClicked);
    setMouseTracking(true);
    for (int column = 0; column < TScheduleGridModel::ColumnCount; ++column)
        setColumnWidth(column, ScaleByDPI(kColumnWidths[column]) + (column == 0 ? ScaleByDPI(20) : 0));
    // The time must be readable whatever the font.
    setColumnWidth(TScheduleGridModel::ColTime,
                   std::max(columnWidth(TScheduleGridModel::ColTime),
                            fontMetrics().horizontalAdvance(QStringLiteral("00:00")) + ScaleByDPI(12)));
    // The new-entry row moves whenever the row count changes, so spans are rebuilt after every
    // reset and once here for the first layout.
    connect(&m_model, &QAbstractItemModel::modelReset, this, &TScheduleGridView::UpdateSpans);
    UpdateSpans();
}

void TScheduleGridView::UpdateSpans()
{
    clearSpans();
    // clearSpans removes the span left at the old position of the new-entry row before it is set
    // at index RowCount().
    setSpan(m_model.Grid().RowCount(), 0, 1, TScheduleGridModel::ColumnCount);
}

void TScheduleGridView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Only left clicks on a cell are taken over; everything else gets the default handling.
    if (index.isValid() && event->button() == Qt::LeftButton) {
        if (m_model.IsNewEntryRow(index.row())) {
            m_model.AddRow();
            // After AddRow, RowCount() has grown by one, so this index is the moved new-entry row
            // and the link stays in view.
            scrollTo(m_model.index(m_model.Grid().RowCount(), 0));
            return;
        }
        if (index.column() == TScheduleGridModel::ColDelete) {
            // The row is deleted only on Yes. The click is consumed in either case, so no editor
            // opens.
            if (m_prompts.Ask(this, LangText(100534), LangText(100522), false) == TPromptAnswer::Yes)
                m_model.DeleteRow(index.row());
            return;
        }
    }
    QTableView::mousePressEvent(event);
}

void TScheduleGridView::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Mouse tracking, turned on in the constructor, makes this run with no button held, so the
    // hand cursor appears on hover.
    viewport()->setCursor(index.isValid() && m_model.IsNewEntryRow(index.row()) ? Qt::PointingHandCursor
                                                                                : Qt::ArrowCursor);
    QTableView::mouseMoveEvent(event);
}

} // namespace kvl
