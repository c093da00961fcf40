/*
 * Shows the alert kinds of one event type as rows with check-box icons in a small tool window. The
 * marks live only in m_checks; the icons just show them. SetMask fills m_checks from a mask,
 * Toggle flips one row when the check list asks for it, and Mask folds the marks back into a mask.
 * The list is sized once to fit every row without scroll bars. Return, Enter or Escape in the list
 * accepts the window, so the marks are kept whichever way it closes.
 */
#include "console/form_alert_config.h"

#include "foundation/lang_text.h"
#include "foundation/widgets/check_list.h"
#include "foundation/widgets/form_tools.h"
#include "foundation/widgets/context_help.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace kvl {

namespace {

constexpr int kColumnWidth = 270;
constexpr int kTextClose = 19;

} // namespace

TFormAlertConfig::TFormAlertConfig(QWidget *parent) : QDialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("FormAlertConfig"));
    SetHelpContext(this, 1104);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_model = new QStandardItemModel(this);
    m_list = new TCheckListView(this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setHeaderHidden(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setModel(m_model);
    m_list->installEventFilter(this);
    layout->addWidget(m_list);
    m_close = new QPushButton(LangTextPlain(kTextClose), this);
    m_close->setObjectName(QStringLiteral("XiButtonClose"));
    layout->addWidget(m_close);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    // Toggling comes only from the check list's request signal; clicks are not read here.
    connect(m_list, &TCheckListView::ToggleRequested, this, &TFormAlertConfig::Toggle);
    const QStringList captions = AlertKindCaptions();
    for (const QString &caption : captions) {
        auto *item = new QStandardItem(caption);
        item->setToolTip(caption);
        item->setEditable(false);
        item->setIcon(CheckBoxIcon(false)); // measured with its mark, as it is shown
        m_model->appendRow(item);
    }
    // Every row in sight at once, without scroll bars: the window is sized to its rows.
    int column = ScaleByDPI(kColumnWidth);
    int rows = 0;
    for (int row = 0; row < kAlertKindCount; ++row) {
        const QSize hint = m_list->sizeHintForIndex(m_model->index(row, 0));
        // The column is at least the DPI-scaled kColumnWidth, widened to the widest row hint plus
        // the indentation; the height is the sum of every row's hint. Example at 100% scale: a row
        // 260 wide with indentation 20 widens 270 to 280.
        column = std::max(column, hint.width() + m_list->indentation());
        rows += hint.height();
    }
    m_list->setColumnWidth(0, column);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The frame width on both sides is added to both sizes, so the viewport holds exactly the
    // measured rows.
    const int frame = 2 * m_list->frameWidth();
    m_list->setFixedSize(column + frame, rows + frame);
    FixFormFont(this, IsJapaneseUI());
}

void TFormAlertConfig::SetMask(int mask)
{
    m_checks = ChecksFromMask(mask);
    for (int row = 0; row < kAlertKindCount; ++row)
        m_model->item(row)->setIcon(CheckBoxIcon(m_checks[size_t(row)]));
    m_list->setCurrentIndex(m_model->index(0, 0));
}

int TFormAlertConfig::Mask() const
{
    return MaskFromChecks(m_checks);
}

bool TFormAlertConfig::IsChecked(int row) const
{
    // Rows outside the range read as unchecked without touching the array.
    return row >= 0 && row < kAlertKindCount && m_checks[size_t(row)];
}

void TFormAlertConfig::Toggle(int row)
{
    if (row < 0 || row >= kAlertKindCount)
        return;
    m_checks[size_t(row)] = !m_checks[size_t(row)];
    // The array is flipped first and the icon then redrawn from it, so the two cannot disagree.
    m_model->item(row)->setIcon(CheckBoxIcon(m_checks[size_t(row)]));
}

void TFormAlertConfig::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The first row is made current again at each show, and the focus goes to the list so that its
    // keys reach the event filter at once.
    m_list->setCurrentIndex(m_model->index(0, 0));
    m_list->setFocus();
}

bool TFormAlertConfig::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            // Escape accepts as Return does, so the result is the same however the window is
            // closed.
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kvl
