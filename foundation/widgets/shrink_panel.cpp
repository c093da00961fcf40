#include "foundation/widgets/shrink_panel.h"

#include "foundation/widgets/drawing.h"

#include <QMouseEvent>
#include <QPainter>

namespace kvl {

namespace {

// Colours in the stored 0x00BBGGRR form of the design.
const QColor kGradientStart = ColorFromWinRGB(0xF0CAA6);
const QColor kGradientEnd = ColorFromWinRGB(0xFFFFFF);
constexpr int kImageFromRight = 24;
constexpr int kImageTop = 4;
constexpr int kCaptionLeft = 8;
constexpr int kCaptionRightRoom = 32;

// Without pictures of its own the header still shows that it folds: a small triangle in
// the pictures' place, pointing down while the panel is open and right while it is folded.
void DrawFoldMark(QPainter &painter, QPoint box, bool expanded, const QColor &color)
{
    constexpr int kSteps = 5; // a triangle of 9 pixels on its long side
    for (int step = 0; step < kSteps; ++step) {
        const int length = 2 * (kSteps - step) - 1;
        if (expanded)
            painter.fillRect(box.x() + 4 + step, box.y() + 6 + step, length, 1, color);
        else
            painter.fillRect(box.x() + 6 + step, box.y() + 4 + step, 1, length, color);
    }
}

} // namespace

// The header bar: paints through its panel and passes clicks to it.
class TShrinkHeader : public QWidget {
public:
    explicit TShrinkHeader(TShrinkPanel *panel) : QWidget(panel), m_panel(panel) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_panel->PaintHeader(painter, width());
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_panel->HeaderClicked();
    }

private:
    TShrinkPanel *m_panel;
};

TShrinkPanel::TShrinkPanel(QWidget *parent) : QFrame(parent), m_header(new TShrinkHeader(this))
{
    m_header->setAutoFillBackground(true);
    m_header->setBackgroundRole(QPalette::Midlight);
    m_header->setGeometry(0, 0, width(), kHeaderHeight);
    // Children laid out on the panel stay clear of the header and the borders.
    setContentsMargins(1, kHeaderHeight, 1, 1);
    m_expandedHeight = height();
}

void TShrinkPanel::SetButtonCaption(const QString &caption)
{
    m_caption = caption;
    m_header->update();
}

void TShrinkPanel::SetSmallImages(const QList<QPixmap> &images)
{
    m_smallImages = images;
    m_header->update();
}

void TShrinkPanel::SetDrawUpperCornerDots(bool draw)
{
    m_drawCornerDots = draw;
    m_header->update();
}

void TShrinkPanel::SetUpperCornerDotColor(const QColor &color)
{
    m_cornerDotColor = color;
    m_header->update();
}

void TShrinkPanel::SetAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
    m_header->update();
}

void TShrinkPanel::SetExpand(bool expand)
{
    if (expand == m_expand)
        return;
    m_expand = expand;
    const int oldHeight = height();
    if (expand) {
        m_header->setBackgroundRole(QPalette::Midlight);
        setMaximumHeight(QWIDGETSIZE_MAX);
        resize(width(), m_expandedHeight);
    } else {
        m_header->setBackgroundRole(QPalette::Button);
        m_expandedHeight = oldHeight;
        // Also holds a panel that a layout manages to its header.
        setMaximumHeight(kHeaderHeight);
        resize(width(), kHeaderHeight);
    }
    // The content goes with the body: a collapsed panel in a layout shows its header alone.
    if (!expand) {
        m_hiddenContent.clear();
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child != m_header && !child->isWindow() && !child->isHidden()) {
                m_hiddenContent.append(child);
                child->hide();
            }
    } else {
        for (QWidget *child : std::as_const(m_hiddenContent))
            if (child)
                child->show();
        m_hiddenContent.clear();
    }
    m_header->update();

    const int change = height() - oldHeight;
    if (change == 0 || !parentWidget())
        return;
    // A panel that starts where this one ended lies below it as well as one further down.
    const int oldBottom = y() + oldHeight;
    for (TShrinkPanel *other : parentWidget()->findChildren<TShrinkPanel *>(Qt::FindDirectChildrenOnly)) {
        if (other != this && other->x() == x() && other->width() == width() && other->y() >= oldBottom)
            other->move(other->x(), other->y() + change);
    }
}

void TShrinkPanel::HeaderClicked()
{
    if (!m_expand)
        SetExpand(true);
    else if (m_collapsable)
        SetExpand(false);
}

void TShrinkPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    m_header->setGeometry(0, 0, width(), kHeaderHeight);
}

void TShrinkPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    const int bottom = height() - 1;
    painter.drawLine(0, kHeaderHeight, 0, bottom);
    painter.drawLine(width() - 1, kHeaderHeight, width() - 1, bottom);
    painter.drawLine(0, bottom, width() - 1, bottom);
}

void TShrinkPanel::PaintHeader(QPainter &painter, int width) const
{
    GradientFillVertical(painter, TCanvasRect{0, 0, width, kHeaderHeight}, kGradientStart, kGradientEnd);

    const int image = m_expand ? 1 : 0;
    if (image < m_smallImages.size())
        painter.drawPixmap(width - kImageFromRight, kImageTop, m_smallImages.at(image));
    else
        DrawFoldMark(painter, QPoint(width - kImageFromRight, kImageTop), m_expand,
                     palette().color(QPalette::WindowText));

    if (m_drawCornerDots) {
        painter.setPen(m_cornerDotColor);
        for (const QPoint &dot : {QPoint(0, 0), QPoint(0, 1), QPoint(1, 0), QPoint(width - 1, 0), QPoint(width - 1, 1),
                                  QPoint(width - 2, 0)})
            painter.drawPoint(dot);
    }

    if (m_caption.isEmpty())
        return;
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const int textWidth = painter.fontMetrics().horizontalAdvance(m_caption);
    int left = kCaptionLeft;
    if (m_alignment & Qt::AlignRight)
        left = width - kCaptionRightRoom - textWidth;
    else if (m_alignment & Qt::AlignHCenter)
        left = (width - textWidth) / 2;
    painter.drawText(QRect(left, 0, textWidth, kHeaderHeight), Qt::AlignLeft | Qt::AlignVCenter, m_caption);
}

} // namespace kvl
