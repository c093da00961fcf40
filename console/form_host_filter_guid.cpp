/*
 * Builds the pushed-host filter dialog: a table of pushed hosts held by a TGUIDList and shown
 * through a TGUIDListModel, with two filter check boxes and their value edits below it. Every
 * change to the list goes through the model, either inside m_model.Reset or followed by RowChanged
 * or dataChanged, so the view repaints what m_list now holds. Mouse presses on the table's
 * viewport and key presses on the table reach eventFilter. A press toggles the row's check mark or
 * opens the description box, depending on where it lands. Space toggles and moves down, and a
 * printable key starts a description edit with that character. DisplayLangItems fills the captions
 * and the filter controls from the settings, and Choice() reads the whole state back for the
 * caller.
 */
#include "console/form_host_filter_guid.h"

#include "core/server/settings.h"
#include "foundation/lang_text.h"
#include "foundation/text_routines.h"
#include "foundation/widgets/form_tools.h"
#include "foundation/widgets/context_help.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTableView>
#include <QVBoxLayout>

namespace kvl {
namespace {

// Language text ids for LangText/LangTextPlain. kImageSize is the edge of each drawn check or
// arrow pixmap, and kColumnWidths gives the starting widths of the three columns in pixels.
constexpr int kTextHostName = 200015;
constexpr int kTextDescription = 200016;
constexpr int kTextDescriptionTitle = 200116;
constexpr int kTextTitle = 200248;
constexpr int kTextLabel = 200250;
constexpr int kTextFilterOut = 200251;
constexpr int kTextFilterOnly = 200252;
constexpr int kTextOk = 266;
constexpr int kTextCancel = 267;
constexpr int kTextWindowsVersion = 360;
constexpr int kImageSize = 16;
const int kColumnWidths[] = {150, 300, 280};

// The images of the list, drawn by the style so that they match the desktop. A check box
// needs the button's option: styles draw nothing for a plain one.
QPixmap DrawImage(TGUIDImage image)
{
    // Starts transparent so that only the indicator shows over the row's background.
    QPixmap pixmap(kImageSize, kImageSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QStyleOptionButton option;
    // Insets the rectangle by 1 px at the left and top and by 2 px at the right and bottom: a
    // 16x16 pixmap gets an indicator area from (1,1) that is 13x13.
    option.rect = pixmap.rect().adjusted(1, 1, -2, -2);
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled;
    QStyle::PrimitiveElement element = QStyle::PE_IndicatorCheckBox;
    // Checked and Unchecked draw the check box in State_On or State_Off. Any other image is drawn
    // as an arrow with the same option, up for GUIDImageAscending and down for everything else.
    if (image == GUIDImageChecked)
        option.state |= QStyle::State_On;
    else if (image == GUIDImageUnchecked)
        option.state |= QStyle::State_Off;
    else
        element = image == GUIDImageAscending ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown;
    QApplication::style()->drawPrimitive(element, &option, &painter);
    return pixmap;
}

} // namespace

// m_model is built with a reference to m_list, so m_list must be constructed first; the header
// declares it before m_model.
TFormHostFilterGUID::TFormHostFilterGUID(QWidget *parent) : QDialog(parent), m_model(m_list, this)
{
    setObjectName(QStringLiteral("FormHostFilterGUID"));
    SetHelpContext(this, 1018);
    // Each image kind is drawn on first request and kept in a hash owned through a shared_ptr, so
    // copies of the callback share the cache and the style draws each kind once per dialog.
    m_model.ImageOf = [images = std::make_shared<QHash<int, QPixmap>>()](TGUIDImage image) -> QVariant {
        if (!images->contains(image))
            images->insert(image, DrawImage(image));
        return images->value(image);
    };

    Label1 = new QLabel(this);
    Image1 = new QLabel(this);
    ListView1 = new QTableView(this);
    ListView1->setModel(&m_model);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setShowGrid(true);
    ListView1->setWordWrap(false);
    ListView1->verticalHeader()->hide();
    // Row height is the font's height plus 4 pixels.
    ListView1->verticalHeader()->setDefaultSectionSize(ListView1->fontMetrics().height() + 4);
    ListView1->setIconSize(QSize(kImageSize, kImageSize));
    for (int column = 0; column < 3; ++column)
        ListView1->setColumnWidth(column, kColumnWidths[column]);
    ListView1->horizontalHeader()->setSectionsClickable(true);
    // The viewport filter sees mouse presses in viewport coordinates, and the view filter sees key
    // presses; eventFilter tells the two apart by the watched object.
    ListView1->viewport()->installEventFilter(this);
    ListView1->installEventFilter(this);
    // Sorting is done by m_list.HeaderClicked inside a model reset, so the view rereads every row
    // in its new order.
    connect(ListView1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        m_model.Reset([&] { m_list.HeaderClicked(column); });
    });

    CheckBoxFilterOutGUID = new QCheckBox(this);
    EditFilterOutGUID = new QLineEdit(this);
    CheckBoxFilterOnlyGUID = new QCheckBox(this);
    EditFilterOnlyGUID = new QLineEdit(this);
    XiButtonSelectAll = new QPushButton(QStringLiteral("+"), this);
    XiButtonIUnselectAll = new QPushButton(QStringLiteral("-"), this);
    XiButtonOk = new QPushButton(this);
    XiButtonCancel = new QPushButton(this);
    XiButtonOk->setDefault(true);
    connect(XiButtonSelectAll, &QPushButton::clicked, this, [this] { SelectAll(true); });
    connect(XiButtonIUnselectAll, &QPushButton::clicked, this, [this] { SelectAll(false); });
    // OK and Cancel end the dialog with the results 1 and 2, so a caller reading exec() compares
    // against these two numbers.
    connect(XiButtonOk, &QPushButton::clicked, this, [this] { done(1); });
    connect(XiButtonCancel, &QPushButton::clicked, this, [this] { done(2); });

    auto *top = new QHBoxLayout;
    top->addWidget(Image1);
    top->addWidget(Label1, 1);
    auto *filters = new QGridLayout;
    filters->addWidget(CheckBoxFilterOutGUID, 0, 0);
    filters->addWidget(EditFilterOutGUID, 1, 0);
    filters->addWidget(CheckBoxFilterOnlyGUID, 2, 0);
    filters->addWidget(EditFilterOnlyGUID, 3, 0);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(XiButtonSelectAll);
    buttons->addWidget(XiButtonIUnselectAll);
    buttons->addStretch(1);
    buttons->addWidget(XiButtonOk);
    buttons->addWidget(XiButtonCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ListView1, 1);
    layout->addLayout(filters);
    layout->addLayout(buttons);
    resize(780, 520);

    // The default asker is a modal input box that returns no value on Cancel, which makes
    // ModifyDescription leave the description as it was.
    AskText = [this](const QString &title, const QString &prompt, const QString &value) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, value, &ok);
        return ok ? std::optional<QString>(text) : std::nullopt;
    };
    FixFormFont(this, false);
}

void TFormHostFilterGUID::DisplayLangItems(const TServerSettings &settings)
{
    Label1->setText(LangText(kTextLabel));
    setWindowTitle(ProperCase(LangTextPlain(kTextTitle), true));
    // The captions are replaced and then headerDataChanged is emitted for columns 0 to 2, so the
    // header redraws the new texts at once rather than at the next reset.
    m_model.Captions = {LangText(kTextHostName), LangText(kTextWindowsVersion), LangText(kTextDescription)};
    emit m_model.headerDataChanged(Qt::Horizontal, 0, 2);
    // The picture beside the label is the same checked indicator that the list draws.
    Image1->setPixmap(DrawImage(GUIDImageChecked));
    XiButtonOk->setText(LangText(kTextOk));
    XiButtonCancel->setText(LangText(kTextCancel));
    CheckBoxFilterOutGUID->setText(LangText(kTextFilterOut));
    // The filter controls only start from the settings here; their current state is read back
    // through Choice(), not written to the settings.
    CheckBoxFilterOutGUID->setChecked(settings.FilterOut);
    EditFilterOutGUID->setText(settings.FilterOutValues);
    CheckBoxFilterOnlyGUID->setText(LangText(kTextFilterOnly));
    CheckBoxFilterOnlyGUID->setChecked(settings.FilterOnly);
    EditFilterOnlyGUID->setText(settings.FilterOnlyValues);
}

void TFormHostFilterGUID::LoadGUIDList(const THostList &hosts, const QString &guids)
{
    // Loading inside Reset makes the view drop its old rows and read the new set in one step.
    m_model.Reset([&] { m_list.LoadGUIDList(hosts, guids); });
}

TPushedHostFilterChoice TFormHostFilterGUID::Choice() const
{
    TPushedHostFilterChoice choice;
    // ListedKeys holds every key in the list, and ExcludedKeys holds only the rows whose check
    // mark is set.
    choice.ListedKeys = m_list.AllKeys();
    choice.ExcludedKeys = m_list.SelectedKeys();
    choice.FilterOut = CheckBoxFilterOutGUID->isChecked();
    choice.FilterOutValues = EditFilterOutGUID->text();
    choice.FilterOnly = CheckBoxFilterOnlyGUID->isChecked();
    choice.FilterOnlyValues = EditFilterOnlyGUID->text();
    // Each listed key gets one description; the contains test keeps the first one when a key is
    // listed twice.
    for (const QString &key : choice.ListedKeys)
        if (!choice.Descriptions.contains(key))
            choice.Descriptions.insert(key, m_list.GetGUIDDescription(key));
    return choice;
}

bool TFormHostFilterGUID::ModifyDescription(int index, const QString &initialText)
{
    // An index outside 0..Count()-1, or no asker, returns false without opening anything.
    if (index < 0 || index >= m_list.Count() || !AskText)
        return false;
    const std::optional<QString> text =
        AskText(LangText(kTextDescriptionTitle), LangTextPlain(kTextDescription),
                m_list.OfferedDescription(index, initialText));
    if (!text)
        return false;
    // Only the edited row is repainted.
    m_list.SetDescription(index, *text);
    m_model.RowChanged(index);
    return true;
}

void TFormHostFilterGUID::SelectAll(bool value)
{
    m_list.SelectAll(value);
    // Repaints every row across columns 0 to 2. The call is skipped on an empty list, where
    // index(Count()-1, 2) would be an invalid index.
    if (m_list.Count() > 0)
        emit m_model.dataChanged(m_model.index(0, 0), m_model.index(m_list.Count() - 1, 2));
}

void TFormHostFilterGUID::ListPressed(const QPoint &position)
{
    // rowAt gives -1 below the last row, so a press in the empty area does nothing.
    const int row = ListView1->rowAt(position.y());
    if (row < 0)
        return;
    const QHeaderView *header = ListView1->horizontalHeader();
    // Positions in the list's own coordinates, the scrolled-off part included.
    const int x = position.x() + header->offset();
    // The image area runs from 0 to kImageSize+4 (20 px). PressAction compares x with that area
    // and with the three section widths to set Toggle and EditDescription, which are each acted on
    // independently below.
    const TGUIDList::TPressAction action = TGUIDList::PressAction(
        x, 0, kImageSize + 4, header->sectionSize(0), header->sectionSize(1), header->sectionSize(2));
    if (action.Toggle) {
        m_list.ToggleItemSelected(row);
        m_model.RowChanged(row);
    }
    if (action.EditDescription)
        ModifyDescription(row, QString());
}

bool TFormHostFilterGUID::ListKeyPressed(QKeyEvent *event)
{
    const QModelIndex current = ListView1->currentIndex();
    if (!current.isValid())
        return false;
    const int row = current.row();
    // Space toggles the current row and then sends a Down key, so holding Space toggles a run of
    // rows one after another.
    if (event->key() == Qt::Key_Space) {
        m_list.ToggleItemSelected(row);
        m_model.RowChanged(row);
        PressKey(Qt::Key_Down);
        return true;
    }
    const QString text = event->text();
    // Only a printable character starts an edit; arrows, Enter and other keys return false, so the
    // table handles them as usual.
    if (text.isEmpty() || !text.at(0).isPrint())
        return false;
    // Returns true whether or not the box was accepted, so the table never also acts on the typed
    // key.
    ModifyDescription(row, text);
    return true;
}

bool TFormHostFilterGUID::eventFilter(QObject *watched, QEvent *event)
{
    // The press is only observed: it falls through to QDialog::eventFilter, so the view still
    // selects the pressed row.
    if (watched == ListView1->viewport() && event->type() == QEvent::MouseButtonPress)
        ListPressed(static_cast<QMouseEvent *>(event)->position().toPoint());
    // A key press is consumed only when ListKeyPressed handled it.
    if (watched == ListView1 && event->type() == QEvent::KeyPress)
        return ListKeyPressed(static_cast<QKeyEvent *>(event));
    return QDialog::eventFilter(watched, event);
}

void TFormHostFilterGUID::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus goes to the table and the first row becomes current, so Space and typing work without
    // a click first. On an empty list there is no current index, and ListKeyPressed ignores keys.
    ListView1->setFocus();
    if (m_list.Count() > 0)
        ListView1->setCurrentIndex(m_model.index(0, 0));
}

} // namespace kvl
