/*
 * Builds four small dialogs and the plain rules they rely on: a frameless wait window whose bar a
 * timer advances, an about window with a clickable product address and a translator line placed by
 * hand, a first-run window whose three buttons end it with distinct result codes, and an acoustic
 * level dialog whose label names the slider's level. Texts come from LangText by number, and each
 * constructor ends with FixFormFont. Clicks on the about window's labels arrive through its event
 * filter and reach OpenUrl only after OpenableAddress accepts the address. The translator row
 * stays empty until DisplayTranslator runs.
 */
#include "console/small_dialogs.h"

#include "foundation/lang_text.h"
#include "foundation/widgets/context_help.h"
#include "foundation/widgets/form_tools.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace kvl {

namespace {

constexpr int kTextTranslatedBy = 237;
constexpr int kTextTranslatorName = 238;
constexpr int kTextTranslatorAddress = 239;
constexpr int kTextMaxLevel = 158;
constexpr int kTextMinLevel = 159;
constexpr int kTextBalancedLevel = 160;
// Pixels between the two translator labels, which TranslatorLefts centres together with this gap.
constexpr int kTranslatorGap = 10;
constexpr int kAboutPictureWidth = 360;
constexpr int kAboutPictureHeight = 110;
// Arrow keys move the level slider by 16, page keys by 32, and ticks are drawn every 16.
constexpr int kLevelStep = 16;
constexpr int kLevelPage = 32;
// The first-run window's texts: program name, the lines, the three buttons.
constexpr int kTextProgram = 200020;
// Five texts for Label1 to Label5; TFormIntro creates six labels, and SetStandardTexts gives
// Label6 no text.
constexpr int kIntroLines[] = {200144, 200145, 200146, 200147, 200155};
constexpr int kTextConfigureHosts = 200024;
constexpr int kTextConfiguration = 24;
constexpr int kTextClose = 19;
// The acoustic dialog's captions are fixed here, not taken from LangText; "&" marks the mnemonic
// letter.
const char *const kSetCaption = "&Set";
const char *const kCancelCaption = "&Cancel";

// Paints the about picture rather than loading one: a vertical gradient from top to bottom with
// the program name in bold 16-point white, centred.
QPixmap AboutPicture()
{
    QPixmap pixmap(kAboutPictureWidth, kAboutPictureHeight);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, 0, kAboutPictureHeight);
    gradient.setColorAt(0, QColor(0x7A, 0x96, 0xDF));
    gradient.setColorAt(1, QColor(0xD8, 0xE4, 0xF8));
    painter.fillRect(pixmap.rect(), gradient);
    QFont font = painter.font();
    font.setPointSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, LangText(kTextProgram));
    return pixmap;
}

} // namespace

// Clamps rather than wraps: position 95, step 10 and maximum 100 give 100, and every later tick
// stays at 100.
int WaitBarStep(int position, int step, int maximum)
{
    return qMin(position + step, maximum);
}

bool HasTranslatorLine(const QString &translatorName)
{
    // The "_" test looks at the untrimmed name, so " _x" passes it; a name of only spaces fails
    // the second test.
    return !translatorName.startsWith(QLatin1Char('_')) && !translatorName.trimmed().isEmpty();
}

std::pair<int, int> TranslatorLefts(int w7, int w4, int pictureWidth)
{
    // Centres the combined width: picture 360, w7 80 and w4 100 give left7 (360-80-100-10)/2 = 85
    // and left4 85+80+10 = 175. Texts wider than the picture give a negative left edge.
    const int left7 = (pictureWidth - w7 - w4 - kTranslatorGap) / 2;
    return {left7, left7 + w7 + kTranslatorGap};
}

QUrl OpenableAddress(const QString &text)
{
    QString address = text.trimmed();
    if (address.isEmpty())
        return {};
    if (address.contains(QLatin1Char('@')) && !address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        address.prepend(QLatin1String("mailto:"));
    // A bare host name ("www.example.test") is a web address.
    const QUrl url = address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive) ? QUrl(address)
                                                                                         : QUrl::fromUserInput(address);
    // Lower-casing lets "HTTP" or "MailTo" pass. Any other scheme, such as file or ftp, yields an
    // empty QUrl, which callers treat as invalid and do not open.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
                           scheme != QLatin1String("mailto")))
        return {};
    return url;
}

QString AcousticLevelText(int position)
{
    // Only the exact ends get their own text, and every position between them uses the balanced
    // text. The hex part is two uppercase digits: 128 gives "(80h)" and 254 gives "(FEh)".
    const int id = position == TFormAcousticConfig::LevelMin   ? kTextMinLevel
                   : position == TFormAcousticConfig::LevelMax ? kTextMaxLevel
                                                               : kTextBalancedLevel;
    return LangText(id) + QLatin1String(" (") + QStringLiteral("%1").arg(position, 2, 16, QLatin1Char('0')).toUpper() +
           QLatin1String("h)");
}

// The window is frameless, so the raised panel is its only visible border. The timer is connected
// here but starts only in Start.
TFormWait::TFormWait(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormWait"));
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    m_panel = panel;
    // Placeholder text; Start replaces it on every call.
    m_label = new QLabel(QStringLiteral("Please wait..."), panel);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setAlignment(Qt::AlignCenter);
    m_bar = new QProgressBar(panel);
    m_bar->setObjectName(QStringLiteral("ProgressBar1"));
    m_bar->setTextVisible(false);
    auto *inner = new QVBoxLayout(panel);
    inner->addWidget(m_label);
    inner->addWidget(m_bar);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);
    resize(360, 90);
    m_timer.setInterval(TickMs);
    connect(&m_timer, &QTimer::timeout, this, &TFormWait::Timer1Timer);
    FixFormFont(this, IsJapaneseUI());
}

// Each call starts the bar again from 0 and sets Step back to 1, discarding any step a caller set
// before. repaint draws at once instead of waiting for the event loop.
void TFormWait::Start(const QString &text)
{
    m_label->setText(text);
    m_bar->setRange(0, BarMaximum);
    m_bar->setValue(0);
    Step = 1;
    m_timer.start();
    show();
    repaint();
}

void TFormWait::Stop()
{
    // The timer stops before the window hides, so no tick repaints a hidden window. The bar keeps
    // its value until the next Start.
    m_timer.stop();
    hide();
}

void TFormWait::Timer1Timer()
{
    // The bar's own value and maximum are read, so a range set through ProgressBar() is respected.
    m_bar->setValue(WaitBarStep(m_bar->value(), Step, m_bar->maximum()));
    // Direct repaints draw each widget even when the event loop does not get to process update
    // requests.
    m_panel->repaint();
    m_label->repaint();
    m_bar->repaint();
}

// The picture label is fixed to the picture's size, and DisplayTranslator reads its width. The
// layout's SetFixedSize gives the whole dialog a fixed size.
TFormAbout::TFormAbout(const QString &versionText, const QString &productAddress, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormAbout"));
    m_image = new QLabel(this);
    m_image->setObjectName(QStringLiteral("Image1"));
    m_image->setPixmap(AboutPicture());
    m_image->setFixedSize(kAboutPictureWidth, kAboutPictureHeight);
    auto *label1 = new QLabel(versionText, this);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setAlignment(Qt::AlignCenter);
    m_label3 = new QLabel(productAddress, this);
    m_label3->setObjectName(QStringLiteral("Label3"));
    // Plain text, so an address from the settings shows exactly as written and is never read as
    // rich text.
    m_label3->setTextFormat(Qt::PlainText);
    m_label3->setAlignment(Qt::AlignCenter);
    m_label3->setCursor(Qt::PointingHandCursor);
    // QLabel has no click signal, so clicks reach Label3Click through eventFilter.
    m_label3->installEventFilter(this);
    // The translator line is placed by hand over the picture's width.
    m_translatorRow = new QWidget(this);
    // The row has no layout, and DisplayTranslator positions its two labels. Its height is one
    // line of the dialog's font plus 4 pixels.
    m_translatorRow->setFixedSize(kAboutPictureWidth, fontMetrics().height() + 4);
    m_label7 = new QLabel(m_translatorRow);
    m_label7->setObjectName(QStringLiteral("Label7"));
    m_label4 = new QLabel(m_translatorRow);
    m_label4->setObjectName(QStringLiteral("Label4"));
    for (QLabel *label : {m_label7, m_label4})
        label->setTextFormat(Qt::PlainText);
    // Only the name is underlined, marking it as the clickable part.
    QFont link = m_label4->font();
    link.setUnderline(true);
    m_label4->setFont(link);
    m_label4->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_image, 0, Qt::AlignHCenter);
    layout->addWidget(label1);
    layout->addWidget(m_translatorRow, 0, Qt::AlignHCenter);
    layout->addWidget(m_label3);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Default opener; it can be replaced after construction.
    OpenUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    FixFormFont(this, IsJapaneseUI());
}

void TFormAbout::DisplayTranslator()
{
    // With no translator, both labels and the hand cursor are cleared, so a later call without a
    // name removes a line shown before.
    const QString name = LangText(kTextTranslatorName);
    if (!HasTranslatorLine(name)) {
        m_label7->clear();
        m_label4->clear();
        m_label4->setCursor(Qt::ArrowCursor);
        return;
    }
    m_label7->setText(LangText(kTextTranslatedBy));
    m_label4->setText(name);
    // Each width is measured with its label's own font, because the underlined name may advance
    // differently. The geometry gives each label 2 pixels more than its text.
    const int w7 = m_label7->fontMetrics().horizontalAdvance(m_label7->text());
    const int w4 = m_label4->fontMetrics().horizontalAdvance(m_label4->text());
    const auto [left7, left4] = TranslatorLefts(w7, w4, m_image->width());
    m_label7->setGeometry(left7, 0, w7 + 2, m_translatorRow->height());
    m_label4->setGeometry(left4, 0, w4 + 2, m_translatorRow->height());
    m_label4->setCursor(Qt::PointingHandCursor);
}

void TFormAbout::Label4Click()
{
    // An empty name label means DisplayTranslator found no translator, so the address is never
    // opened.
    if (m_label4->text().isEmpty())
        return;
    // The address comes from the language texts, not from the label, which shows only the name.
    const QUrl url = OpenableAddress(LangText(kTextTranslatorAddress));
    if (url.isValid())
        OpenUrl(url);
}

void TFormAbout::Label3Click()
{
    // The shown text is opened as it is. An empty text, or one that is neither web nor mail, gives
    // an invalid URL, and then nothing happens.
    const QUrl url = OpenableAddress(m_label3->text());
    if (url.isValid())
        OpenUrl(url);
}

bool TFormAbout::eventFilter(QObject *watched, QEvent *event)
{
    // Only releases act, from any mouse button. The event is still passed to QDialog, so it is not
    // consumed here.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == m_label4)
            Label4Click();
        else if (watched == m_label3)
            Label3Click();
    }
    return QDialog::eventFilter(watched, event);
}

TFormIntro::TFormIntro(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormIntro"));
    auto *layout = new QVBoxLayout(this);
    // SetStandardTexts finds the labels by these names, Label1 to Label6.
    for (int i = 1; i <= 6; ++i) {
        auto *label = new QLabel(this);
        label->setObjectName(QStringLiteral("Label%1").arg(i));
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    const struct {
        const char *Name;
        int Result;
    } kinds[] = {{"XiButtonHost", HostList}, {"XiButtonCFG", Configuration}, {"XiButtonCancel", Cancel}};
    for (const auto &kind : kinds) {
        auto *button = new QPushButton(this);
        button->setObjectName(QLatin1String(kind.Name));
        // With auto-default off, none of the three buttons becomes the default that Enter presses.
        button->setAutoDefault(false);
        const int result = kind.Result;
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    FixFormFont(this, IsJapaneseUI());
}

void TFormIntro::SetStandardTexts()
{
    setWindowTitle(LangText(kTextProgram));
    int i = 1;
    for (const int id : kIntroLines)
        findChild<QLabel *>(QStringLiteral("Label%1").arg(i++))->setText(LangText(id));
    findChild<QPushButton *>(QStringLiteral("XiButtonHost"))->setText(LangTextPlain(kTextConfigureHosts));
    findChild<QPushButton *>(QStringLiteral("XiButtonCFG"))->setText(LangTextPlain(kTextConfiguration));
    findChild<QPushButton *>(QStringLiteral("XiButtonCancel"))->setText(LangTextPlain(kTextClose));
}

TFormAcousticConfig::TFormAcousticConfig(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormAcousticConfig"));
    SetHelpContext(this, 1017);
    auto *layout = new QVBoxLayout(this);
    for (const char *name : {"Label5", "Label6"}) {
        auto *label = new QLabel(this);
        label->setObjectName(QLatin1String(name));
        layout->addWidget(label);
    }
    // The markers under the bar (minimum, balanced, maximum) that the caller fills.
    auto *markers = new QHBoxLayout;
    for (const char *name : {"Image1", "Image2", "Image3"}) {
        auto *image = new QLabel(this);
        image->setObjectName(QLatin1String(name));
        markers->addWidget(image);
        // Stretches go only between markers, not after the last one, so the three images sit at
        // the left edge, the middle and the right edge.
        if (QLatin1String(name) != QLatin1String("Image3"))
            markers->addStretch();
    }
    const auto bevel = [this](const char *name) {
        auto *line = new QFrame(this);
        line->setObjectName(QLatin1String(name));
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    };
    layout->addWidget(bevel("Bevel1"));
    m_trackBar = new QSlider(Qt::Horizontal, this);
    m_trackBar->setObjectName(QStringLiteral("TrackBar1"));
    // The range is 128 to 254. The first setValue comes before valueChanged is connected, so the
    // label stays empty for now.
    m_trackBar->setRange(LevelMin, LevelMax);
    m_trackBar->setSingleStep(kLevelStep);
    m_trackBar->setPageStep(kLevelPage);
    m_trackBar->setTickInterval(kLevelStep);
    m_trackBar->setTickPosition(QSlider::TicksBelow);
    m_trackBar->setValue(LevelMin);
    layout->addWidget(m_trackBar);
    layout->addLayout(markers);
    layout->addWidget(bevel("Bevel2"));
    m_label7 = new QLabel(this);
    m_label7->setObjectName(QStringLiteral("Label7"));
    m_label7->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label7);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *set = new QPushButton(QLatin1String(kSetCaption), this);
    set->setObjectName(QStringLiteral("XiButton2"));
    auto *cancel = new QPushButton(QLatin1String(kCancelCaption), this);
    cancel->setObjectName(QStringLiteral("XiButton1"));
    connect(set, &QPushButton::clicked, this, [this] { done(Set); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(Cancel); });
    buttons->addWidget(set);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Connected after the initial value, so the label stays empty until the value next changes, a
    // change SetLevel forces.
    connect(m_trackBar, &QSlider::valueChanged, this, [this](int value) { m_label7->setText(AcousticLevelText(value)); });
    FixFormFont(this, IsJapaneseUI());
    // The level text changes while the dialog is open: room for the longest from the start.
    int widest = 0;
    // Measures all 127 possible texts after FixFormFont, so the label does not grow while the
    // slider moves.
    for (int level = LevelMin; level <= LevelMax; ++level)
        widest = std::max(widest, m_label7->fontMetrics().horizontalAdvance(AcousticLevelText(level)));
    m_label7->setMinimumWidth(widest + 2 * m_label7->margin() + 4);
}

void TFormAcousticConfig::SetLevel(int level)
{
    // setValue signals only when the value changes. Passing through 254 first makes any other
    // level signal, and 254 also signals on a fresh dialog, which starts at 128. The slider clamps
    // levels outside the range.
    m_trackBar->setValue(LevelMax);
    m_trackBar->setValue(level);
}

int TFormAcousticConfig::Level() const
{
    return m_trackBar->value();
}

} // namespace kvl
