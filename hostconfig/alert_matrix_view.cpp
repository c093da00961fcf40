/*
 * Shows the alert rows of AlertMatrixRows() as a table: column 0 holds a caption and, on indented
 * rows, an icon, and each later column is one action whose BoxRole value is read from and written
 * to the agent configuration's switch keys, with no copy kept in the model. The delegate paints
 * those cells with two check box pictures rendered once, and the view ignores presses and double
 * clicks. A left release is hit-tested by AlertMatrixHitTest against Geometry(); the model flips
 * the key and the view emits BoxToggled. SetLanguage fills the numbered captions, and Reload
 * repaints every box after the configuration changed elsewhere.
 */
#include "hostconfig/alert_matrix_view.h"

#include "foundation/lang_text.h"
#include "foundation/widgets/form_tools.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace kvl {

namespace {

// One designed width per column, scaled by ScaleByDPI in the view's constructor; the caption
// column may later grow through FitCaptionColumn.
constexpr int kDesignedWidths[TAlertMatrixModel::ColumnCount] = {190, 61, 61, 61, 40};

QString L1(const char *text)
{
    return QString::fromLatin1(text);
}

// Draws the style's check box indicator, 13 pixels square at (1, 1), into a transparent square
// AlertMatrixImageWidth wide, so painting reuses two ready pictures instead of calling the style
// for each cell.
QPixmap BoxPicture(bool checked)
{
    QPixmap pixmap(AlertMatrixImageWidth, AlertMatrixImageWidth);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QStyleOptionButton option;
    option.rect = QRect(1, 1, 13, 13);
    option.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    QStyle *style = QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter);
    return pixmap;
}

} // namespace

TAlertMatrixModel::TAlertMatrixModel(TAgentConfig &config, QObject *parent) : QAbstractTableModel(parent), m_config(config)
{
    // Captions are filled before any view asks for data.
    SetLanguage();
}

void TAlertMatrixModel::SetLanguage()
{
    // A row whose CaptionId is not positive keeps whatever SetCaption gave it.
    for (int row = 0; row < AlertMatrixRowCount; ++row) {
        const int id = AlertMatrixRows()[size_t(row)].CaptionId;
        if (id > 0)
            SetCaption(row, LangText(id));
    }
}

void TAlertMatrixModel::SetCaption(int row, const QString &caption)
{
    // An unchanged caption emits nothing, which spares a repaint; rows out of range are ignored.
    if (row < 0 || row >= AlertMatrixRowCount || m_captions[size_t(row)] == caption)
        return;
    m_captions[size_t(row)] = caption;
    Q_EMIT dataChanged(index(row, 0), index(row, 0), {Qt::DisplayRole});
}

void TAlertMatrixModel::SetIcon(int row, const QIcon &icon)
{
    if (row < 0 || row >= AlertMatrixRowCount)
        return;
    // Unlike SetCaption, this emits even when the icon is the same one.
    m_icons[size_t(row)] = icon;
    Q_EMIT dataChanged(index(row, 0), index(row, 0), {Qt::DecorationRole});
}

void TAlertMatrixModel::Reload()
{
    // Covers every row of the action columns with BoxRole only, so captions and icons are not
    // asked for again.
    Q_EMIT dataChanged(index(0, 1), index(AlertMatrixRowCount - 1, ColumnCount - 1), {BoxRole});
}

bool TAlertMatrixModel::Checked(int row, int action) const
{
    if (row < 0 || row >= AlertMatrixRowCount || action < 0 || action >= AlertActionCount)
        return false;
    const TAlertMatrixRow &r = AlertMatrixRows()[size_t(row)];
    // Heading rows are never read from the configuration and always count as unchecked.
    if (r.Heading)
        return false;
    const TAlertKey &key = r.Keys[size_t(action)];
    return m_config.Switch(L1(key.Section), L1(key.Key));
}

bool TAlertMatrixModel::Toggle(int row, int action)
{
    if (row < 0 || row >= AlertMatrixRowCount || action < 0 || action >= AlertActionCount
        || AlertMatrixRows()[size_t(row)].Heading)
        return false;
    const TAlertKey &key = AlertMatrixRows()[size_t(row)].Keys[size_t(action)];
    // The new value is the negation of what the configuration holds now, so the configuration
    // alone holds each box's state, and only the one cell is signalled.
    m_config.SetSwitch(L1(key.Section), L1(key.Key), !Checked(row, action));
    const QModelIndex cell = index(row, 1 + action);
    Q_EMIT dataChanged(cell, cell, {BoxRole});
    return true;
}

int TAlertMatrixModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : AlertMatrixRowCount;
}

int TAlertMatrixModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TAlertMatrixModel::data(const QModelIndex &index, int role) const
{
    // Checking validity also keeps the row inside AlertMatrixRows() before it is indexed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const int row = index.row();
    const TAlertMatrixRow &r = AlertMatrixRows()[size_t(row)];
    if (index.column() == 0) {
        if (role == Qt::DisplayRole)
            return m_captions[size_t(row)];
        // Icons are shown only on indented rows, and only once one was set.
        if (role == Qt::DecorationRole && r.Indented && !m_icons[size_t(row)].isNull())
            return m_icons[size_t(row)];
        if (role == Qt::FontRole && r.Heading) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    }
    // Action is column minus one: column 2 reads action 1. A heading yields an invalid value, and
    // the delegate then draws no box.
    if (role == BoxRole && !r.Heading)
        return Checked(row, index.column() - 1);
    return {};
}

Qt::ItemFlags TAlertMatrixModel::flags(const QModelIndex &index) const
{
    // No checkable or selectable flag: the boxes are pictures, and the view handles their clicks
    // itself.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

TAlertMatrixDelegate::TAlertMatrixDelegate(QObject *parent)
    : QStyledItemDelegate(parent), m_checked(BoxPicture(true)), m_unchecked(BoxPicture(false))
{
}

void TAlertMatrixDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.column() == 0) {
        QStyleOptionViewItem indented = option;
        // Indented rows move their text and icon 12 DPI-scaled pixels to the right.
        if (AlertMatrixRows()[size_t(index.row())].Indented)
            indented.rect.adjust(ScaleByDPI(12), 0, 0, 0);
        QStyledItemDelegate::paint(painter, indented, index);
        return;
    }
    // The last two columns are cleared first: they may be drawn narrower than the list.
    if (index.column() > ActionMessage + 1)
        painter->fillRect(option.rect, option.palette.base());
    const QVariant box = index.data(TAlertMatrixModel::BoxRole);
    // Headings end here, with at most the cleared background.
    if (!box.isValid())
        return;
    // The leftover width is split evenly; the division rounds down, so an odd pixel goes to the
    // right. The picture sits at the cell's top, not its centre.
    const int x = option.rect.left() + (option.rect.width() - AlertMatrixImageWidth) / 2;
    painter->drawPixmap(x, option.rect.top(), box.toBool() ? m_checked : m_unchecked);
}

TAlertMatrixView::TAlertMatrixView(TAlertMatrixModel &model, QWidget *parent) : TResListview(parent), m_model(model)
{
    setObjectName(QStringLiteral("AlertMatrix"));
    setModel(&model);
    setItemDelegate(new TAlertMatrixDelegate(this));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    // Uniform heights let the height of row 0 stand for every row in the fixed-height sum below.
    setUniformRowHeights(true);
    setIconSize(QSize(16, 16));
    // Without stretching, the last column keeps its designed width instead of filling the rest.
    header()->setStretchLastSection(false);
    for (int column = 0; column < TAlertMatrixModel::ColumnCount; ++column)
        setColumnWidth(column, ScaleByDPI(kDesignedWidths[column]));
    setToolTip(LangText(635));
    // Every row in sight, up to the height the page has room for.
    setFixedHeight(std::min(sizeHintForRow(0) * AlertMatrixRowCount + 2 * frameWidth(), ScaleByDPI(162)));
}

void TAlertMatrixView::FitCaptionColumn()
{
    // sizeHintForColumn measures the captions as they are now, so this is meaningful only after
    // they have been set.
    setColumnWidth(0, std::max(ScaleByDPI(kDesignedWidths[0]), sizeHintForColumn(0)));
}

TAlertMatrixGeometry TAlertMatrixView::Geometry() const
{
    TAlertMatrixGeometry g;
    // Row tops and column positions come in viewport coordinates, the same ones as the release
    // position, so scrolling is already taken into account.
    g.FirstRowTop = visualRect(m_model.index(0, 0)).top();
    g.SecondRowTop = visualRect(m_model.index(1, 0)).top();
    for (int action = 0; action < AlertActionCount; ++action) {
        g.ColumnLeft[size_t(action)] = columnViewportPosition(1 + action);
        g.ColumnWidth[size_t(action)] = columnWidth(1 + action);
    }
    return g;
}

void TAlertMatrixView::mousePressEvent(QMouseEvent *event)
{
    // The boxes answer the release alone; a press selects nothing.
    event->accept();
}

// Accepting without calling the base class keeps a double click from expanding, editing or
// toggling a second time.
void TAlertMatrixView::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void TAlertMatrixView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // Releases of other buttons are swallowed as well.
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    const TAlertMatrixHit hit = AlertMatrixHitTest(Geometry(), at.x(), at.y());
    // Toggle returns false on headings, so they never emit BoxToggled.
    if (hit.IsHit() && m_model.Toggle(hit.Row, hit.Action))
        Q_EMIT BoxToggled(hit.Row, hit.Action);
    // The whole viewport repaints after every left release, whether or not a box was hit.
    viewport()->update();
}

} // namespace kvl
