/*
 * Carries the form-wide window helpers. Scaling rounds a 96-ppi length to the primary screen's
 * logical pixels per inch. The font fix walks a form's child widgets recursively, swapping an
 * explicitly set old font and then growing short controls. Key presses are posted to the focused
 * widget, or else the active window. The window statistics look a window up among this
 * application's top-level widgets. The header and caption widths are measured through the widgets'
 * own style and font metrics.
 */
#include "foundation/widgets/form_tools.h"

#include "foundation/process.h"
#include "foundation/system_info.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kvl {

namespace {

const QString kOldFormFont = QStringLiteral("MS Sans Serif");
const QString kNewFormFont = QStringLiteral("Segoe UI");
constexpr int kOldFormFontSize = 8;
constexpr int kNewFormFontSize = 9;
constexpr int kMinControlHeight = 16;
constexpr int kMaxImageListImages = 255;
const QString kClassPrefix = QStringLiteral("CLASS:");

// std::nearbyint rounds to nearest with ties to even under the default rounding mode. At 144 ppi,
// 10 becomes 15 and 3 becomes 4.5, which rounds to 4.
int ScaleRounded(int x, int pixelsPerInch)
{
    return int(std::nearbyint(double(x) * pixelsPerInch / 96.0));
}

bool IsNewFormFont(const QFont &font)
{
    // An exact size compare: a font set through setPointSize(9) matches.
    return font.family() == kNewFormFont && font.pointSizeF() == kNewFormFontSize;
}

void EnsureMinHeight(QWidget *widget)
{
    if (widget->height() < kMinControlHeight)
        widget->resize(widget->width(), kMinControlHeight);
}

void FixControlFont(QWidget *widget)
{
    // WA_SetFont marks a font set on this widget itself, not one inherited from a parent.
    if (widget->testAttribute(Qt::WA_SetFont)) {
        QFont font = widget->font();
        // Family names match ignoring case and outer blanks, and 7 to 9 points pass.
        if (font.family().trimmed().compare(kOldFormFont, Qt::CaseInsensitive) == 0
            && std::abs(font.pointSizeF() - kOldFormFontSize) <= 1.0) {
            font.setFamily(kNewFormFont);
            font.setPointSize(kNewFormFontSize);
            widget->setFont(font);
            EnsureMinHeight(widget);
        }
    } else if (IsNewFormFont(widget->font())) {
        // Only controls that took over a replaced font grow; thin lines and frames stay.
        EnsureMinHeight(widget);
    }
    // Child widgets that are windows of their own are not entered.
    for (QObject *child : widget->children())
        if (auto *control = qobject_cast<QWidget *>(child); control && !control->isWindow())
            FixControlFont(control);
}

QString BareClassName(const QWidget *widget)
{
    const QString name = QString::fromLatin1(widget->metaObject()->className());
    // With no colon, lastIndexOf gives -1 and the whole name is kept. "kvl::TIPEdit" gives
    // "TIPEdit".
    return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

} // namespace

int ScreenPixelsPerInch()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? int(std::lround(screen->logicalDotsPerInch())) : 96;
}

int ScaleByDPI(int x, int pixelsPerInch)
{
    return ScaleRounded(x, pixelsPerInch);
}

bool ScaleImageList(QSize &size, QList<QPixmap> &images, int pixelsPerInch)
{
    // An unchanged height returns false with size and images untouched, whatever the width would
    // become; at 96 ppi this is always the case.
    int height = ScaleRounded(size.height(), pixelsPerInch);
    if (height == size.height())
        return false;
    int width = ScaleRounded(size.width(), pixelsPerInch);
    if (images.size() > kMaxImageListImages)
        images.resize(kMaxImageListImages);
    // The smallest image caps the size. A 16x16 list at 144 ppi asks for 24x24, but with a 20x20
    // image in it the size becomes 20x20, and every image is then stretched to exactly that,
    // aspect ignored.
    for (const QPixmap &image : images) {
        width = std::min(width, image.width());
        height = std::min(height, image.height());
    }
    size = QSize(width, height);
    for (QPixmap &image : images)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return true;
}

void FixFormFont(QWidget *form, bool japanese)
{
    // The form's own font is left as it is; only its children are walked.
    if (!form || !IsVistaOrLater())
        return;
    for (QObject *child : form->children())
        if (auto *control = qobject_cast<QWidget *>(child); control && !control->isWindow())
            FixControlFont(control);
}

void PressKey(Qt::Key key, Qt::KeyboardModifiers shiftState, bool extended)
{
    QWidget *target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (!target)
        return;
    static const std::pair<Qt::KeyboardModifier, Qt::Key> kOrder[] = {
        {Qt::ControlModifier, Qt::Key_Control}, {Qt::ShiftModifier, Qt::Key_Shift}, {Qt::AltModifier, Qt::Key_Alt}};
    // held grows and shrinks as modifiers go down and up, so each event carries the state of that
    // moment. For Ctrl+Shift+A: Ctrl down (Ctrl), Shift down (Ctrl+Shift), A down and up
    // (Ctrl+Shift), Shift up (Ctrl), Ctrl up (none).
    Qt::KeyboardModifiers held;
    const auto post = [&](QEvent::Type type, Qt::Key k) {
        // postEvent takes ownership of each event and delivers it later from the event loop.
        QCoreApplication::postEvent(target, new QKeyEvent(type, k, held));
    };
    for (const auto &[modifier, modifierKey] : kOrder) {
        if (shiftState & modifier) {
            held |= modifier;
            post(QEvent::KeyPress, modifierKey);
        }
    }
    post(QEvent::KeyPress, key);
    post(QEvent::KeyRelease, key);
    for (auto it = std::rbegin(kOrder); it != std::rend(kOrder); ++it) {
        if (shiftState & it->first) {
            held &= ~it->first;
            post(QEvent::KeyRelease, it->second);
        }
    }
}

bool GetWindowProcessStats(const QString &window, qint64 &workingSetSize, int &threadCount)
{
    // Zeroed first, so a failed lookup leaves both outputs at 0.
    workingSetSize = 0;
    threadCount = 0;
    const bool byClass = window.startsWith(kClassPrefix);
    const QString wanted = byClass ? window.mid(kClassPrefix.size()) : window;
    const QWidgetList windows = QApplication::topLevelWidgets();
    // "CLASS:TIPEdit" compares each window's bare class name with "TIPEdit"; any other text is
    // compared with window titles.
    const bool found = std::any_of(windows.cbegin(), windows.cend(), [&](const QWidget *w) {
        return byClass ? BareClassName(w) == wanted : w->windowTitle() == wanted;
    });
    if (!found)
        return false;
    GetProcessStats(0, workingSetSize, threadCount);
    return true;
}

int FitColumnCaption(QLabel *caption, int columnWidth)
{
    caption->setWordWrap(true);
    int longest = 0;
    // Each word is measured alone, since a wrapped line can never be narrower than its longest
    // word.
    for (const QString &word : caption->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        longest = std::max(longest, caption->fontMetrics().horizontalAdvance(word));
    // Room for the label's own margins and the space a wrapped line keeps free.
    const int width = std::max(columnWidth, longest + 2 * caption->margin() + ScaleByDPI(6));
    caption->setFixedWidth(width);
    return width;
}

int HeaderCaptionWidth(const QHeaderView *header, int section, bool withImage)
{
    constexpr int kImageSize = 16;
    QStyleOptionHeader option;
    // The option is filled the way the style expects a header section, so sizeFromContents adds
    // the style's own margins.
    option.initFrom(header);
    option.section = section;
    option.orientation = header->orientation();
    if (header->model())
        option.text = header->model()->headerData(section, header->orientation(), Qt::DisplayRole).toString();
    QFont font = header->font();
    font.setBold(true);
    option.fontMetrics = QFontMetrics(font);
    if (withImage) {
        // A blank 16-pixel icon only makes the style reserve the image's room.
        QPixmap image(kImageSize, kImageSize);
        image.fill(Qt::transparent);
        option.icon = QIcon(image);
    }
    return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
}

} // namespace kvl
