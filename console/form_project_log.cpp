/*
 * Shows a project log file as a five-column list inside a modal dialog. ShowProjectLog loads the
 * rows with the agent's code page and hands them to TProjectLogModel, together with the column and
 * direction stored in the shared TWindowState; the model sorts the rows itself. A header click
 * flips the direction, writes the column and direction back into that state so later viewers open
 * sorted the same way, and re-sorts in place. ShowHostProjectLog finds the file in a host folder,
 * fills the dialog and runs it.
 */
#include "console/form_project_log.h"

#include "console/drive_list_images.h"
#include "console/main_images.h"
#include "core/model/drive_cells.h"
#include "console/small_dialogs.h"
#include "core/server/window_state.h"
#include "foundation/data_folder.h"
#include "foundation/lang_text.h"
#include "foundation/log.h"
#include "foundation/widgets/drawing.h"
#include "foundation/widgets/form_tools.h"
#include "foundation/widgets/context_help.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace kvl {

namespace {

constexpr int kTextLog = 198;
constexpr int kTextClose = 19;
// Header text ids, one for each column in display order.
constexpr int kColumnTexts[TProjectLog::ColumnCount] = {200188, 200189, 200190, 100512, 200191};
constexpr int kColumnWidth = 150;
// The project column takes up any width left over.
constexpr int kProjectColumn = 3;

} // namespace

int TProjectLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TProjectLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : TProjectLog::ColumnCount;
}

QVariant TProjectLogModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    // checkIndex has already confirmed that the row lies below rowCount, so at() stays in range.
    const TProjectLogRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0:
            return row.Status;
        case 1:
            return row.DateText;
        case 2:
            return row.TimeText;
        case 3:
            return row.Project;
        default:
            // Column 4, the last one, shows who started the run.
            return row.StartedBy;
        }
    case Qt::DecorationRole:
        // A negative Image means the row has no icon.
        if (index.column() == 0 && row.Image >= 0)
            return MainImage(row.Image);
        return {};
    case Qt::BackgroundRole:
        // Rows are banded in groups of three: rows 0–2 are white, 3–5 use BandColor, 6–8 are white
        // again, and so on.
        return ColorFromWinRGB(index.row() % 6 >= 3 ? BandColor : 0xFFFFFF);
    default:
        return {};
    }
}

QVariant TProjectLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= TProjectLog::ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return LangText(kColumnTexts[section]);
    // The sort mark is the drive list's own pair of pictures, so both point the same way.
    if (role == Qt::DecorationRole && section == m_sortColumn)
        return DriveListImage(m_sortDirection < 0 ? ImageSortDescending : ImageSortAscending);
    return {};
}

void TProjectLogModel::SetRows(QList<TProjectLogRow> rows, int column, int direction)
{
    // A reset, because the whole set of rows is replaced.
    beginResetModel();
    m_rows = std::move(rows);
    TProjectLog::Sort(m_rows, column, direction);
    m_sortColumn = column;
    m_sortDirection = direction;
    endResetModel();
}

void TProjectLogModel::SortRows(int column, int direction)
{
    // The row count does not change on a re-sort, so a layout change is enough and no reset is
    // needed.
    emit layoutAboutToBeChanged();
    TProjectLog::Sort(m_rows, column, direction);
    m_sortColumn = column;
    m_sortDirection = direction;
    emit layoutChanged();
    // Headers are queried again so the decoration mark moves to the new column and direction.
    emit headerDataChanged(Qt::Horizontal, 0, TProjectLog::ColumnCount - 1);
}

TFormProjectLog::TFormProjectLog(TWindowState &state, QByteArray agentCodePage, QWidget *parent)
    : QDialog(parent), m_state(state), m_codePage(std::move(agentCodePage))
{
    setObjectName(QStringLiteral("FormProjectLog"));
    SetHelpContext(this, 1020);
    m_list = new QTreeView(this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setModel(&m_model);
    QHeaderView *header = m_list->header();
    header->setSectionsClickable(true);
    // Qt's own indicator stays off, because headerData draws the sort mark as a decoration.
    header->setSortIndicatorShown(false);
    header->setStretchLastSection(false);
    for (int column = 0; column < TProjectLog::ColumnCount; ++column)
        header->resizeSection(column, kColumnWidth);
    // Last-section stretch is off, so extra width goes to the project column alone.
    header->setSectionResizeMode(kProjectColumn, QHeaderView::Stretch);
    connect(header, &QHeaderView::sectionClicked, this, &TFormProjectLog::ListView1ColumnClick);
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("XiButtonClose"));
    connect(m_close, &QPushButton::clicked, this, [this] { done(CloseResult); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    resize(800, 420);
    FixFormFont(this, IsJapaneseUI());
}

void TFormProjectLog::ShowProjectLog(const QString &title, const QString &fileName)
{
    setWindowTitle(LangText(kTextLog) + QLatin1String(" - ") + title);
    m_close->setText(LangText(kTextClose));
    // Stored values are passed through the validators before they reach the model or the sort.
    m_state.ProjectLogColumn = TProjectLog::ValidColumn(m_state.ProjectLogColumn);
    m_state.ProjectLogSort = TProjectLog::ValidDirection(m_state.ProjectLogSort);
    Result<QList<TProjectLogRow>> rows = TProjectLog::Load(fileName, m_codePage);
    // On failure the reason is logged and the list is shown empty.
    if (!rows)
        WriteLog(QStringLiteral("Project log not shown: ") + rows.Error());
    m_model.SetRows(rows ? std::move(rows.Value()) : QList<TProjectLogRow>(), m_state.ProjectLogColumn,
                    m_state.ProjectLogSort);
}

void TFormProjectLog::ListView1ColumnClick(int column)
{
    m_state.ProjectLogColumn = TProjectLog::ValidColumn(column);
    // The direction flips on every click, even when the column changes: after an ascending sort on
    // column 1, a click on column 2 sorts column 2 descending.
    m_state.ProjectLogSort = m_state.ProjectLogSort < 0 ? 1 : -1;
    m_model.SortRows(m_state.ProjectLogColumn, m_state.ProjectLogSort);
}

void TFormProjectLog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape ends with CloseResult instead of QDialog's own reject, so both ways of closing
        // give the same result.
        done(CloseResult);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QString HostProjectLogFile(const QString &hostFolder)
{
    return ResolveFileNoCase(hostFolder, QLatin1String(kProjectLogFileName));
}

void ShowHostProjectLog(QWidget *parent, TWindowState &state, const QByteArray &agentCodePage,
                        const QString &hostFolder, const QString &title)
{
    // The form is a local: exec blocks until the dialog closes, and the dialog is destroyed on
    // return.
    TFormProjectLog form(state, agentCodePage, parent);
    form.ShowProjectLog(title, HostProjectLogFile(hostFolder));
    form.exec();
}

} // namespace kvl
