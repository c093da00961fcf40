/*
 * Builds the Status Window page: a colour or image background with a shaded preview, transparency,
 * font and font colour, two check lists of information and gadget rows, and desktop-output
 * switches with X and Y positions. Scalar values go through Bind lambdas and change handlers
 * guarded by Showing(). The check lists are filled in ShowOwnValues and write back through their
 * Toggled signals. Colour, image and font choices go through the context's prompts, then redraw
 * the affected label, swatch or preview. UpdateEnabling ties the select buttons to the chosen
 * radio and the X/Y fields to the desktop switch.
 */
#include "hostconfig/page_status_window.h"

#include "foundation/lang_text.h"
#include "foundation/widgets/drawing.h"
#include "hostconfig/model/editor_rules.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace kvl {

namespace {

const QString kKVL = QStringLiteral("KVL");
const QString kLayout = QStringLiteral("Layout");

// Text ids for the option rows, in row order. Their counts, 5 and 3, match the HeadedRows calls
// and the loops that copy InformationRows and GadgetRows.
constexpr int kInformationIds[5] = {49, 395, 396, 397, 398};
constexpr int kGadgetIds[3] = {586, 587, 588};

QTreeView *CheckList(QWidget *parent, TCheckRowsModel &model, const QString &name)
{
    auto *view = new QTreeView(parent);
    view->setObjectName(name);
    view->setRootIsDecorated(false);
    view->setHeaderHidden(true);
    view->setModel(&model);
    // Every row in sight: the lists are short and fixed.
    view->setMinimumHeight(view->sizeHintForRow(0) * model.rowCount() + 2 * view->frameWidth() + 2);
    return view;
}

// A heading row, then one check-mark row per option; the rows' captions come later.
std::vector<TCheckRow> HeadedRows(int options)
{
    // There are options + 1 rows. For 5 options, row 0 is the heading and rows 1 to 5 are the
    // options, so config element i sits at row i + 1.
    std::vector<TCheckRow> rows(size_t(options + 1));
    rows[0].Heading = true;
    rows[0].Checkable = false;
    for (int i = 1; i <= options; ++i)
        rows[size_t(i)].Indented = true;
    return rows;
}

QSpinBox *NumberField(QWidget *parent, const char *name)
{
    auto *field = new QSpinBox(parent);
    field->setObjectName(QString::fromLatin1(name));
    // Allows negative positions down to -99999 as well as positive ones up to 99999.
    field->setRange(-99999, 99999);
    return field;
}

} // namespace

TPageStatusWindow::TPageStatusWindow(TConfigEditorContext &context, QWidget *parent) : TConfigPage(context, parent)
{
    auto *layout = new QGridLayout(this);

    m_colorRadio = new QRadioButton(this);
    m_colorRadio->setObjectName(QStringLiteral("BackgroundColor"));
    m_imageRadio = new QRadioButton(this);
    m_imageRadio->setObjectName(QStringLiteral("BackgroundImage"));
    Caption([this] {
        m_colorRadio->setText(LangText(28));
        m_imageRadio->setText(LangText(29));
    });
    m_colorSelect = Button(30);
    m_colorSelect->setObjectName(QStringLiteral("SelectColor"));
    m_imageSelect = Button(30);
    m_imageSelect->setObjectName(QStringLiteral("SelectImage"));
    m_preview = new QLabel(this);
    m_preview->setObjectName(QStringLiteral("ColorPreview"));
    m_preview->setFixedSize(PreviewWidth, PreviewHeight);
    m_imageName = new QLabel(this);
    layout->addWidget(m_colorRadio, 0, 0);
    layout->addWidget(m_colorSelect, 0, 1);
    layout->addWidget(m_preview, 0, 2, 2, 1);
    layout->addWidget(m_imageRadio, 1, 0);
    layout->addWidget(m_imageSelect, 1, 1);
    layout->addWidget(m_imageName, 2, 0, 1, 3);
    Bind([this] {
        m_colorRadio->setChecked(m_config.Switch(kLayout, QStringLiteral("ColorSelected")));
        m_imageRadio->setChecked(m_config.Switch(kLayout, QStringLiteral("BGSelected")));
        m_imageName->setText(m_config.Text(kLayout, QStringLiteral("BGImage")));
    });
    // These are connected to clicked rather than toggled, so setChecked from the Bind lambda does
    // not run BackgroundChosen.
    connect(m_colorRadio, &QRadioButton::clicked, this, &TPageStatusWindow::BackgroundChosen);
    connect(m_imageRadio, &QRadioButton::clicked, this, &TPageStatusWindow::BackgroundChosen);
    connect(m_colorSelect, &QPushButton::clicked, this, &TPageStatusWindow::SelectColor);
    connect(m_imageSelect, &QPushButton::clicked, this, &TPageStatusWindow::SelectImage);

    layout->addWidget(SwitchBox(165, "Layout", "Align"), 3, 0, 1, 3);
    auto *transparency = new QSlider(Qt::Horizontal, this);
    transparency->setObjectName(QStringLiteral("Transparency"));
    transparency->setRange(0, 255);
    Bind([this, transparency] { transparency->setValue(int(m_config.Number(kKVL, QStringLiteral("Transparency")))); });
    connect(transparency, &QSlider::valueChanged, this, [this](int value) {
        if (!Showing())
            m_config.SetNumber(kKVL, QStringLiteral("Transparency"), value);
    });
    layout->addWidget(Label(17), 4, 0);
    layout->addWidget(transparency, 4, 1, 1, 2);

    m_fontName = new QLabel(this);
    m_fontName->setObjectName(QStringLiteral("FontName"));
    QPushButton *fontSelect = Button(30);
    fontSelect->setObjectName(QStringLiteral("SelectFont"));
    connect(fontSelect, &QPushButton::clicked, this, &TPageStatusWindow::SelectFont);
    // The font dialog of this platform has no colour: the colour has a button of its own.
    m_fontColor = new QPushButton(this);
    m_fontColor->setObjectName(QStringLiteral("SelectFontColor"));
    Caption([this] { m_fontColor->setText(TranslateText(QStringLiteral("Font Color"))); });
    connect(m_fontColor, &QPushButton::clicked, this, &TPageStatusWindow::SelectFontColor);
    auto *fontRow = new QHBoxLayout;
    fontRow->addWidget(Label(148));
    fontRow->addWidget(m_fontName, 1);
    fontRow->addWidget(fontSelect);
    fontRow->addWidget(m_fontColor);
    layout->addLayout(fontRow, 5, 0, 1, 3);

    m_information.SetRows(HeadedRows(5));
    m_gadget.SetRows(HeadedRows(3));
    Caption([this] {
        m_information.SetCaption(0, LangText(394));
        for (int i = 0; i < 5; ++i)
            m_information.SetCaption(i + 1, LangText(kInformationIds[i]));
        m_gadget.SetCaption(0, LangText(585));
        for (int i = 0; i < 3; ++i)
            m_gadget.SetCaption(i + 1, LangText(kGadgetIds[i]));
    });
    // Row 0 is the non-checkable heading, so row r maps to index r - 1: toggling row 3 of the
    // information list sets InformationRows[2].
    connect(&m_information, &TCheckRowsModel::Toggled, this,
            [this](int row, bool on) { m_config.InformationRows[size_t(row - 1)] = on; });
    connect(&m_gadget, &TCheckRowsModel::Toggled, this, [this](int row, bool on) { m_config.GadgetRows[size_t(row - 1)] = on; });
    layout->addWidget(CheckList(this, m_information, QStringLiteral("InformationList")), 6, 0, 1, 2);
    layout->addWidget(CheckList(this, m_gadget, QStringLiteral("GadgetList")), 6, 2);

    layout->addWidget(SwitchBox(470, "KVL", "StatusBgTransp"), 7, 0, 1, 3);
    m_desktop = SwitchBox(465, "KVL", "DrawToDesktop");
    layout->addWidget(m_desktop, 8, 0, 1, 3);
    m_desktopFields = new QWidget(this);
    auto *fields = new QHBoxLayout(m_desktopFields);
    fields->setContentsMargins(0, 0, 0, 0);
    // key points at a string literal, so the lambdas can keep the pointer. key + 7 skips
    // "Desktop", so the fields are labelled "X" and "Y".
    for (const char *key : {"DesktopX", "DesktopY"}) {
        QSpinBox *field = NumberField(this, key);
        Bind([this, field, key] { field->setValue(int(m_config.Number(kKVL, QString::fromLatin1(key)))); });
        connect(field, &QSpinBox::valueChanged, this, [this, key](int value) {
            if (!Showing())
                m_config.SetNumber(kKVL, QString::fromLatin1(key), value);
        });
        fields->addWidget(new QLabel(QString::fromLatin1(key + 7), m_desktopFields));
        fields->addWidget(field);
    }
    fields->addStretch(1);
    layout->addWidget(m_desktopFields, 9, 0, 1, 3);
    layout->addWidget(SwitchBox(464, "KVL", "StatusWinTransp"), 10, 0, 1, 3);
    layout->setRowStretch(11, 1);
}

void TPageStatusWindow::ShowOwnValues()
{
    // The check lists have no Bind lambda, so their rows are copied here: row i + 1 from element
    // i.
    for (int i = 0; i < 5; ++i)
        m_information.SetChecked(i + 1, m_config.InformationRows[size_t(i)]);
    for (int i = 0; i < 3; ++i)
        m_gadget.SetChecked(i + 1, m_config.GadgetRows[size_t(i)]);
    ShowFont();
    UpdateColorPreview();
}

void TPageStatusWindow::UpdateEnabling()
{
    // The colour button follows the colour radio. The image button is enabled whenever the colour
    // radio is unchecked, including when neither radio is.
    const bool color = m_colorRadio->isChecked();
    m_colorSelect->setEnabled(color);
    m_imageSelect->setEnabled(!color);
    m_desktopFields->setEnabled(m_desktop->isChecked());
}

void TPageStatusWindow::BackgroundChosen()
{
    // Both switches are written from the radios' current states; the buttons and preview then
    // follow the new choice.
    m_config.SetSwitch(kLayout, QStringLiteral("ColorSelected"), m_colorRadio->isChecked());
    m_config.SetSwitch(kLayout, QStringLiteral("BGSelected"), m_imageRadio->isChecked());
    UpdateEnabling();
    UpdateColorPreview();
}

void TPageStatusWindow::SelectColor()
{
    if (!m_colorRadio->isChecked())
        return;
    // The stored components are clamped before building the QColor, since QColor rejects values
    // outside 0..255; a stored 300 opens the dialog at 255.
    const auto component = [](int c) { return std::clamp(c, 0, 255); };
    QColor color(component(m_config.StatusColorR), component(m_config.StatusColorG), component(m_config.StatusColorB));
    // On cancel the stored colour is kept, but enabling and the preview are refreshed either way.
    if (m_context.Prompts.ChooseColor(this, color)) {
        m_config.StatusColorR = color.red();
        m_config.StatusColorG = color.green();
        m_config.StatusColorB = color.blue();
    }
    UpdateEnabling();
    UpdateColorPreview();
}

void TPageStatusWindow::SelectImage()
{
    AskFileName("Layout", "BGImage", m_imageName);
}

void TPageStatusWindow::SelectFont()
{
    QFont font(m_config.FontName, m_config.FontSize);
    font.setBold(m_config.FontBold);
    font.setItalic(m_config.FontItalic);
    font.setUnderline(m_config.FontUnderline);
    if (!m_context.Prompts.ChooseFont(this, font))
        return;
    m_config.FontName = font.family();
    // pointSize() is -1 for a font sized in pixels, so the size passes through ClampFontSize
    // before it is stored.
    m_config.FontSize = ClampFontSize(font.pointSize());
    m_config.FontBold = font.bold();
    m_config.FontItalic = font.italic();
    m_config.FontUnderline = font.underline();
    ShowFont();
}

void TPageStatusWindow::SelectFontColor()
{
    // FontColor is kept as a Windows RGB number and is converted in both directions around the
    // dialog.
    QColor color = ColorFromWinRGB(quint32(m_config.FontColor));
    if (!m_context.Prompts.ChooseColor(this, color))
        return;
    m_config.FontColor = WinRGBFromColor(color);
    ShowFont();
}

void TPageStatusWindow::ShowFont()
{
    // Shows the name and point size separated by a comma; family X at size 10 gives "X, 10".
    m_fontName->setText(QStringLiteral("%1, %2").arg(m_config.FontName).arg(m_config.FontSize));
    // The name in the chosen colour, and a swatch of it on the colour button.
    const QColor color = ColorFromWinRGB(quint32(m_config.FontColor));
    QPalette palette = m_fontName->palette();
    palette.setColor(QPalette::WindowText, color);
    m_fontName->setPalette(palette);
    // The swatch is as tall as a line of the button's text. The border is drawn at side - 1 so its
    // right and bottom edges fall inside the pixmap.
    const int side = m_fontColor->fontMetrics().height();
    QPixmap swatch(side, side);
    swatch.fill(color);
    QPainter painter(&swatch);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, side - 1, side - 1);
    painter.end();
    m_fontColor->setIcon(QIcon(swatch));
}

void TPageStatusWindow::UpdateColorPreview()
{
    if (!m_config.Switch(kLayout, QStringLiteral("ColorSelected")))
        return;
    // Each pixel row y gets one line, coloured by PreviewComponent from each stored component and
    // y. The result is clamped to 0..255 so QColor accepts it.
    QImage image(PreviewWidth, PreviewHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int y = 0; y < PreviewHeight; ++y) {
        const auto component = [y](int c) { return std::clamp(PreviewComponent(c, y), 0, 255); };
        painter.setPen(QColor(component(m_config.StatusColorR), component(m_config.StatusColorG),
                              component(m_config.StatusColorB)));
        painter.drawLine(0, y, PreviewWidth - 1, y);
    }
    painter.end();
    m_preview->setPixmap(QPixmap::fromImage(image));
}

} // namespace kvl
