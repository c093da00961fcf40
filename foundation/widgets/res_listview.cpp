/*
 * The header turns a left press on a resizable divider into a begin notice and the following
 * release into an end notice, and between them the view forwards sectionResized for the held
 * column only. m_trackedColumn is the state they share: set on the press, cleared on the release
 * or a divider double click, so a resize while nothing is held reports nothing.
 */
#include "foundation/widgets/res_listview.h"

#include <QMouseEvent>
#include <QStyle>

namespace kvl {

TResHeader::TResHeader(TResListview *owner) : QHeaderView(Qt::Horizontal, owner), m_owner(owner)
{
}

int TResHeader::DividerAt(int x) const
{
    // A press within this many pixels of a section's edge counts as a press on its divider.
    const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
    int found = -1;
    for (int visual = 0; visual < count(); ++visual) {
        const int column = logicalIndex(visual);
        if (isSectionHidden(column))
            continue;
        const int start = sectionViewportPosition(column);
        // Right to left, a column runs leftwards from its position, so its divider lies at its
        // start.
        const int edge = isRightToLeft() ? start : start + sectionSize(column);
        // Of several dividers at one place (narrow columns) the last one is on top.
        if (qAbs(x - edge) <= grip)
            found = column;
    }
    // A divider of a column that is not Interactive cannot be dragged, so a press on it starts no
    // tracking.
    if (found >= 0 && sectionResizeMode(found) != QHeaderView::Interactive)
        return -1;
    return found;
}

void TResHeader::mousePressEvent(QMouseEvent *event)
{
    QHeaderView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        m_owner->HeaderPressed(DividerAt(event->position().toPoint().x()));
}

void TResHeader::mouseReleaseEvent(QMouseEvent *event)
{
    QHeaderView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        m_owner->HeaderReleased();
}

TResListview::TResListview(QWidget *parent) : QTreeView(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    auto *header = new TResHeader(this);
    header->setSectionsClickable(true);
    header->setStretchLastSection(false);
    setHeader(header);
    // Connected after the view's own handlers, so that the owner hears of a resize once
    // the view has carried it out.
    connect(header, &QHeaderView::sectionResized, this, &TResListview::SectionResized);
    connect(header, &QHeaderView::sectionHandleDoubleClicked, this, &TResListview::DividerDoubleClicked);
}

void TResListview::DoBeginColumnResize(int column, int width)
{
    Q_EMIT OnBeginColumnResize(this, column, width);
}

void TResListview::DoEndColumnResize(int column, int width)
{
    Q_EMIT OnEndColumnResize(this, column, width);
}

void TResListview::DoColumnResize(int column, int width)
{
    Q_EMIT OnColumnResize(this, column, width);
}

void TResListview::HeaderPressed(int handle)
{
    if (handle < 0)
        return;
    m_trackedColumn = handle;
    // The begin notice carries the width from before the drag.
    DoBeginColumnResize(handle, header()->sectionSize(handle));
}

void TResListview::HeaderReleased()
{
    // A release after a press that held no divider, such as a press on a caption, ends nothing.
    if (m_trackedColumn < 0)
        return;
    const int column = m_trackedColumn;
    // Cleared before the notice, so a handler that resizes the column by code is not reported as
    // part of the drag.
    m_trackedColumn = -1;
    DoEndColumnResize(column, header()->sectionSize(column));
}

void TResListview::SectionResized(int column, int, int newWidth)
{
    // Resizes of other columns report nothing.
    if (column == m_trackedColumn)
        DoColumnResize(column, newWidth);
}

void TResListview::DividerDoubleClicked(int column)
{
    // The double click's own press began a drag that will never move: this ends it.
    m_trackedColumn = -1;
    // The end notice carries -1 rather than a width, and with nothing tracked any later resize of
    // this column goes unreported.
    DoEndColumnResize(column, -1);
}

} // namespace kvl
