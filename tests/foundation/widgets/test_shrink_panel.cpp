/*
 * Exercises TShrinkPanel through clicks and setters, then reads the result back from geometry or
 * from pixels of the grabbed header. The tests cover folding to kHeaderHeight and back, panels
 * below a folding one moving with it, folding inside a layout, and what the header paints. Panels
 * are children of a stack-allocated parent, so they are deleted with it. Pixel positions are
 * computed from the panel width: a picture or mark area 24 pixels in from the right edge and 4
 * down from the top.
 */
#include "foundation/widgets/shrink_panel.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

void ClickHeader(TShrinkPanel &panel)
{
    // Clicks at x 50 in the header's middle row, left of the picture area near the right edge.
    QTest::mouseClick(panel.Header(), Qt::LeftButton, {}, QPoint(50, 12));
}

TShrinkPanel *PanelAt(QWidget *parent, const QRect &geometry)
{
    auto *panel = new TShrinkPanel(parent);
    panel->setGeometry(geometry);
    return panel;
}

QImage HeaderPicture(TShrinkPanel &panel)
{
    // Converting to RGB32 makes pixel() values directly comparable with qRgb, whatever format the
    // grab produced.
    return panel.Header()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QPixmap Filled(Qt::GlobalColor color)
{
    // A solid 16x16 image, so any pixel inside the area where it is drawn has exactly the fill
    // color.
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return pixmap;
}

} // namespace

TEST(ShrinkPanel, HeaderClickCollapsesAndExpands)
{
    QWidget parent;
    TShrinkPanel *panel = PanelAt(&parent, QRect(0, 0, 200, 150));
    // A new panel starts expanded and collapsable.
    EXPECT_TRUE(panel->Expand());
    EXPECT_TRUE(panel->Collapsable());
    ClickHeader(*panel);
    EXPECT_FALSE(panel->Expand());
    EXPECT_EQ(panel->height(), TShrinkPanel::kHeaderHeight);
    // The header's background role is Button while folded and Midlight while open.
    EXPECT_EQ(panel->Header()->backgroundRole(), QPalette::Button);
    ClickHeader(*panel);
    EXPECT_TRUE(panel->Expand());
    // Expanding restores the 150-pixel height the panel had before it folded.
    EXPECT_EQ(panel->height(), 150);
    EXPECT_EQ(panel->Header()->backgroundRole(), QPalette::Midlight);
}

TEST(ShrinkPanel, NotCollapsableStillExpandsOnAClick)
{
    QWidget parent;
    TShrinkPanel *panel = PanelAt(&parent, QRect(0, 0, 200, 150));
    // With collapsing off, a click on a folded panel only expands it, and a second click leaves it
    // open.
    panel->SetExpand(false);
    panel->SetCollapsable(false);
    ClickHeader(*panel);
    EXPECT_TRUE(panel->Expand());
    ClickHeader(*panel);
    EXPECT_TRUE(panel->Expand());
    EXPECT_EQ(panel->height(), 150);
}

TEST(ShrinkPanel, PanelsBelowInTheSameColumnFollow)
{
    QWidget parent;
    parent.resize(600, 600);
    // Only panels below with the same x and width follow, touching or not: both move up by 100 -
    // 24 = 76 (100 to 24, 190 to 114). otherColumn (x 300) and otherWidth (width 150) keep their
    // places.
    TShrinkPanel *top = PanelAt(&parent, QRect(10, 0, 200, 100));
    TShrinkPanel *touching = PanelAt(&parent, QRect(10, 100, 200, 80));
    TShrinkPanel *apart = PanelAt(&parent, QRect(10, 190, 200, 50));
    TShrinkPanel *otherColumn = PanelAt(&parent, QRect(300, 150, 200, 50));
    TShrinkPanel *otherWidth = PanelAt(&parent, QRect(10, 300, 150, 50));

    top->SetExpand(false);
    EXPECT_EQ(touching->y(), 24);
    EXPECT_EQ(apart->y(), 114);
    EXPECT_EQ(otherColumn->y(), 150);
    EXPECT_EQ(otherWidth->y(), 300);

    // Folding touching (80 high, now at y 24) moves apart up a further 80 - 24 = 56, from 114 to
    // 58; top, above it, stays where it is.
    touching->SetExpand(false);
    EXPECT_EQ(top->y(), 0);
    EXPECT_EQ(apart->y(), 58);

    // Unfolding both returns every panel to its original geometry.
    top->SetExpand(true);
    touching->SetExpand(true);
    EXPECT_EQ(top->geometry(), QRect(10, 0, 200, 100));
    EXPECT_EQ(touching->geometry(), QRect(10, 100, 200, 80));
    EXPECT_EQ(apart->y(), 190);
}

TEST(ShrinkPanel, CollapsesInsideALayout)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *panel = new TShrinkPanel(&window);
    layout->addWidget(panel);
    window.resize(300, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    panel->SetExpand(false);
    // activate() applies the layout at once, so the height seen is the one the layout gives after
    // SetExpand.
    layout->activate();
    EXPECT_EQ(panel->height(), TShrinkPanel::kHeaderHeight);
    panel->SetExpand(true);
    layout->activate();
    EXPECT_GT(panel->height(), TShrinkPanel::kHeaderHeight);
}

TEST(ShrinkPanel, HeaderShowsGradientImageAndCornerDots)
{
    TShrinkPanel panel;
    panel.resize(300, 200);
    // With no pictures set, the header gradient has an exact color at its left edge and runs to
    // near white on the right.
    QImage header = HeaderPicture(panel);
    ASSERT_EQ(header.size(), QSize(300, TShrinkPanel::kHeaderHeight));
    EXPECT_EQ(header.pixel(0, 12), qRgb(0xA6, 0xCA, 0xF0));
    EXPECT_GE(qRed(header.pixel(299, 12)), 250);
    EXPECT_GE(qGreen(header.pixel(299, 12)), 250);
    EXPECT_EQ(qBlue(header.pixel(299, 12)), 255);

    panel.SetSmallImages({Filled(Qt::green), Filled(Qt::blue)});
    panel.SetDrawUpperCornerDots(true);
    panel.SetUpperCornerDotColor(Qt::red);
    header = HeaderPicture(panel);
    // Pictures are drawn 24 pixels from the right and 4 from the top: the second (blue) while
    // open, the first (green) when folded, each checked 2 pixels inside.
    EXPECT_EQ(header.pixel(300 - 24 + 2, 4 + 2), qRgb(0, 0, 255));
    // Each upper corner gets a three-pixel L of the dot color; (2,0) and (1,1) must stay clear.
    for (const QPoint &dot : {QPoint(0, 0), QPoint(0, 1), QPoint(1, 0), QPoint(299, 0), QPoint(299, 1), QPoint(298, 0)})
        EXPECT_EQ(header.pixel(dot), qRgb(255, 0, 0)) << dot.x() << "," << dot.y();
    EXPECT_NE(header.pixel(2, 0), qRgb(255, 0, 0));
    EXPECT_NE(header.pixel(1, 1), qRgb(255, 0, 0));

    panel.SetExpand(false);
    EXPECT_EQ(HeaderPicture(panel).pixel(300 - 24 + 2, 4 + 2), qRgb(0, 255, 0));
}

TEST(ShrinkPanel, CaptionStandsWhereItsAlignmentSays)
{
    const QString caption = QStringLiteral("Drives");
    struct Case {
        Qt::Alignment alignment;
        int left; // expected left of the text
    };
    TShrinkPanel panel;
    panel.resize(300, 200);
    // Expected left edges: 8 for left, the width minus 32 minus the text width for right, and
    // centered over the full 300 for center.
    const int textWidth = QFontMetrics(panel.font()).horizontalAdvance(caption);
    const QImage plain = HeaderPicture(panel);
    for (const Case &c : {Case{Qt::AlignLeft, 8}, Case{Qt::AlignRight, 300 - 32 - textWidth},
                          Case{Qt::AlignHCenter, (300 - textWidth) / 2}}) {
        panel.SetAlignment(c.alignment);
        panel.SetButtonCaption(caption);
        const QImage shown = HeaderPicture(panel);
        // The caption's extent is the span of columns that differ from the captionless image; the
        // one-pixel slack on each side allows for antialiasing.
        int first = -1, last = -1;
        for (int x = 0; x < shown.width(); ++x)
            for (int y = 0; y < shown.height(); ++y)
                if (shown.pixel(x, y) != plain.pixel(x, y)) {
                    if (first < 0)
                        first = x;
                    last = x;
                }
        ASSERT_GE(first, 0) << "no caption drawn";
        EXPECT_GE(first, c.left - 1);
        EXPECT_LE(last, c.left + textWidth + 1);
        // Clearing the caption restores the captionless header before the next case.
        panel.SetButtonCaption(QString());
    }
}

// Without pictures the header shows a fold mark that turns: a triangle pointing down while
// open (its wide top row), right while folded (its tall left column).
TEST(ShrinkPanel, HeaderShowsAFoldMarkThatTurns)
{
    QWidget parent;
    TShrinkPanel *panel = PanelAt(&parent, QRect(0, 0, 200, 150));
    panel->SetButtonCaption(QStringLiteral("Filters"));
    // The mark's box starts 24 pixels from the right edge of the 200-wide panel and 4 from the
    // top.
    const int left = 200 - 24, top = 4;
    const auto inked = [](const QImage &image, int x, int y) { return qGray(image.pixel(x, y)) < 100; };
    const QImage open = HeaderPicture(*panel);
    // Open: row top+6 is dark at x+4 and at x+12, the wide top of a down-pointing triangle, while
    // (x+6, top+12) below it is light.
    EXPECT_TRUE(inked(open, left + 4, top + 6));
    EXPECT_TRUE(inked(open, left + 12, top + 6));
    EXPECT_FALSE(inked(open, left + 6, top + 12));
    EXPECT_FALSE(inked(open, left + 2, top + 8)); // clear of the caption and the mark
    ClickHeader(*panel);
    const QImage folded = HeaderPicture(*panel);
    // Folded: column x+6 is dark at top+4 and at top+12, the tall left side, and the earlier row
    // points are now light.
    EXPECT_TRUE(inked(folded, left + 6, top + 4));
    EXPECT_TRUE(inked(folded, left + 6, top + 12));
    EXPECT_FALSE(inked(folded, left + 4, top + 6));
    EXPECT_FALSE(inked(folded, left + 12, top + 6));
}
