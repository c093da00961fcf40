#include "foundation/widgets/check_list.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionHeader>

namespace kvl {

namespace {

// Qt hands an ascending sort to the style as "sort down", which the style of this platform
// draws as an arrow pointing down, while the drive list marks an ascending sort with an
// arrow pointing up: the rows read the other way round from the mark. The check lists
// point up for ascending too.
class TSortMarkHeader : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override
    {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        if (isSortIndicatorShown() && sortIndicatorSection() == logicalIndex)
            option->sortIndicator = sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortUp
                                                                               : QStyleOptionHeader::SortDown;
    }
};

} // namespace

QColor RowBandColor(int row, int band)
{
    return band > 0 && row % (2 * band) >= band ? QColor(0xF3, 0xF3, 0xF3) : QColor(Qt::white);
}

QIcon CheckBoxIcon(bool checked)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.setBrush(Qt::white);
    painter.drawRect(2, 2, 11, 11);
    if (checked) {
        painter.setPen(QPen(QColor(0x10, 0x70, 0x10), 2));
        painter.drawLine(4, 8, 7, 11);
        painter.drawLine(7, 11, 12, 4);
    }
    return QIcon(pixmap);
}

TCheckListView::TCheckListView(QWidget *parent)
    : QTreeView(parent)
{
    auto *head = new TSortMarkHeader(Qt::Horizontal, this);
    // What the tree view gives the header it makes itself.
    head->setSectionsMovable(true);
    head->setStretchLastSection(true);
    head->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setHeader(head);
    setRootIsDecorated(false);
    setUniformRowHeights(true); // many thousands of rows stay quick
    setIconSize(QSize(16, 16));
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    header()->setSectionsClickable(true);
}

void TCheckListView::SetSortMark(int column, int direction)
{
    header()->setSortIndicatorShown(column >= 0);
    header()->setSortIndicator(column, direction < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TCheckListView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        const QModelIndex current = currentIndex();
        if (!current.isValid())
            return;
        emit ToggleRequested(current.row());
        const QModelIndex next = model()->index(current.row() + 1, 0);
        if (next.isValid()) {
            setCurrentIndex(next);
            selectionModel()->select(next, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        viewport()->update();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TCheckListView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index.column() == 0) {
        const QRect cell = visualRect(index);
        const int boxRight = cell.left() + iconSize().width() + 6;
        if (event->position().x() < boxRight) {
            emit ToggleRequested(index.row());
            viewport()->update();
        }
    }
    QTreeView::mousePressEvent(event);
}

} // namespace kvl
