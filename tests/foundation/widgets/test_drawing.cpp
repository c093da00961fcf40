/*
 * Checks the pixel drawing helpers: the colour chosen for a temperature against a threshold,
 * conversion between Qt colours and Windows RGB values, clamped channel steps, and vertical and
 * horizontal gradient fills. Each image is first filled with the marker colour kBlank, so any
 * pixel still equal to it was not painted.
 */
#include "foundation/widgets/drawing.h"

#include <gtest/gtest.h>

using namespace kvl;

namespace {

QImage Blank(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(1, 2, 3));
    return image;
}

const QColor kBlank(1, 2, 3);

} // namespace

// Zero or below gives white. From 1 upward the colour goes green to yellow, with red reaching 255
// before green starts to fall (35 against 36 of 50). Past the threshold (60 and 90 of 50) the
// colour stays at (255, 10, 0).
TEST(Drawing, TemperatureColor)
{
    struct Case { int temperature; int threshold; QColor expected; };
    const Case cases[] = {
        {0, 50, QColor(255, 255, 255)}, {-1, 50, QColor(255, 255, 255)}, {1, 50, QColor(0, 255, 0)},
        {10, 50, QColor(0, 255, 0)},    {35, 50, QColor(250, 255, 0)},   {36, 50, QColor(255, 250, 0)},
        {60, 50, QColor(255, 10, 0)},   {90, 50, QColor(255, 10, 0)},    {30, 40, QColor(255, 210, 0)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TemperatureColor(c.temperature, c.threshold), c.expected) << c.temperature << "/" << c.threshold;
}

TEST(Drawing, WindowsColoursAndSteps)
{
    // A Windows RGB value keeps red in the low byte, so 0xF0CAA6 is red A6, green CA and blue F0,
    // and converting back gives the same number.
    const QColor light = ColorFromWinRGB(0xF0CAA6);
    EXPECT_EQ(light, QColor(0xA6, 0xCA, 0xF0));
    EXPECT_EQ(WinRGBFromColor(light), 0xF0CAA6u);
    EXPECT_EQ(ColorFromWinRGB(0x800000), QColor(0, 0, 0x80)); // navy
    // Each channel is stepped and then clamped to 0..255: 200 + 100 = 300 becomes 255, and 10 - 20
    // = -10 becomes 0. In the second call 200 - 300 goes to 0 and 100 + 155 is exactly 255.
    EXPECT_EQ(AdjustColor(QColor(200, 10, 100), 100, -20, 0), QColor(255, 0, 100));
    EXPECT_EQ(AdjustColor(QColor(200, 10, 100), -300, 5, 155), QColor(0, 15, 255));
}

TEST(Drawing, VerticalLinesLeftToRight)
{
    QImage image = Blank(12, 6);
    // Colour runs left to right. x = 5 is halfway to 10, so each end channel is halved: (250, 100,
    // 10) gives (125, 50, 5). Column 10 is still painted, but row 4 is not.
    GradientFillVertical(image, {0, 0, 10, 4}, QColor(0, 0, 0), QColor(250, 100, 10));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(5, 3), QColor(125, 50, 5));
    EXPECT_EQ(image.pixelColor(10, 0), QColor(250, 100, 10));
    EXPECT_EQ(image.pixelColor(10, 4), kBlank); // lines stop before their end point
    EXPECT_EQ(image.pixelColor(11, 0), kBlank);

    QImage untouched = Blank(4, 4);
    GradientFillVertical(untouched, {2, 0, 2, 4}, Qt::black, Qt::white);
    EXPECT_EQ(untouched, Blank(4, 4));
}

TEST(Drawing, HorizontalLinesTopToBottomWithRoundedEnds)
{
    QImage square = Blank(21, 11);
    // Here colour runs top to bottom, and the x end is left out. Row 5 of 10 gives half of (100,
    // 200, 250); column 19 is painted and column 20 is not.
    GradientFillHorizontal(square, {0, 0, 20, 10}, QColor(0, 0, 0), false, QColor(100, 200, 250));
    EXPECT_EQ(square.pixelColor(0, 0), QColor(0, 0, 0));
    EXPECT_EQ(square.pixelColor(19, 10), QColor(100, 200, 250));
    EXPECT_EQ(square.pixelColor(20, 5), kBlank);
    EXPECT_EQ(square.pixelColor(0, 5), QColor(50, 100, 125));

    QImage rounded = Blank(21, 11);
    GradientFillHorizontal(rounded, {0, 0, 20, 10}, Qt::white, true, Qt::white);
    struct Row { int y; int indent; };
    // A row's indent is how many pixels the rounded ends leave out on each side, and the pixel
    // just outside stays kBlank. Rows narrow symmetrically, from 0 near the middle to 4 at the top
    // and bottom.
    for (const Row &r : {Row{0, 4}, Row{1, 2}, Row{2, 1}, Row{3, 1}, Row{4, 0}, Row{6, 0}, Row{7, 1}, Row{8, 1}, Row{9, 2}, Row{10, 4}}) {
        EXPECT_EQ(rounded.pixelColor(r.indent, r.y), QColor(Qt::white)) << r.y;
        EXPECT_EQ(rounded.pixelColor(19 - r.indent, r.y), QColor(Qt::white)) << r.y;
        if (r.indent > 0) {
            EXPECT_EQ(rounded.pixelColor(r.indent - 1, r.y), kBlank) << r.y;
            EXPECT_EQ(rounded.pixelColor(20 - r.indent, r.y), kBlank) << r.y;
        }
    }
}
