/*
 * Presents the display's drive list as a flat table whose cells are read from the drive records on
 * each request, so no row data is stored here. The model registers itself as the display's
 * observer for its whole lifetime. The display announces each change as a pair of calls, first
 * DriveListAboutToChange and then DriveListChanged. A change of rows becomes a model reset, and
 * only then is the cached row count re-read. A re-order becomes a layout change in which
 * persistent indexes are moved to follow their drives, and a change of values becomes one
 * dataChanged covering the whole table.
 */
#include "console/drive_list_model.h"

#include "console/drive_list_images.h"

#include <QHash>

namespace kvl {

// m_rows is the count the views have been told about; after construction it changes only in
// DriveListChanged for a Rows change, between beginResetModel and endResetModel.
TDriveListModel::TDriveListModel(TDriveListDisplay &display, QObject *parent)
    : QAbstractTableModel(parent), m_display(display), m_rows(int(display.Model().DriveIndexList.size()))
{
    // The observer is cleared in the destructor, so the display never calls into a destroyed
    // model.
    m_display.SetObserver(this);
}

TDriveListModel::~TDriveListModel()
{
    m_display.SetObserver(nullptr);
}

void TDriveListModel::SetCaptions(const QStringList &captions)
{
    m_captions = captions;
    // Every column is announced, and the view's connected slot then widens each visible column to
    // fit its new caption.
    emit headerDataChanged(Qt::Horizontal, 0, TDriveListDisplay::ColumnCount - 1);
}

int TDriveListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TDriveListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : TDriveListDisplay::ColumnCount;
}

PDriveRecord TDriveListModel::DriveAt(int row) const
{
    // Bounded by the announced count rather than the display's current list, so a row that lies
    // past the count the views know about yields null.
    return row < m_rows ? m_display.GetPDriveRecordForNode(row) : nullptr;
}

QVariant TDriveListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.parent().isValid())
        return {};
    const PDriveRecord drive = DriveAt(index.row());
    if (!drive)
        return {};
    switch (role) {
    case Qt::DisplayRole: return m_display.Cells().GetPDNodeText(drive, index.column());
    case HintRole: return m_display.Cells().GetPDHintText(drive, index.column());
    case ImageRole: return m_display.Cells().CellStyle(drive, index.column()).Image;
    case Qt::TextAlignmentRole:
        return int((IsRightAlignedColumn(index.column()) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    default: return {};
    }
}

Qt::ItemFlags TDriveListModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

QVariant TDriveListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= TDriveListDisplay::ColumnCount)
        return {};
    switch (role) {
    case Qt::DisplayRole: return m_captions.value(section);
    case ImageRole:
    case Qt::DecorationRole: {
        int image = ImageNone;
        // Only the sort column carries a mark: a SortOrder of -1 is descending and any other value
        // is ascending.
        if (section == m_display.SortColumn())
            image = m_display.SortOrder() == -1 ? ImageSortDescending : ImageSortAscending;
        // ImageRole gives the bare index, ImageNone included, while DecorationRole turns the same
        // index into a pixmap or an empty value.
        if (role == ImageRole)
            return image;
        return image == ImageNone ? QVariant() : QVariant(DriveListImage(image));
    }
    case Qt::TextAlignmentRole:
        return int((IsRightAlignedColumn(section) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    default: return {};
    }
}

void TDriveListModel::DriveListAboutToChange(TDriveListChange change)
{
    switch (change) {
    case TDriveListChange::Rows: beginResetModel(); break;
    case TDriveListChange::Order:
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // The rows still show the old order: each persistent index learns its drive.
        m_savedIndexes = persistentIndexList();
        m_savedDrives.clear();
        for (const QModelIndex &index : std::as_const(m_savedIndexes))
            m_savedDrives.append(DriveAt(index.row()));
        break;
    case TDriveListChange::Values: break;
    }
}

void TDriveListModel::DriveListChanged(TDriveListChange change)
{
    switch (change) {
    case TDriveListChange::Rows:
        // The new count must be set before endResetModel, because the views query rowCount as soon
        // as the reset ends.
        m_rows = int(m_display.Model().DriveIndexList.size());
        endResetModel();
        break;
    case TDriveListChange::Order: {
        // Only the few drives of persistent indexes (the current row, the selection) are
        // looked for: a table of every row would cost a re-order of a large list more
        // than the re-order itself.
        QHash<const TDriveRecord *, int> rowOf;
        for (const TDriveRecord *drive : std::as_const(m_savedDrives))
            if (drive)
                rowOf.insert(drive, -1);
        // The scan stops once every saved drive has been found. For example, two selected drives
        // found at rows 3 and 40 of a 10000-row list end the scan at row 40.
        for (int row = 0, found = 0; row < m_rows && found < rowOf.size(); ++row) {
            const auto at = rowOf.find(m_display.GetPDriveRecordForNode(row));
            // The check for a negative value keeps the first row a drive is found at if it appears
            // again further down.
            if (at != rowOf.end() && *at < 0) {
                *at = row;
                ++found;
            }
        }
        QModelIndexList moved;
        moved.reserve(m_savedIndexes.size());
        for (qsizetype i = 0; i < m_savedIndexes.size(); ++i) {
            const int row = rowOf.value(m_savedDrives.at(i), -1);
            // An index whose drive is no longer listed becomes invalid, which drops it from the
            // selection.
            moved.append(row < 0 ? QModelIndex() : index(row, m_savedIndexes.at(i).column()));
        }
        changePersistentIndexList(m_savedIndexes, moved);
        m_savedIndexes.clear();
        m_savedDrives.clear();
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        break;
    }
    case TDriveListChange::Values:
        // An empty table is skipped because index(-1, …) would be invalid; only DisplayRole is
        // named, so views do not re-query other roles.
        if (m_rows > 0)
            emit dataChanged(index(0, 0), index(m_rows - 1, TDriveListDisplay::ColumnCount - 1),
                             {Qt::DisplayRole});
        break;
    }
    // Checked after every kind of change, since sorting and new values can both alter the sort
    // mark or the widest texts.
    QStringList header = HeaderState();
    if (header != m_headerState) {
        m_headerState = std::move(header);
        emit headerDataChanged(Qt::Horizontal, 0, TDriveListDisplay::ColumnCount - 1);
    }
}

QStringList TDriveListModel::HeaderState() const
{
    // The list holds the sort column, then the sort order, then one widest text per column, giving
    // 2 + ColumnCount entries.
    QStringList state{QString::number(m_display.SortColumn()), QString::number(m_display.SortOrder())};
    for (int column = 0; column < TDriveListDisplay::ColumnCount; ++column)
        state.append(m_display.Cells().WidestUsualText(column));
    return state;
}

} // namespace kvl
