/*
 * Edits a per-model list of warning and critical limits for either temperature or health, held in
 * a TModelThresholdList. TModelThresholdItems is a flat three-column table over a reference to
 * that list: it maps each view row through ViewRow and asks the list for cell text. Every change
 * (load, add, modify, delete, header click) goes to m_list first, and then Reset makes the view
 * read everything again. SetLanguage must run before the dialog is used, because it builds the
 * list of the chosen kind and restores the sort kept in file-level statics. The destructor writes
 * that sort back to the statics.
 */
#include "console/form_model_thresholds.h"

#include "console/form_configuration_parts.h"
#include "console/main_images.h"
#include "foundation/lang_text.h"
#include "foundation/widgets/context_help.h"
#include "foundation/widgets/form_tools.h"
#include "foundation/widgets/input_query.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace kvl {

namespace {

// Text ids for LangText and image ids for MainImage, used only as lookup keys.
constexpr int kTextCaption = 200239;
constexpr int kTextModel = 395;
constexpr int kTextTemperature = 12;
constexpr int kTextHealth = 115;
constexpr int kTextWarning = 200095;
constexpr int kTextCritical = 200092;
constexpr int kImageEntry = 22;
constexpr int kImageWarning = 9;
constexpr int kImageCritical = 19;
// Unscaled widths of the three columns, passed through ScaleByDPI when the view is built.
constexpr int kColumnWidths[3] = {200, 150, 150};

// Kept for the run, so the list opens sorted as it was last.
int g_modelSortColumn = 0;
// The direction follows the list's convention: ShowSortMark shows a negative value as descending
// and any other value as ascending.
int g_modelSortDirection = 1;

} // namespace

TModelThresholdItems::TModelThresholdItems(const TModelThresholdList &list, QObject *parent)
    : QAbstractTableModel(parent), m_list(list)
{
}

int TModelThresholdItems::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has rows, so no row can be expanded.
    return parent.isValid() ? 0 : m_list.Count();
}

int TModelThresholdItems::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TModelThresholdItems::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    // The list may hold its rows in an order other than the one shown, so the view row is mapped
    // first; a negative result means no row and gives an empty value.
    const int row = m_list.ViewRow(index.row());
    if (row < 0)
        return {};
    if (role == Qt::DisplayRole)
        return m_list.CellText(row, index.column());
    if (role == Qt::DecorationRole)
        return MainImage(index.column() == 0 ? kImageEntry : index.column() == 1 ? kImageWarning : kImageCritical);
    return {};
}

QVariant TModelThresholdItems::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // value() gives an empty string for a section past the end, so all headers are blank until
    // SetTitles runs.
    return m_titles.value(section);
}

void TModelThresholdItems::SetTitles(const QStringList &titles)
{
    m_titles = titles;
    // Titles cover all three sections, so the view repaints every header.
    emit headerDataChanged(Qt::Horizontal, 0, 2);
}

void TModelThresholdItems::Reset()
{
    // Nothing happens between begin and end because the list has already been changed in place;
    // the reset makes the view drop its rows and selection and query counts and data again.
    beginResetModel();
    endResetModel();
}

TFormModelSpecificThresholds::TFormModelSpecificThresholds(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormModelSpecificThresholds"));
    SetHelpContext(this, HelpContext);
    auto *layout = new QVBoxLayout(this);
    m_view = new QTreeView(this);
    m_view->setObjectName(QStringLiteral("ListView1"));
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setAllColumnsShowFocus(true);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view reads m_items, which reads m_list by reference; m_list is declared first, so it
    // exists before m_items binds to it.
    m_view->setModel(&m_items);
    m_view->header()->setSectionsClickable(true);
    for (int column = 0; column < 3; ++column)
        m_view->setColumnWidth(column, ScaleByDPI(kColumnWidths[column]));
    layout->addWidget(m_view, 1);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("LabelHint"));
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);
    auto *buttons = new QHBoxLayout;
    m_new = MakeNamed<QPushButton>(this, "XiButtonNew");
    m_modify = MakeNamed<QPushButton>(this, "XiButtonModify");
    m_delete = MakeNamed<QPushButton>(this, "XiButtonDelete");
    m_ok = MakeNamed<QPushButton>(this, "XiButtonOk");
    m_cancel = MakeNamed<QPushButton>(this, "XiButtonCancel");
    m_ok->setDefault(true);
    for (QPushButton *button : {m_new, m_modify, m_delete})
        buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_new, &QPushButton::clicked, this, &TFormModelSpecificThresholds::NewClicked);
    connect(m_modify, &QPushButton::clicked, this, &TFormModelSpecificThresholds::ModifyClicked);
    connect(m_delete, &QPushButton::clicked, this, &TFormModelSpecificThresholds::DeleteClicked);
    // exec returns 1 for OK and 2 for Cancel.
    connect(m_ok, &QPushButton::clicked, this, [this] { done(1); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { done(2); });
    // A double-click edits the current row, the same as the Modify button.
    connect(m_view, &QTreeView::doubleClicked, this, &TFormModelSpecificThresholds::ModifyClicked);
    connect(m_view->header(), &QHeaderView::sectionClicked, this, &TFormModelSpecificThresholds::ColumnClicked);
    resize(ScaleByDPI(540), ScaleByDPI(360));
    FixFormFont(this, IsJapaneseUI());

    // QueryEntry is a public member, so it can be replaced after construction; EditModelEntry
    // calls whatever is stored there.
    QueryEntry = [this](const QString &caption, const QStringList &prompts, QString &mask, QString &warning,
                        QString &critical) {
        TInputQueryOptions options;
        // The mask is free text, and the warning and critical fields accept integers only.
        options.IntegersOnly = {false, true, true};
        return InputQueryEx(caption, prompts.value(0), prompts.value(1), prompts.value(2), mask, warning, critical,
                            this, options);
    };
}

TFormModelSpecificThresholds::~TFormModelSpecificThresholds()
{
    // Kept in the statics so the next dialog opened in this run starts with the same sort.
    g_modelSortColumn = m_list.SortColumn();
    g_modelSortDirection = m_list.SortDirection();
}

void TFormModelSpecificThresholds::SetLanguage(TModelListKind kind, int tempUnit)
{
    // Assignment keeps m_list the same object, so the reference held by m_items stays valid. The
    // stored sort is applied afterwards because the new list starts with its own sort.
    m_list = TModelThresholdList(kind, tempUnit);
    m_list.SetSort(g_modelSortColumn, g_modelSortDirection);
    setWindowTitle(LangText(kTextCaption));
    const bool temperature = kind == TModelListKind::Temperature;
    // Temperature titles join the measure and the level with ": ", and health titles join them
    // with a single space.
    const QString measure =
        temperature ? LangText(kTextTemperature) + QLatin1String(": ") : LangText(kTextHealth) + QLatin1Char(' ');
    m_items.SetTitles({LangText(kTextModel), measure + LangText(kTextWarning), measure + LangText(kTextCritical)});
    m_new->setText(LangText(200240));
    m_modify->setText(LangText(200241));
    m_delete->setText(LangText(200242));
    m_ok->setText(LangText(266));
    m_cancel->setText(LangText(267));
    m_hint->setText(LangText(200243));
    m_items.Reset();
    ShowSortMark();
}

void TFormModelSpecificThresholds::LoadModelList(const QString &text)
{
    m_list.LoadModelList(text);
    m_items.Reset();
}

void TFormModelSpecificThresholds::SetNewEntryDefaults(int yelTemp, int redTemp, int hiCond, int loCond)
{
    // Stored in the order NewClicked passes them to NewEntryValues: yelTemp, redTemp, hiCond,
    // loCond.
    m_newDefaults = {yelTemp, redTemp, hiCond, loCond};
}

bool TFormModelSpecificThresholds::EditModelEntry(const QString &mask, const QString &warning, int row,
                                                  const QString &critical)
{
    // Both limit prompts get the unit in brackets; if UnitText gives "X", a prompt reads "title
    // [X]".
    const QString unit = QLatin1String(" [") + m_list.UnitText() + QLatin1Char(']');
    const QStringList prompts{m_items.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                              m_items.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString() + unit,
                              m_items.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString() + unit};
    // The query edits copies, so the caller's strings are never changed.
    QString m = mask, w = warning, c = critical;
    // An empty QueryEntry counts as a cancel.
    if (!QueryEntry || !QueryEntry(windowTitle(), prompts, m, w, c))
        return false;
    // The list may refuse the entry; in that case the view is not reset.
    if (!m_list.EditModelEntry(row, m, w, c))
        return false;
    m_items.Reset();
    return true;
}

void TFormModelSpecificThresholds::NewClicked()
{
    QString warning, critical;
    // The list turns the stored defaults into the warning and critical text for its own kind and
    // unit.
    m_list.NewEntryValues(m_newDefaults[0], m_newDefaults[1], m_newDefaults[2], m_newDefaults[3], warning, critical);
    // An empty mask with row -1 adds a new row.
    EditModelEntry(QString(), warning, -1, critical);
}

QList<int> TFormModelSpecificThresholds::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_view->selectionModel()->selectedRows())
        rows.append(m_list.ViewRow(index.row()));
    return rows;
}

void TFormModelSpecificThresholds::ModifyClicked()
{
    const QModelIndex current = m_view->currentIndex();
    // Only the focused row is edited, even when several rows are selected.
    const int row = current.isValid() ? m_list.ViewRow(current.row()) : -1;
    if (row < 0)
        return;
    const TModelThresholdRow &r = m_list.Row(row);
    // ShownValue turns the stored limits into shown text, so the editor starts with the values as
    // they appear in the list.
    EditModelEntry(r.Mask, m_list.ShownValue(r.Warning), row, m_list.ShownValue(r.Critical));
}

void TFormModelSpecificThresholds::DeleteClicked()
{
    m_list.Delete(SelectedRows());
    m_items.Reset();
}

void TFormModelSpecificThresholds::ColumnClicked(int column)
{
    // The list decides the new column and direction; ShowSortMark then reads them back from it.
    m_list.ColumnClick(column);
    m_items.Reset();
    ShowSortMark();
}

void TFormModelSpecificThresholds::ShowSortMark()
{
    m_view->header()->setSortIndicatorShown(true);
    m_view->header()->setSortIndicator(m_list.SortColumn(),
                                       m_list.SortDirection() < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

} // namespace kvl
