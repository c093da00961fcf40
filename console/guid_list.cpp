/*
 * Keeps the pushed-host filter list as comma lines and answers the view's questions about them.
 * LoadGUIDList builds the lines from the host records; the toggle, select and description calls
 * then rewrite single fields in place. OrderGUIDList sorts by GUIDSortColumn and GUIDSortDirection
 * and sets m_sorted, which HeaderImage needs before it shows any sort mark. TGUIDListModel reads
 * the list through Field, RowImage, RowColor and HeaderImage, with whole-list changes wrapped in
 * Reset and single-row edits announced through RowChanged.
 */
#include "console/guid_list.h"

#include "core/model/containers.h"
#include "core/model/host_keys.h"
#include "foundation/fields.h"
#include "foundation/text_routines.h"

#include <QColor>

#include <algorithm>

namespace kvl {
namespace {

int CompareGUIDLineField(const QString &a, const QString &b, int field, int direction)
{
    // Compares one field without regard to case; a direction of -1 reverses the order, and it
    // reverses the tie-breaking field too.
    return GetField(a, field).compare(GetField(b, field), Qt::CaseInsensitive) * direction;
}

// Column 1: Windows version, then host name; column 2: description, then host name;
// otherwise host name, then Windows version.
int CompareGUIDLines(const QString &a, const QString &b, int column, int direction)
{
    int first = GUIDFieldHostName;
    int second = GUIDFieldWindowsVersion;
    if (column == 1) {
        first = GUIDFieldWindowsVersion;
        second = GUIDFieldHostName;
    } else if (column == 2) {
        first = GUIDFieldDescription;
        second = GUIDFieldHostName;
    }
    const int result = CompareGUIDLineField(a, b, first, direction);
    return result != 0 ? result : CompareGUIDLineField(a, b, second, direction);
}

// RGB as the view wants it.
QColor Rgb(quint32 rgb)
{
    // Splits a 0xRRGGBB value into its three bytes: GUIDBandColor 0xF3F3F3 gives 243, 243, 243.
    return QColor(int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
}

} // namespace

void TGUIDList::LoadGUIDList(const THostList &hosts, const QString &guids)
{
    GUIDLines.clear();
    // Cleared so that a large list left in record order shows no sort mark.
    m_sorted = false;
    for (const PHostData host : hosts) {
        // Only records whose key IsGUIDHostKey accepts get a line.
        if (!IsGUIDHostKey(host->HostKey))
            continue;
        const bool excluded = FindField(guids, host->HostKey, false) > 0;
        // The field order must match the GUIDField constants: 1 flag, 2 name, 3 version, 4
        // description, 5 key. Quoting keeps a comma inside a value from splitting it.
        GUIDLines.append(QString(excluded ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char(',')
                         + QuoteFieldIfNeeded(host->HostName) + QLatin1Char(',')
                         + QuoteFieldIfNeeded(host->WindowsVersion) + QLatin1Char(',')
                         + QuoteFieldIfNeeded(host->Description) + QLatin1Char(',')
                         + QuoteFieldIfNeeded(host->HostKey));
    }
    if (GUIDLines.size() < GUIDSortLimit)
        OrderGUIDList();
}

QString TGUIDList::Field(int index, int field) const
{
    return index >= 0 && index < Count() ? GetField(GUIDLines.at(index), field) : QString();
}

QStringList TGUIDList::SelectedKeys() const
{
    QStringList keys;
    for (const QString &line : GUIDLines)
        if (GetField(line, GUIDFieldExcluded) == QLatin1String("1"))
            keys.append(GetField(line, GUIDFieldHostKey));
    return keys;
}

QString TGUIDList::GetSelectedGUIDs() const
{
    return SelectedKeys().join(QLatin1Char(','));
}

QStringList TGUIDList::AllKeys() const
{
    QStringList keys;
    for (const QString &line : GUIDLines)
        keys.append(GetField(line, GUIDFieldHostKey));
    return keys;
}

QString TGUIDList::GetGUIDDescription(const QString &key) const
{
    for (const QString &line : GUIDLines)
        if (GetField(line, GUIDFieldHostKey) == key)
            return GetField(line, GUIDFieldDescription);
    return QString();
}

void TGUIDList::ToggleItemSelected(int index)
{
    if (index < 0 || index >= Count())
        return;
    // Any flag other than "1" counts as unchecked, so toggling such a line writes "1".
    const bool checked = GetField(GUIDLines.at(index), GUIDFieldExcluded) == QLatin1String("1");
    GUIDLines[index] = SetField(GUIDLines.at(index), checked ? QStringLiteral("0") : QStringLiteral("1"),
                                GUIDFieldExcluded);
}

void TGUIDList::SelectAll(bool value)
{
    for (QString &line : GUIDLines)
        line = SetField(line, QString(BoolToChar(value)), GUIDFieldExcluded);
}

QString TGUIDList::OfferedDescription(int index, const QString &initialText) const
{
    const QString description = Field(index, GUIDFieldDescription);
    // A line with no description and typed text "db" offers "db"; a line described "mail" offers
    // "mail" whatever was typed.
    return description.isEmpty() && !initialText.isEmpty() ? initialText : description;
}

void TGUIDList::SetDescription(int index, const QString &description)
{
    if (index >= 0 && index < Count())
        GUIDLines[index] = SetField(GUIDLines.at(index), description, GUIDFieldDescription);
}

void TGUIDList::OrderGUIDList()
{
    const int column = GUIDSortColumn;
    const int direction = GUIDSortDirection;
    // Stable, so lines equal on both compared fields keep their current relative order.
    std::stable_sort(GUIDLines.begin(), GUIDLines.end(), [&](const QString &a, const QString &b) {
        return CompareGUIDLines(a, b, column, direction) < 0;
    });
    m_sorted = true;
}

void TGUIDList::HeaderClicked(int column)
{
    GUIDSortColumn = column;
    // The direction flips on every click, also when the column changes: starting from 1, the first
    // click sorts descending.
    GUIDSortDirection = -GUIDSortDirection;
    OrderGUIDList();
}

TGUIDImage TGUIDList::HeaderImage(int column) const
{
    if (!m_sorted || column != GUIDSortColumn)
        return GUIDImageNone;
    return GUIDSortDirection == 1 ? GUIDImageAscending : GUIDImageDescending;
}

TGUIDImage TGUIDList::RowImage(int index) const
{
    return Field(index, GUIDFieldExcluded) == QLatin1String("1") ? GUIDImageChecked : GUIDImageUnchecked;
}

quint32 TGUIDList::RowColor(int index) const
{
    // With bands of 3, indices 0 to 2 are plain, 3 to 5 tinted and 6 to 8 plain again; index 7
    // gives 7 % 6 = 1, which is plain.
    return index % (2 * GUIDRowBand) >= GUIDRowBand ? GUIDBandColor : GUIDPlainColor;
}

TGUIDList::TPressAction TGUIDList::PressAction(int x, int indent, int imageWidth, int width0, int width1,
                                               int width2)
{
    TPressAction action;
    // The bounds are exclusive: with indent 1 and 16-pixel images, x from 17 to 31 toggles, and a
    // press exactly on an edge does nothing.
    action.Toggle = x > indent * imageWidth && x < (indent + 1) * imageWidth;
    action.EditDescription = x > width0 + width1 && x < width0 + width1 + width2;
    return action;
}

TGUIDListModel::TGUIDListModel(TGUIDList &list, QObject *parent) : QAbstractTableModel(parent), m_list(list) {}

int TGUIDListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_list.Count();
}

int TGUIDListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TGUIDListModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid indices and any index with a parent, since the list is flat.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        // Columns 0 to 2 map onto fields 2 to 4: host name, Windows version, description.
        return m_list.Field(row, GUIDFieldHostName + index.column());
    case Qt::DecorationRole:
        // Without an ImageOf the check box is left out; only column 0 carries it.
        if (index.column() == 0 && ImageOf)
            return ImageOf(m_list.RowImage(row));
        return {};
    case Qt::BackgroundRole:
        return Rgb(m_list.RowColor(row));
    case Qt::ToolTipRole:
        return index.column() == 0 ? QVariant(m_list.Field(row, GUIDFieldHostKey)) : QVariant();
    default:
        return {};
    }
}

QVariant TGUIDListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and sections past the three columns get the base class's answer.
    if (orientation != Qt::Horizontal || section < 0 || section >= 3)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return section < Captions.size() ? Captions.at(section) : QString();
    if (role == Qt::DecorationRole && ImageOf) {
        const TGUIDImage image = m_list.HeaderImage(section);
        // There is no image before the first sort or for columns other than the sort column.
        return image == GUIDImageNone ? QVariant() : ImageOf(image);
    }
    return {};
}

void TGUIDListModel::Reset(const std::function<void()> &change)
{
    // The change runs between begin and end, so the view never reads a half-rebuilt list.
    beginResetModel();
    change();
    endResetModel();
    // A reset does not cover the header images, so the sort marks of all three columns are
    // refreshed separately.
    emit headerDataChanged(Qt::Horizontal, 0, 2);
}

void TGUIDListModel::RowChanged(int row)
{
    // All three cells of the row are repainted; a row out of range emits nothing.
    if (row >= 0 && row < m_list.Count())
        emit dataChanged(index(row, 0), index(row, 2));
}

} // namespace kvl
