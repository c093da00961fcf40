/*
 * Shows a report file as a two-column tree with find, find-again, copying of one value or the
 * whole report, and saving it as text. Init opens the report, points the model at it, sizes the
 * columns and spans the table rows. The delegate then draws those rows as equal cells across the
 * visible width. The search text lives in one function-local static shared by every window, so
 * Find Again continues the last search even in a new window. Each menu action is also added to the
 * window so its shortcut works while the menu is closed. ShowHostDetails builds, fills and runs
 * the window modally.
 */
#include "console/form_xml_show.h"

#include "foundation/lang_text.h"
#include "foundation/widgets/error_box.h"
#include "foundation/widgets/form_tools.h"
#include "foundation/widgets/input_query.h"
#include "foundation/save_file.h"
#include "foundation/widgets/context_help.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace kvl {

namespace {

// kTextOffset is the indent of the first table cell; FitValueColumn adds it to the value column's
// padding too.
constexpr int kTextOffset = 8;
constexpr int kCellGap = 5;
const QColor kLeafLineColor(0xE0, 0xE0, 0xE0);

// The text cut until it fits, ".." marking the cut.
QString FitToWidth(const QString &text, const QFontMetrics &metrics, int width)
{
    // Text that fits is returned unchanged. Otherwise characters are chopped from the end one at a
    // time until the text plus ".." fits, so "abcdef" may become "abc..". If not even ".." fits,
    // the result is ".." alone.
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    QString cut = text;
    while (!cut.isEmpty() && metrics.horizontalAdvance(cut + QStringLiteral("..")) > width)
        cut.chop(1);
    return cut + QStringLiteral("..");
}

// Table rows as equal cells across the whole row; a line left of every leaf value.
class TXMLTreeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Rows that are not table rows paint as usual; only table rows go on to the cell drawing
        // below.
        if (!index.data(TXMLTreeModel::TableRowRole).toBool()) {
            QStyledItemDelegate::paint(painter, option, index);
            // Leaf values get a vertical line at the left edge of the value column, inset 2 px at
            // the top and bottom; the test is whether the row's name cell has children.
            if (index.column() == 1 && !index.model()->hasChildren(index.siblingAtColumn(0))) {
                painter->save();
                painter->setPen(kLeafLineColor);
                painter->drawLine(option.rect.left(), option.rect.top() + 2, option.rect.left(),
                                  option.rect.bottom() - 2);
                painter->restore();
            }
            return;
        }
        // The background and selection as for any row, then the cells.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // The text is cleared so the style draws only the background, selection and focus; the
        // cells are drawn over them afterwards.
        background.text.clear();
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

        const QStringList cells = index.data(TXMLTreeModel::CellsRole).toStringList();
        if (cells.isEmpty())
            return;
        painter->save();
        painter->setFont(background.font);
        painter->setPen(background.palette.color(
            option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        const int x0 = option.rect.left() + kTextOffset;
        // Cells share what the window shows of the row, not the width of both columns.
        const auto *view = qobject_cast<const QAbstractItemView *>(widget);
        const int right = view ? view->viewport()->width() : option.rect.right();
        // The width is split into one part more than there are cells: with right at 808, x0 at 8
        // and 3 cells, each cell gets 800 / 4 = 200 and the last part stays empty. The minimum of
        // 1 keeps a narrow viewport from giving zero-width cells.
        const int cellWidth = std::max((right - x0) / int(cells.size() + 1), 1);
        const QFontMetrics metrics(background.font);
        for (int i = 0; i < cells.size(); ++i) {
            // An empty cell keeps its slot, so the cells after it stay lined up.
            if (cells.at(i).isEmpty())
                continue;
            // Each cell leaves a kCellGap gap on its right, and the clip keeps the text inside its
            // cell.
            const QRect cell(x0 + i * cellWidth, option.rect.top(), cellWidth - kCellGap, option.rect.height());
            painter->setClipRect(cell);
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                              FitToWidth(cells.at(i), metrics, cell.width()));
        }
        painter->restore();
    }
};

} // namespace

QString &XMLSearchText()
{
    // One text is shared by every window and kept after a window closes.
    static QString text;
    return text;
}

TFormXMLShow::TFormXMLShow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormXMLShow"));
    SetHelpContext(this, 1019);
    resize(800, 600);
    auto *layout = new QVBoxLayout(this);

    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("VDT1"));
    m_tree->setHeaderHidden(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // The delegate is parented to the tree and is deleted with it.
    m_tree->setItemDelegate(new TXMLTreeDelegate(m_tree));
    // This policy makes the view emit customContextMenuRequested, which pops up the menu below at
    // the cursor.
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setModel(&m_model);
    m_tree->header()->setStretchLastSection(false);
    layout->addWidget(m_tree);

    auto *buttons = new QHBoxLayout;
    m_buttonFind = new QPushButton(this);
    m_buttonFind->setObjectName(QStringLiteral("ButtonFind"));
    m_buttonSave = new QPushButton(this);
    m_buttonSave->setObjectName(QStringLiteral("ButtonSave"));
    m_buttonCancel = new QPushButton(this);
    m_buttonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    buttons->addWidget(m_buttonFind);
    buttons->addStretch();
    buttons->addWidget(m_buttonSave);
    buttons->addWidget(m_buttonCancel);
    layout->addLayout(buttons);

    m_popupMenu = new QMenu(this);
    m_popupMenu->setObjectName(QStringLiteral("PopupMenu1"));
    m_find1 = AddMenuAction(QKeySequence(Qt::CTRL | Qt::Key_F), &TFormXMLShow::Find1Click);
    m_find1->setObjectName(QStringLiteral("Find1"));
    m_findAgain1 = AddMenuAction(QKeySequence(Qt::Key_F3), &TFormXMLShow::FindAgain1Click);
    m_findAgain1->setObjectName(QStringLiteral("FindAgain1"));
    m_copyThisValue1 = AddMenuAction(QKeySequence(Qt::CTRL | Qt::Key_X), &TFormXMLShow::CopyThisValueToClipboard1Click);
    m_copyThisValue1->setObjectName(QStringLiteral("CopyThisValueToClipboard1"));
    m_copyAll1 = AddMenuAction(QKeySequence(Qt::CTRL | Qt::Key_C), &TFormXMLShow::CopyToClipboard1Click);
    m_copyAll1->setObjectName(QStringLiteral("CopyToClipboard1"));

    connect(m_tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_popupMenu->popup(m_tree->viewport()->mapToGlobal(at)); });
    connect(m_buttonFind, &QPushButton::clicked, this, &TFormXMLShow::Find1Click);
    connect(m_buttonSave, &QPushButton::clicked, this, &TFormXMLShow::ButtonSaveClick);
    connect(m_buttonCancel, &QPushButton::clicked, this, &QDialog::reject);

    // An empty caption leaves the title alone but gives the buttons and menu their texts;
    // ShowHostDetails calls this again with its caption.
    SetTexts(QString());
    FixFormFont(this, IsJapaneseUI());
}

TFormXMLShow::~TFormXMLShow()
{
    // The view lets go of the model before the report it points into goes.
    m_tree->setModel(nullptr);
}

QAction *TFormXMLShow::AddMenuAction(const QKeySequence &shortcut, void (TFormXMLShow::*slot)())
{
    QAction *action = m_popupMenu->addAction(QString());
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    // With WindowShortcut, the shortcuts work anywhere in this window.
    addAction(action); // the shortcuts work while the menu is closed
    connect(action, &QAction::triggered, this, slot);
    return action;
}

void TFormXMLShow::SetTexts(const QString &caption)
{
    if (!caption.isEmpty())
        setWindowTitle(caption);
    m_findTitle = LangText(200042);
    m_findPrompt = LangText(200043);
    m_buttonFind->setText(m_findTitle);
    m_buttonSave->setText(LangText(149));
    m_buttonCancel->setText(LangText(19));
    // A Qt name filter with two entries: text files and all files.
    m_saveFilter = LangText(241) + QStringLiteral(" (*.txt);;") + LangText(242) + QStringLiteral(" (*)");
    m_find1->setText(LangText(200042));
    m_findAgain1->setText(LangText(200169));
    m_copyThisValue1->setText(LangText(200170));
    m_copyAll1->setText(LangText(95));
}

Status TFormXMLShow::Init(const QString &fileName)
{
    m_fileName = fileName;
    // The model is detached before the report loads again, so the view never reads a half-loaded
    // report; after a failure the tree stays empty.
    m_model.SetReport(nullptr);
    const Status opened = m_report.Init(fileName);
    if (!opened)
        return opened;
    m_model.SetReport(&m_report);
    m_tree->setColumnWidth(0, NameColumnWidth);
    // The spanning works recursively from the invisible root, so nested table rows are spanned
    // too.
    SpanTableRows(QModelIndex());
    FitValueColumn();
    if (m_model.rowCount() > 0)
        m_tree->setCurrentIndex(m_model.index(0, 0));
    return Status::Ok();
}

void TFormXMLShow::SpanTableRows(const QModelIndex &parent)
{
    for (int row = 0; row < m_model.rowCount(parent); ++row) {
        const QModelIndex index = m_model.index(row, 0, parent);
        if (index.data(TXMLTreeModel::TableRowRole).toBool())
            m_tree->setFirstColumnSpanned(row, parent, true);
        SpanTableRows(index);
    }
}

void TFormXMLShow::FitValueColumn()
{
    const QFontMetrics metrics(m_tree->font());
    int widest = 0;
    // Each value is measured without its markers and padded by 16 + kTextOffset; the column never
    // goes below ValueColumnWidth.
    for (int number = 0; number < m_model.RowCountTotal(); ++number)
        widest = std::max(widest, metrics.horizontalAdvance(StripValueMarkers(m_model.RowValue(number))));
    m_tree->setColumnWidth(1, std::max(ValueColumnWidth, widest + 16 + kTextOffset));
}

void TFormXMLShow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Every node is opened each time the window is shown.
    m_tree->expandAll();
}

void TFormXMLShow::Search(int from)
{
    // When nothing matches, the selection stays as it was and no message is shown.
    const QModelIndex found = m_model.Find(XMLSearchText(), from);
    if (!found.isValid())
        return;
    m_tree->setCurrentIndex(found);
    m_tree->scrollTo(found);
    m_tree->setFocus();
}

void TFormXMLShow::Find1Click()
{
    // The stored text is offered as the default, and it is replaced only when the user confirms.
    QString text = XMLSearchText();
    const bool ok = AskFindText ? AskFindText(m_findTitle, m_findPrompt, text)
                                : InputTextBox(this, m_findTitle, m_findPrompt, text);
    if (!ok)
        return;
    XMLSearchText() = text;
    // Find starts at the selected row itself, so that row can match again, while Find Again starts
    // one after it; with no selection (a negative number) both start at 0.
    const int selected = m_model.RowNumber(m_tree->currentIndex());
    Search(selected < 0 ? 0 : selected);
}

void TFormXMLShow::FindAgain1Click()
{
    if (XMLSearchText().isEmpty()) {
        Find1Click();
        return;
    }
    // The row after the selected one in tree order: its children are searched too.
    const int selected = m_model.RowNumber(m_tree->currentIndex());
    Search(selected < 0 ? 0 : selected + 1);
}

void TFormXMLShow::CopyThisValueToClipboard1Click()
{
    const pugi::xml_node node = m_model.NodeOf(m_tree->currentIndex());
    // With no selected node the clipboard is left untouched.
    if (!node)
        return;
    QApplication::clipboard()->setText(m_report.RowCopyText(node));
}

QString TFormXMLShow::ExportText()
{
    return m_report.ExportText();
}

void TFormXMLShow::CopyToClipboard1Click()
{
    QApplication::clipboard()->setText(ExportText());
}

void TFormXMLShow::ButtonSaveClick()
{
    // Without the seam, a save dialog adds ".txt" to a name with no suffix; a cancel gives an
    // empty name, which returns at once.
    const QString fileName = AskSaveFileName ? AskSaveFileName(m_saveFilter) : [&] {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(m_saveFilter);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                       : QString();
    }();
    if (fileName.isEmpty())
        return;
    QSaveFile file(fileName);
    const QByteArray bytes = ExportText().toUtf8();
    // QSaveFile writes to a temporary file, so a failed open, a short write or a failed commit
    // leaves any existing file as it was and leads to the error below.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && CommitWhole(file))
        return;
    const QString title = TranslateText(QStringLiteral("Error"));
    const QString message = TranslateText(QStringLiteral("Unable to write file")) + QLatin1Char(' ') + fileName;
    if (ShowError)
        ShowError(title, message);
    else
        QMessageBox::critical(this, title, message);
}

void ShowHostDetails(QWidget *parent, const QString &reportFile, const QString &caption)
{
    // An empty path, or one that is not a regular file, returns without opening any window.
    if (reportFile.isEmpty() || !QFileInfo(reportFile).isFile())
        return;
    TFormXMLShow form(parent);
    form.SetTexts(caption);
    const Status opened = form.Init(reportFile);
    if (!opened) {
        // A damaged report's message quotes its line, which can be the whole report.
        ShowLongError(parent, QStringLiteral("Error"), QStringLiteral("Error while opening details: "), opened.Error());
        return;
    }
    // The form lives on the stack, so it is destroyed when exec returns; its destructor detaches
    // the model first.
    form.exec();
}

} // namespace kvl
