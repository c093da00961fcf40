/*
 * Implements the disk list model and the page around it. The model owns no rows: it works on a
 * reference to the configuration's DiskRows vector. Each user edit goes through a rule from
 * editor_rules (ToggleStatusWindow, ToggleActivityIcon or ToggleTrayIcon), and Apply turns the
 * returned TDiskEdit into a repaint of the row or a Refused signal, which the page shows as an
 * error. The page routes single clicks in column 4 and double-clicks on any cell to the model. It
 * stores column widths the user drags into the configuration and restores them, or the DPI-scaled
 * designed widths, in ShowOwnValues.
 */
#include "hostconfig/page_hard_disks.h"

#include "foundation/lang_text.h"
#include "foundation/widgets/form_tools.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>
#include <QVBoxLayout>

namespace kvl {

namespace {

// Fallback widths per column, used when the stored width is -1 or lower and scaled to the screen's
// DPI in ShowOwnValues; the array has one entry per ColumnCount.
constexpr int kDesignedWidths[TDiskListModel::ColumnCount] = {40, 220, 90, 70, 90};
// Text ids of the column headers, read by headerData by section number.
constexpr int kHeaderIds[TDiskListModel::ColumnCount] = {10, 11, 12, 13, 594};

} // namespace

// Only a reference to the rows is kept, so the configuration's DiskRows vector must outlive the
// model; the Windows version is kept for ToggleActivityIcon.
TDiskListModel::TDiskListModel(std::vector<TDiskRow> &rows, const QString &windowsVersion, QObject *parent)
    : QAbstractTableModel(parent), m_rows(rows), m_windowsVersion(windowsVersion)
{
}

// The data lives in the referenced vector and nothing is cached, so an empty reset is enough to
// make views ask again for the row count and every cell after the vector changed elsewhere.
void TDiskListModel::Reload()
{
    beginResetModel();
    endResetModel();
}

int TDiskListModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: no index has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TDiskListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Column 4 checks ActivityIcon before ActivitySupported, so a disk with the icon on shows the same
// mark text as column 3; a supported disk with the icon off shows text 5; an unsupported one shows
// nothing.
QString TDiskListModel::CellText(const TDiskRow &row, int column) const
{
    switch (column) {
    case 0:
        return QString::number(row.DiskNumber);
    case 1:
        return row.Name;
    case 2:
        return LangText(row.TemperatureKnown() ? 5 : 6);
    case 3:
        return row.TrayIcon ? LangText(558) : QString();
    case 4:
        if (row.ActivityIcon)
            return LangText(558);
        return row.ActivitySupported ? LangText(5) : QString();
    default:
        return {};
    }
}

QVariant TDiskListModel::data(const QModelIndex &index, int role) const
{
    // checkIndex rejects indexes of other models and rows beyond the current vector size, which
    // keeps the m_rows access below in range.
    if (!(index.isValid() && checkIndex(index)))
        return {};
    const TDiskRow &row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return CellText(row, index.column());
    case Qt::ToolTipRole:
        // The hint shows the cell's text, which a narrow column may cut.
        return index.column() == 0 ? QVariant() : QVariant(CellText(row, index.column()));
    case Qt::CheckStateRole:
        // Only column 0 carries a check box, and it mirrors StatusWindow.
        if (index.column() == 0)
            return row.StatusWindow ? Qt::Checked : Qt::Unchecked;
        return {};
    default:
        return {};
    }
}

// Changed repaints all columns of the row; Unchanged does nothing; any other result is a refusal
// and goes out through Refused. The edit is returned as it came, so callers can test it.
TDiskEdit TDiskListModel::Apply(int row, TDiskEdit edit)
{
    if (edit == TDiskEdit::Changed)
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
    else if (edit != TDiskEdit::Unchanged)
        Q_EMIT Refused(edit);
    return edit;
}

bool TDiskListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!(index.isValid() && checkIndex(index)) || index.column() != 0 || role != Qt::CheckStateRole)
        return false;
    // The rule toggles instead of setting, so a request for the state the row already has must
    // stop here, or it would flip the row the wrong way.
    if ((value.toInt() == Qt::Checked) == m_rows[size_t(index.row())].StatusWindow)
        return false;
    // True only when the rule reports Changed; on a refusal the row and its check mark keep their
    // old state.
    return Apply(index.row(), ToggleStatusWindow(m_rows, size_t(index.row()))) == TDiskEdit::Changed;
}

TDiskEdit TDiskListModel::ClickActivity(int row)
{
    // A row outside the list yields Unchanged, with no signal.
    if (row < 0 || row >= rowCount())
        return TDiskEdit::Unchanged;
    return Apply(row, ToggleActivityIcon(m_rows, size_t(row), m_windowsVersion));
}

TDiskEdit TDiskListModel::DoubleClick(int row, bool onlyHighest)
{
    if (row < 0 || row >= rowCount())
        return TDiskEdit::Unchanged;
    return Apply(row, ToggleTrayIcon(m_rows, size_t(row), onlyHighest));
}

Qt::ItemFlags TDiskListModel::flags(const QModelIndex &index) const
{
    if (!(index.isValid() && checkIndex(index)))
        return Qt::NoItemFlags;
    // No cell is editable, so a double-click opens no editor and reaches the page's handler.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TDiskListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display texts exist; vertical headers and other roles get an empty value.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return LangText(kHeaderIds[section]);
}

TPageHardDisks::TPageHardDisks(TConfigEditorContext &context, QWidget *parent)
    : TConfigPage(context, parent), m_model(context.Config.DiskRows, context.Snapshot.Host.WindowsVersion, this)
{
    auto *layout = new QVBoxLayout(this);
    m_explanation = Label(9);
    m_explanation->setWordWrap(true);
    layout->addWidget(m_explanation);
    layout->addSpacing(ScaleByDPI(12));
    m_list = new QTreeView(this);
    m_list->setObjectName(QStringLiteral("DiskList"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setMouseTracking(true);
    // Without a stretched last column, the widths set from the configuration stay as set.
    m_list->header()->setStretchLastSection(false);
    m_list->setModel(&m_model);
    layout->addWidget(m_list, 1);
    m_onlyMax = SwitchBox(150, "HDD", "OnlyMax");
    m_total = SwitchBox(595, "HDD", "PerfTotal");
    layout->addWidget(m_onlyMax);
    layout->addWidget(m_total);

    connect(m_list, &QTreeView::clicked, this, &TPageHardDisks::CellClicked);
    connect(m_list, &QTreeView::doubleClicked, this, &TPageHardDisks::CellDoubleClicked);
    connect(&m_model, &TDiskListModel::Refused, this, &TPageHardDisks::TellRefusal);
    connect(m_total, &QCheckBox::clicked, this, &TPageHardDisks::TotalActivityClicked);
    // Only resizes made while Showing() is false are written to ColumnWidths; the bounds check
    // keeps the size_t index below ColumnCount.
    connect(m_list->header(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (!Showing() && column >= 0 && column < TDiskListModel::ColumnCount)
            m_config.ColumnWidths[size_t(column)] = width;
    });
    // Header texts come from LangText in headerData, so announcing a change of all sections makes
    // the view fetch them again in the current language.
    Caption([this] { m_model.headerDataChanged(Qt::Horizontal, 0, TDiskListModel::ColumnCount - 1); });
}

void TPageHardDisks::ShowOwnValues()
{
    m_model.Reload();
    for (int i = 0; i < TDiskListModel::ColumnCount; ++i) {
        const int stored = m_config.ColumnWidths[size_t(i)];
        // A stored width of 0 counts as set; only -1 or less falls back, e.g. column 1 with
        // nothing stored gets 220 scaled to the environment's DPI.
        m_list->setColumnWidth(i, stored > -1 ? stored : ScaleByDPI(kDesignedWidths[i], m_config.Environment().ScreenDpi));
    }
}

void TPageHardDisks::CellClicked(const QModelIndex &index)
{
    // Column 0's check mark goes through the model's check state.
    if (index.isValid() && index.column() == 4)
        m_model.ClickActivity(index.row());
}

void TPageHardDisks::CellDoubleClicked(const QModelIndex &index)
{
    // The OnlyMax switch is read from the configuration at the time of the click and passed as
    // onlyHighest.
    if (index.isValid())
        m_model.DoubleClick(index.row(), m_config.Switch(QStringLiteral("HDD"), QStringLiteral("OnlyMax")));
}

void TPageHardDisks::TellRefusal(TDiskEdit edit)
{
    // A text id of 0 means the edit has no message, and nothing is shown.
    if (const int id = DiskEditTextId(edit))
        ShowError(LangText(id));
}

void TPageHardDisks::TotalActivityClicked(bool on)
{
    // Whether the box was checked or cleared, any result other than Changed leaves the box
    // unchecked and shows the refusal if it has a text.
    const TDiskEdit edit = SetTotalActivity(on, m_context.Snapshot.Host.WindowsVersion);
    if (edit == TDiskEdit::Changed)
        return;
    m_total->setChecked(false);
    TellRefusal(edit);
}

} // namespace kvl
