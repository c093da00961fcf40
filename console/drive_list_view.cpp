/*
 * Shows and handles the drive list on screen through three cooperating classes. A frameless hint
 * window shows a cell's multi-line hint near the cursor. A delegate paints each cell from its
 * drive record: a cached gradient fill, a 16-pixel image, and the text, cut with "..." when it
 * does not fit, with laid-out texts cached per font. The view sets the tree up as a flat table
 * with extended row selection, saves and restores column widths, order and visibility, and widens
 * columns to their captions and usual texts. The selected and current drives are recorded as
 * chosen entries; after a model reset they are located again by record or identity, and the
 * m_restoring flag keeps the reset itself from overwriting them.
 */
#include "console/drive_list_view.h"

#include "console/drive_list_images.h"
#include "core/model/report_values.h"
#include "foundation/widgets/drawing.h"
#include "foundation/widgets/form_tools.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QHash>
#include <QScreen>
#include <QtMath>

namespace kvl {

namespace {

constexpr int kTextOffset = 2;
constexpr int kRightTextRoom = 3; // right-aligned text ends this far from the cell's edge
constexpr int kHintMargin = 4;
constexpr int kColumnTagBase = 1000;
// At least two pixels taller than an image, so an image drawn at top + 1 fits inside the row.
constexpr int kMinRowHeight = DriveListImageSize + 2;
const QColor kHintBorder = ColorFromWinRGB(0xC0C0C0);

int RowHeight(const QFontMetrics &metrics)
{
    // A font 13 pixels high gives max(18, 17) = 18, while a font 20 pixels high gives 24.
    return std::max(kMinRowHeight, metrics.height() + 4);
}

// Columns whose cells start with a picture (the state, the disk, a trend).
bool ColumnHasImage(int column)
{
    // True for columns 0, 1, 5, 6, 7 and 10.
    return column <= 1 || (column >= 5 && column <= 7) || column == 10;
}

// The width of a column that shows `text` uncut, its picture and margins included.
int WidthForText(const QFontMetrics &metrics, int column, const QString &text)
{
    // Mirrors paint, which starts text at the row height plus 4 when a cell has an image. For
    // example, with a font 14 pixels high the row is 18, so the text starts at 22, and text 100
    // pixels wide needs 22 + 100 + 3 = 125.
    const int before = ColumnHasImage(column) ? RowHeight(metrics) + 4 : kTextOffset;
    return before + metrics.horizontalAdvance(text) + kRightTextRoom;
}

// What a column shows uncut when the list opens without the widths of an earlier run: a
// host name of nine characters, a model name, a volume's free space on a RAID. A width
// the user chose later is kept, however narrow.
QString FirstOpenText(int column)
{
    constexpr qint64 kRaidFreeMB = 238469; // "232.88 GB"
    switch (column) {
    case 0: return QStringLiteral("WS-SALES9");
    case 1: return QStringLiteral("Tarrow TH2000-7K SATA");
    case 3: return QStringLiteral("RAID: ") + SizeText(kRaidFreeMB);
    default: return {};
    }
}

} // namespace

// ---- hint window

TDriveHintWindow::TDriveHintWindow(QWidget *parent) : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("VDTHint"));
    // The hint appears without taking keyboard focus away from the list.
    setAttribute(Qt::WA_ShowWithoutActivating);
}

bool TDriveHintWindow::SetHint(const QString &text, const QFont &font)
{
    QString lines = text;
    // Both LF and CR separate lines, so "a\nb\rc" gives three lines. An empty text gives no lines
    // and returns false, and the caller then hides the window.
    lines.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    m_lines = text.isEmpty() ? QStringList() : lines.split(QLatin1Char('\r'));
    if (m_lines.isEmpty())
        return false;
    setFont(font);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString &line : std::as_const(m_lines))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // The height of a line of the font (what the design's text height of "A" measures),
    // not the ink of the letter, so that lines never run into each other.
    const int lineHeight = metrics.height();
    // For example, 3 lines of height 15 with a widest line of 120 give a window of 128 × 53.
    resize(widest + 2 * kHintMargin, lineHeight * int(m_lines.size()) + 2 * kHintMargin);
    update();
    return true;
}

void TDriveHintWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(kHintBorder);
    painter.setBrush(palette().color(QPalette::ToolTipBase));
    // Shrunk by one pixel so the right and bottom edges of the outline fall inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::ToolTipText));
    const QFontMetrics metrics(font());
    const int lineHeight = metrics.height();
    int y = kHintMargin;
    for (const QString &line : std::as_const(m_lines)) {
        // drawText takes a baseline, so each line is drawn at its top plus the font's ascent.
        painter.drawText(kHintMargin, y + metrics.ascent(), line);
        y += lineHeight;
    }
}

// ---- delegate

TDriveListDelegate::TDriveListDelegate(TDriveListModel &model, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model)
{
}

QString TDriveListDelegate::FitText(const QString &text, const QFontMetrics &metrics, int room)
{
    // Texts of two characters or fewer are never cut, even when too wide.
    if (text.size() <= 2 || metrics.horizontalAdvance(text) <= room)
        return text;
    // Cutting one character at a time until the text with "..." fits (or is shorter than
    // five characters) ends at the longest prefix that fits; widths grow with the prefix,
    // so a binary search finds the same prefix with a few measurements.
    const QString dots = QStringLiteral("...");
    const auto fits = [&](qsizetype length) { return metrics.horizontalAdvance(text.left(length) + dots) <= room; };
    // At least one character is kept. If even one character plus "..." is too wide, that result is
    // returned anyway and the painter's clip rectangle cuts it.
    qsizetype low = 1, high = text.size(); // the shortest prefix the cut can leave, and the whole text
    if (!fits(low))
        return text.left(1) + dots;
    while (low < high) {
        // Rounding the midpoint up guarantees progress when low = high − 1. For example, with 10
        // characters where prefixes of up to 6 fit, the midpoints are 6 (fits, low becomes 6), 8
        // (no, high becomes 7) and 7 (no, high becomes 6), giving 6 characters plus "...".
        const qsizetype middle = (low + high + 1) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return text.left(low) + dots;
}

const QStaticText &TDriveListDelegate::LaidOut(const QString &text, const QFont &font) const
{
    constexpr qsizetype kMaxLaidOut = 8192;
    // Fitted texts are cleared together with the layouts because both depend on the font's
    // metrics. Reaching 8192 entries drops the whole cache rather than single entries.
    if (font != m_laidOutFont || m_laidOut.size() >= kMaxLaidOut) {
        m_laidOut.clear();
        m_fitted.clear();
        m_laidOutFont = font;
    }
    auto it = m_laidOut.find(text);
    if (it == m_laidOut.end()) {
        QStaticText laidOut(text);
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
        // The text is prepared for the untransformed painter and this font, so drawStaticText can
        // reuse the layout.
        laidOut.prepare(QTransform(), font);
        it = m_laidOut.insert(text, laidOut);
    }
    return it.value();
}

const QPixmap &TDriveListDelegate::Fill(quint32 colour, const QSize &size) const
{
    constexpr qsizetype kMaxFills = 256;
    // The key packs the 24-bit colour into the upper bits, with the width and height in 16 bits
    // each, so each distinct fill colour and cell size gets its own pixmap.
    const quint64 key = (quint64(colour & 0xFFFFFF) << 32) | (quint64(size.width() & 0xFFFF) << 16) |
                        quint64(size.height() & 0xFFFF);
    auto it = m_fills.constFind(key);
    if (it != m_fills.constEnd())
        return it.value();
    // At 256 entries the whole cache is dropped rather than evicting one entry.
    if (m_fills.size() >= kMaxFills)
        m_fills.clear();
    // Left, top, right and bottom as the cell's own: the outline one pixel in, the
    // gradient from the colour lightened at the top to the colour at the bottom inside it.
    const int right = size.width(), bottom = size.height();
    QPixmap fill(size);
    fill.fill(Qt::transparent);
    QPainter painter(&fill);
    const QColor base = ColorFromWinRGB(colour);
    painter.setPen(ColorFromWinRGB(CellFillOutlineColor));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(QPoint(1, 1), QPoint(right - 2, bottom - 2)));
    GradientFillHorizontal(painter, TCanvasRect{2, 2, right - 2, bottom - 3}, AdjustColor(base, 100, 100, 100), false,
                           base);
    painter.end();
    return m_fills.insert(key, fill).value();
}

QSize TDriveListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QFontMetrics metrics(option.font);
    // The width comes from the column's default and the height from the font, matching the height
    // used for WidthForText.
    return {DriveListColumnWidth(index.column()), RowHeight(metrics)};
}

void TDriveListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect &r = option.rect;
    const int left = r.left(), top = r.top(), right = r.left() + r.width();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // Focus is that of the whole widget, so every selected row switches between the active and
    // inactive highlight together.
    const bool focused = option.widget && option.widget->hasFocus();
    painter->save();
    // Unselected cells lie on the viewport's white base (set by the view), which is
    // already painted.
    if (selected)
        painter->fillRect(r, option.palette.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
    const PDriveRecord drive = m_model.DriveAt(index.row());
    // A row past the announced count or with a stale entry keeps its selection colour but shows no
    // content.
    if (!drive) {
        painter->restore();
        return;
    }
    // Rows of archived hosts are tinted only when unselected, so the highlight stays visible.
    if (!selected && drive->Host && drive->Host->Archived)
        painter->fillRect(r, ColorFromWinRGB(ArchivedRowColor));

    const TDriveCells &cells = m_model.Display().Cells();
    const int column = index.column();
    const TCellStyle style = cells.CellStyle(drive, column);
    // Text is white only on a focused selection. A filled cell's own font colour overrides this,
    // even when the cell is selected.
    QColor fontColor = selected && focused ? QColor(Qt::white) : QColor(Qt::black);
    if (style.Filled) {
        painter->drawPixmap(left, top, Fill(style.FillColor, r.size()));
        fontColor = ColorFromWinRGB(style.FontColor);
    }
    int offset = kTextOffset;
    if (style.Image != ImageNone) {
        painter->drawPixmap(left + 1, top + 1, DriveListImage(style.Image));
        // Cells with an image offset their text by the cell height plus 4, the same offset
        // WidthForText assumes.
        offset = r.height() + 4;
    }
    const QString full = cells.GetPDNodeText(drive, column);
    const QStaticText *laidOut = &LaidOut(full, option.font);
    const int room = r.width() - offset;
    // Fitting happens only on overflow. The result is cached per text and room, so each column
    // width is measured once for each text.
    if (laidOut->size().width() > room) {
        const std::pair<QString, int> key(full, room);
        auto fitted = m_fitted.constFind(key);
        if (fitted == m_fitted.constEnd())
            fitted = m_fitted.insert(key, FitText(full, QFontMetrics(option.font), room));
        laidOut = &LaidOut(fitted.value(), option.font);
    }
    const int width = qCeil(laidOut->size().width());
    // Right-aligned text ends kRightTextRoom pixels from the right edge, and other text starts
    // after the image or the margin.
    const int x = IsRightAlignedColumn(column) ? right - width - kRightTextRoom : left + offset;
    painter->setFont(option.font);
    painter->setPen(fontColor);
    // The clip keeps text that is still too wide after fitting inside its own cell.
    painter->setClipRect(r);
    painter->drawStaticText(x, top + 2, *laidOut);
    painter->restore();
}

// ---- view

TDriveListView::TDriveListView(TDriveListDisplay &display, QWidget *parent)
    : QTreeView(parent), m_display(display), m_model(new TDriveListModel(display, this)),
      m_hint(new TDriveHintWindow(this))
{
    // The model is created with this view as its parent, so the view owns it.
    setModel(m_model);
    setItemDelegate(new TDriveListDelegate(*m_model, this));
    // The delegate leaves unselected cells unpainted and relies on this white base showing
    // through.
    QPalette white = palette();
    white.setColor(QPalette::Base, Qt::white);
    setPalette(white);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Uniform heights are what let dataChanged below repaint without recomputing the layout.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setMouseTracking(true);
    QHeaderView *head = header();
    head->setSectionsClickable(true);
    head->setSectionsMovable(true);
    // Qt's own sort indicator is hidden; the mark comes from the model's DecorationRole on the
    // sort column.
    head->setSortIndicatorShown(false);
    head->setStretchLastSection(false);
    head->setMinimumSectionSize(DriveListMinColumnWidth);
    head->setContextMenuPolicy(Qt::CustomContextMenu);
    const QFontMetrics metrics(font());
    for (int column = 0; column < TDriveListDisplay::ColumnCount; ++column) {
        const QString usual = FirstOpenText(column);
        // Each column starts at the larger of its default width and the width its first-open text
        // needs.
        head->resizeSection(column, std::max(DriveListColumnWidth(column),
                                             usual.isEmpty() ? 0 : WidthForText(metrics, column, usual)));
        // Columns at or past DefaultVisibleColumns stay hidden until ApplyColumnState or the
        // column menu shows them.
        head->setSectionHidden(column, column >= TWindowState::DefaultVisibleColumns);
    }
    // Captions come with the language, after the list is made.
    connect(m_model, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation, int first, int last) {
        for (int column = first; column <= last; ++column)
            WidenColumnToContents(column);
    });
    m_columnMenu = new QMenu(this);
    m_columnMenu->setObjectName(QStringLiteral("PopupMenuColumns"));
    connect(head, &QHeaderView::sectionClicked, this, &TDriveListView::OnHeaderClicked);
    connect(head, &QWidget::customContextMenuRequested, this, [this] { FillColumnMenu()->popup(QCursor::pos()); });
    // Set before the reset, so that selection and current changes made during the reset are not
    // recorded over the drives that RestoreSelection needs.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_restoring = true; });
    connect(m_model, &QAbstractItemModel::modelReset, this, &TDriveListView::RestoreSelection);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // Only rows that have a drive open the details, and only when OnDetails is set.
        if (m_model->DriveAt(index.row()) && OnDetails)
            OnDetails();
    });
}

void TDriveListView::OnHeaderClicked(int section)
{
    // The display sorts and then announces a re-order, and the model moves the persistent indexes
    // to follow their drives.
    m_display.SortDriveIndexList(section);
}

void TDriveListView::ApplyColumnState(const std::vector<TColumnState> &columns)
{
    QHeaderView *head = header();
    // Entries beyond ColumnCount are ignored, and columns without an entry keep their current
    // state.
    const int count = std::min(int(columns.size()), TDriveListDisplay::ColumnCount);
    for (int column = 0; column < count; ++column) {
        const TColumnState &state = columns[size_t(column)];
        // An Unset width keeps the current width, and a stored width is raised to the minimum
        // column width.
        if (state.Width > TColumnState::Unset)
            head->resizeSection(column, std::max(state.Width, DriveListMinColumnWidth));
        head->setSectionHidden(column, !state.Visible);
    }
    // Positions go in ascending order, so that each move lands where it was stored.
    QList<std::pair<int, int>> positions;
    for (int column = 0; column < count; ++column)
        if (columns[size_t(column)].Pos > TColumnState::Unset)
            positions.append({columns[size_t(column)].Pos, column});
    // Moving in ascending target order keeps earlier placements intact. For example, column 3
    // stored at position 0 and column 0 stored at position 2 are moved in that order.
    std::sort(positions.begin(), positions.end());
    for (const auto &[position, column] : std::as_const(positions))
        if (position >= 0 && position < TDriveListDisplay::ColumnCount)
            head->moveSection(head->visualIndex(column), position);
    // A stored width from before a change of language, font or units may cut the caption.
    for (int column = 0; column < TDriveListDisplay::ColumnCount; ++column)
        WidenColumnToContents(column);
}

void TDriveListView::WidenColumnToContents(int column)
{
    QHeaderView *head = header();
    if (column < 0 || column >= TDriveListDisplay::ColumnCount || head->isSectionHidden(column))
        return;
    // The caption width is the floor; the column's widest usual text raises it further when one is
    // known.
    int least = HeaderCaptionWidth(head, column, true);
    const QString widest = m_display.Cells().WidestUsualText(column);
    if (!widest.isEmpty())
        least = std::max(least, WidthForText(QFontMetrics(font()), column, widest));
    // Only widens: a column already wide enough keeps the width it has.
    if (head->sectionSize(column) < least)
        head->resizeSection(column, least);
}

void TDriveListView::SaveColumnState(std::vector<TColumnState> &columns) const
{
    const QHeaderView *head = header();
    // Always writes exactly ColumnCount entries, one per logical column, with Pos as the column's
    // visual place.
    columns.resize(size_t(TDriveListDisplay::ColumnCount));
    for (int column = 0; column < TDriveListDisplay::ColumnCount; ++column) {
        TColumnState &state = columns[size_t(column)];
        state.Width = head->sectionSize(column);
        state.Pos = head->visualIndex(column);
        state.Visible = !head->isSectionHidden(column);
    }
}

QMenu *TDriveListView::FillColumnMenu()
{
    // The menu is rebuilt on each popup, so captions and check marks reflect the current language
    // and visibility.
    m_columnMenu->clear();
    for (int column = 0; column < TDriveListDisplay::ColumnCount; ++column) {
        QAction *item = m_columnMenu->addAction(m_model->Caption(column));
        // The tag is kColumnTagBase plus the column, and ShowOrHideVDTColumn subtracts the base
        // again.
        item->setData(kColumnTagBase + column);
        item->setCheckable(true);
        item->setChecked(!header()->isSectionHidden(column));
        connect(item, &QAction::triggered, this, [this, item] { ShowOrHideVDTColumn(item); });
    }
    return m_columnMenu;
}

void TDriveListView::ShowOrHideVDTColumn(QAction *item)
{
    const int column = item ? item->data().toInt() - kColumnTagBase : -1;
    if (column < 0 || column >= TDriveListDisplay::ColumnCount)
        return;
    // Toggles from the header's current state rather than from the action's check mark.
    header()->setSectionHidden(column, !header()->isSectionHidden(column));
    // A column just shown is widened to fit; a column just hidden is skipped inside
    // WidenColumnToContents.
    WidenColumnToContents(column);
}

PDriveRecord TDriveListView::FocusedDrive() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? m_model->DriveAt(current.row()) : nullptr;
}

QList<PDriveRecord> TDriveListView::SelectedDrives() const
{
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows.append(index.row());
    // Sorting by row returns drives in list order whatever order they were selected in. Rows
    // without a drive are dropped.
    std::sort(rows.begin(), rows.end());
    QList<PDriveRecord> drives;
    for (int row : std::as_const(rows))
        if (const PDriveRecord drive = m_model->DriveAt(row))
            drives.append(drive);
    return drives;
}

void TDriveListView::RememberSelection()
{
    m_selected.clear();
    // Each selected drive is kept as a chosen entry, so it can be found again after the rows are
    // rebuilt.
    for (const PDriveRecord drive : SelectedDrives())
        m_selected.append(ChosenOf(*drive));
}

// A record still listed with the same identity is the same drive; others are looked for
// by identity. Rows come from one pass over the list, by DriveList position.
QList<int> TDriveListView::RowsOf(const QList<TChosen> &chosen) const
{
    const TDataModel &model = m_display.Model();
    // An entry that is not found keeps the value -1.
    QList<int> rows(chosen.size(), -1);
    // The same drive may be asked for twice (selected and current).
    QMultiHash<int, qsizetype> wantedPosition;
    QMultiHash<TDriveIdentity, qsizetype> wantedIdentity;
    for (qsizetype i = 0; i < chosen.size(); ++i) {
        const int position = model.DriveList.IndexOf(chosen[i].Drive);
        // A record still at its position with an unchanged identity is matched by position;
        // anything else is matched by identity during the row scan.
        if (position >= 0 && IdentityOf(*model.DriveList.At(position)) == chosen[i].Identity)
            wantedPosition.insert(position, i);
        else
            wantedIdentity.insert(chosen[i].Identity, i);
    }
    // A mark per position spares a hash lookup for every row.
    std::vector<char> marked(size_t(model.DriveList.Count()), 0);
    for (auto it = wantedPosition.cbegin(); it != wantedPosition.cend(); ++it)
        marked[size_t(it.key())] = 1;
    const int count = m_model->rowCount();
    // The scan is bounded by both the model's announced rows and the index list.
    for (int row = 0; row < count && row < model.DriveIndexList.size(); ++row) {
        const int position = model.DriveIndexList.at(row);
        if (position >= 0 && position < int(marked.size()) && marked[size_t(position)])
            for (auto it = wantedPosition.constFind(position); it != wantedPosition.constEnd() && it.key() == position;
                 ++it)
                rows[it.value()] = row;
        // When every entry was matched by position, the identity of each row is never computed.
        if (wantedIdentity.isEmpty())
            continue;
        if (const PDriveRecord drive = m_model->DriveAt(row)) {
            const TDriveIdentity identity = IdentityOf(*drive);
            for (auto it = wantedIdentity.constFind(identity); it != wantedIdentity.constEnd() && it.key() == identity; ++it)
                rows[it.value()] = row;
        }
    }
    return rows;
}

void TDriveListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    // Selection changes made while restoring are ignored; RestoreSelection records the final
    // selection once it is done.
    if (!m_restoring)
        RememberSelection();
}

void TDriveListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // Rows are of one height (uniform rows), so a change of values never changes the layout.
    constexpr int kRowsWorthTheirRectangles = 64;
    // A range of 64 rows or more repaints the whole viewport instead of computing each index's
    // rectangle. For example, a Values change that covers every row takes this path.
    if (topLeft.isValid() && bottomRight.isValid() && bottomRight.row() - topLeft.row() >= kRowsWorthTheirRectangles) {
        viewport()->update();
        return;
    }
    QTreeView::dataChanged(topLeft, bottomRight, roles);
}

void TDriveListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTreeView::currentChanged(current, previous);
    // During a restore, RestoreSelection itself records the current drive and emits the signal.
    if (m_restoring)
        return;
    const PDriveRecord drive = current.isValid() ? m_model->DriveAt(current.row()) : nullptr;
    // m_current is overwritten only when there is a drive; otherwise m_hasCurrent alone marks that
    // there is none.
    m_hasCurrent = drive != nullptr;
    if (drive)
        m_current = ChosenOf(*drive);
    emit FocusedDriveChanged(drive);
}

// After a reset the rows are new: the drives chosen before are found again.
void TDriveListView::RestoreSelection()
{
    m_restoring = true;
    // The current drive is appended last, so takeLast returns its row.
    QList<TChosen> wanted = m_selected;
    if (m_hasCurrent)
        wanted.append(m_current);
    QList<int> rows = RowsOf(wanted);
    const int currentRow = m_hasCurrent ? rows.takeLast() : -1;
    // Sorting lets runs of adjacent rows merge into ranges and puts the -1 entries first, where
    // they are skipped. For example, rows {4, 5, 6, 9} become ranges 4–6 and 9–9.
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    const int lastColumn = TDriveListDisplay::ColumnCount - 1;
    for (qsizetype i = 0; i < rows.size();) {
        if (rows[i] < 0) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end + 1 < rows.size() && rows[end + 1] == rows[end] + 1)
            ++end;
        selection.select(m_model->index(rows[i], 0), m_model->index(rows[end], lastColumn));
        i = end + 1;
    }
    const QModelIndex current = currentRow >= 0 ? m_model->index(currentRow, 0) : QModelIndex();
    // NoUpdate moves the current index without touching the selection; the next call then replaces
    // the whole selection.
    selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_restoring = false;
    // Recording after the restore drops drives that were not found from the stored selection.
    RememberSelection();
    const PDriveRecord drive = current.isValid() ? m_model->DriveAt(current.row()) : nullptr;
    m_hasCurrent = drive != nullptr;
    if (drive)
        m_current = ChosenOf(*drive);
    // Emitted after every reset, even when the focused drive did not change.
    emit FocusedDriveChanged(drive);
}

void TDriveListView::contextMenuEvent(QContextMenuEvent *event)
{
    // A mouse's menu arrives through the viewport, in its coordinates; the keyboard's
    // concerns the focused row.
    const QModelIndex index = event->reason() == QContextMenuEvent::Keyboard ? currentIndex() : indexAt(event->pos());
    const PDriveRecord drive = index.isValid() ? m_model->DriveAt(index.row()) : nullptr;
    // A menu opens only over a row that has a drive, and only when m_popupMenu is set.
    if (m_popupMenu && drive)
        m_popupMenu->popup(event->globalPos());
}

void TDriveListView::keyPressEvent(QKeyEvent *event)
{
    // Return or Enter with a selection is consumed even when OnDetails is unset; other keys keep
    // the tree's default handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && selectionModel()->hasSelection()) {
        if (OnDetails)
            OnDetails();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

bool TDriveListView::ShowHintAt(const QPoint &viewportPos)
{
    const QModelIndex index = indexAt(viewportPos);
    const QString text = index.isValid() ? index.data(TDriveListModel::HintRole).toString() : QString();
    if (!m_hint->SetHint(text, font())) {
        m_hint->hide();
        m_hintIndex = QPersistentModelIndex();
        return false;
    }
    // The hint is placed 12 pixels right of and 16 pixels below the cursor.
    QPoint at = viewport()->mapToGlobal(viewportPos) + QPoint(12, 16);
    // A hint taller than the screen still starts at its top, so its first lines show.
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // The lower bound is applied after the upper one, so a hint larger than the screen area is
        // pinned to its left and top edges.
        at.setX(std::max(area.left(), std::min(at.x(), area.right() - m_hint->width())));
        at.setY(std::max(area.top(), std::min(at.y(), area.bottom() - m_hint->height())));
    }
    m_hint->move(at);
    m_hint->show();
    // Remembered so that moving into another cell hides the hint.
    m_hintIndex = index;
    return true;
}

bool TDriveListView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
        // The ToolTip event is consumed so that Qt's own tooltip never appears.
        ShowHintAt(static_cast<QHelpEvent *>(event)->pos());
        return true;
    case QEvent::Leave: m_hint->hide(); break;
    case QEvent::MouseMove:
        // The hint is hidden as soon as the mouse leaves the cell it belongs to.
        if (m_hint->isVisible() && indexAt(static_cast<QMouseEvent *>(event)->position().toPoint()) != m_hintIndex)
            m_hint->hide();
        break;
    default: break;
    }
    return QTreeView::viewportEvent(event);
}

} // namespace kvl
