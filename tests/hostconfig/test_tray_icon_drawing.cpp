// The tray-icon samples, pixel by pixel where the pictures are ours: the classic digits
// are seven-segment pictures, segments a (top), b, c (right, upper and lower), d (bottom),
// e, f (left, lower and upper) and g (middle). At 96 pixels per inch a wide digit lights
// a: x 1-6 y 1-2, b: x 5-6 y 1-7, c: x 5-6 y 6-12, d: x 1-6 y 11-12, e: x 1-2 y 6-12,
// f: x 1-2 y 1-7, g: x 1-6 y 6-7 of its 8-pixel cell; a narrow digit the same in a
// 6-pixel cell with one-pixel sides (x 0-4); the hundred mark is the line x 0, y 1-12 of
// its cell. Below 100 the cells are at x 0 and 8; from 100 the mark is at x 1 and the
// narrow cells at x 3 and 9.
#include "hostconfig/tray_icon_drawing.h"

#include <gtest/gtest.h>

using namespace kvl;

namespace {

constexpr QRgb Transparent = 0;

// Below 40: orange on blue digits; between: light yellow and black; from 50: red and white.
TTrayIconStyle Style(bool classic)
{
    TTrayIconStyle style;
    style.Classic = classic;
    style.BelowTemp = 40;
    style.RedThreshold = 50;
    style.Bands = {TAgentConfig::TBandColours{0x0080FF, 0xFF0000}, TAgentConfig::TBandColours{0x80FFFF, 0x000000},
                   TAgentConfig::TBandColours{0x0000FF, 0xFFFFFF}};
    style.PixelsPerInch = 96;
    return style;
}

struct TPixel {
    int X, Y;
    QRgb Expected;
    const char *Why;
};

void ExpectPixels(const QImage &image, const std::vector<TPixel> &pixels)
{
    ASSERT_EQ(image.size(), QSize(16, 16));
    for (const TPixel &p : pixels)
        EXPECT_EQ(image.pixel(p.X, p.Y), p.Expected) << p.X << "," << p.Y << ": " << p.Why;
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(qAlpha(image.pixel(x, 15)), 0) << "bottom row " << x;
}

TEST(ClassicTrayIcon, SevenShowsALeadingZero)
{
    const QRgb back = qRgb(255, 128, 0), digit = qRgb(0, 0, 255);
    ExpectPixels(DrawTemperatureIcon(7, Style(true)),
                 {{0, 5, back, "left margin of the tens"},
                  {3, 1, digit, "0: a"},
                  {1, 9, digit, "0: e"},
                  {6, 4, digit, "0: b"},
                  {3, 6, back, "0 has no g"},
                  {3, 9, back, "inside the 0"},
                  {7, 5, back, "right margin of the tens"},
                  {11, 1, digit, "7: a"},
                  {13, 9, digit, "7: c"},
                  {9, 4, back, "7 has no f"},
                  {11, 11, back, "7 has no d"},
                  {11, 6, back, "7 has no g"},
                  {12, 14, back, "row under the digits"},
                  {15, 15, Transparent, "bottom row"}});
}

TEST(ClassicTrayIcon, HundredFiftyShowsTheMarkAndNarrowDigits)
{
    const QRgb back = qRgb(255, 0, 0), digit = qRgb(255, 255, 255);
    ExpectPixels(DrawTemperatureIcon(150, Style(true)),
                 {{0, 5, back, "left edge line"},
                  {15, 5, back, "right edge line"},
                  {1, 1, digit, "hundred mark, top"},
                  {1, 12, digit, "hundred mark, bottom"},
                  {1, 13, back, "under the hundred mark"},
                  {2, 5, back, "beside the hundred mark"},
                  {5, 1, digit, "5: a"},
                  {3, 4, digit, "5: f"},
                  {7, 4, back, "5 has no b"},
                  {7, 9, digit, "5: c"},
                  {3, 9, back, "5 has no e"},
                  {5, 12, digit, "5: d"},
                  {8, 5, back, "gap after the 5"},
                  {9, 9, digit, "0: e"},
                  {13, 4, digit, "0: b"},
                  {11, 12, digit, "0: d"},
                  {11, 6, back, "0 has no g"},
                  {14, 5, back, "gap after the 0"}});
}

TEST(ClassicTrayIcon, RecolouringKeepsTheShadingOfDigitEdges)
{
    const QRgb back = qRgb(1, 2, 3), front = qRgb(255, 128, 0);
    EXPECT_EQ(RecolourClassicPixel(qRgb(0, 0, 0), back, front), back);
    EXPECT_EQ(RecolourClassicPixel(qRgb(200, 0, 200), back, front), back);  // only green counts
    EXPECT_EQ(RecolourClassicPixel(qRgb(0, 255, 0), back, front), front);
    EXPECT_EQ(RecolourClassicPixel(qRgb(0, 175, 0), back, front), front);  // 175 + 80 is full
    // Green 100 gives (100 + 80) / 255 of the foreground.
    EXPECT_EQ(RecolourClassicPixel(qRgb(0, 100, 0), back, front), qRgb(180, 90, 0));
}

TEST(ModernTrayIcon, BandBackgroundAndTransparentBottomRow)
{
    const QImage icon = DrawTemperatureIcon(45, Style(false));
    ASSERT_EQ(icon.size(), QSize(16, 16));
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(icon.pixel(x, 0), qRgb(255, 255, 128)) << x;
        EXPECT_EQ(qAlpha(icon.pixel(x, 15)), 0) << x;
    }
    EXPECT_EQ(TemperatureIconFont(150, 96).family(), QStringLiteral("Arial Narrow"));
    EXPECT_EQ(TemperatureIconFont(99, 96).family(), QStringLiteral("Segoe UI"));
    EXPECT_TRUE(TemperatureIconFont(150, 96).bold());
}

// Three digits on the modern icon fit inside it: small digits of 3 by 5 cells, each cell
// one pixel wide and two high, the digits at x 2, 6 and 10 and from y 2 to 11.
TEST(ModernTrayIcon, ThreeDigitsFitInsideTheIcon)
{
    const QRgb back = qRgb(255, 0, 0), digit = qRgb(255, 255, 255);
    const QImage icon = DrawTemperatureIcon(108, Style(false));
    ExpectPixels(icon, {{3, 2, digit, "1: top of the stem"},
                        {2, 4, digit, "1: its flag"},
                        {2, 2, back, "1: beside the stem"},
                        {4, 11, digit, "1: foot"},
                        {6, 2, digit, "0: top left"},
                        {8, 10, digit, "0: bottom right"},
                        {7, 6, back, "inside the 0"},
                        {11, 6, digit, "8: middle bar"},
                        {11, 4, back, "8: upper hole"},
                        {12, 11, digit, "8: bottom right"}});
    for (int y = 0; y < 15; ++y)
        for (const int x : {0, 1, 5, 9, 13, 14, 15})
            EXPECT_EQ(icon.pixel(x, y), back) << x << "," << y << ": margins and gaps stay clear";
    for (int x = 0; x < 16; ++x)
        for (const int y : {0, 1, 12, 13, 14})
            EXPECT_EQ(icon.pixel(x, y), back) << x << "," << y << ": rows above and below stay clear";
}

TEST(TrayIcon, SizeFollowsTheScreen)
{
    TTrayIconStyle style = Style(true);
    style.PixelsPerInch = 120;
    EXPECT_EQ(DrawTemperatureIcon(7, style).size(), QSize(20, 20));
    style.Classic = false;
    EXPECT_EQ(DrawTemperatureIcon(7, style).size(), QSize(20, 20));
}

TEST(TemperatureIconCache, DrawsOnceAndNeverPastItsEnd)
{
    TTemperatureIconCache cache;
    cache.SetStyle(Style(false));
    // No temperature, and temperatures an icon cannot show, are drawn as unknown: nothing.
    for (const int t : {-1, 200, 250, 100000}) {
        EXPECT_TRUE(cache.Icon(t).isNull()) << t;
        EXPECT_TRUE(DrawTemperatureIcon(t, Style(true)).isNull()) << t;
    }
    EXPECT_EQ(cache.DrawnCount(), 0);
    EXPECT_FALSE(cache.Icon(199).isNull());
    EXPECT_FALSE(cache.Icon(45).isNull());
    EXPECT_FALSE(cache.Icon(45).isNull());
    EXPECT_EQ(cache.DrawnCount(), 2);
    cache.SetStyle(Style(false));
    EXPECT_EQ(cache.DrawnCount(), 2);
    // Another colour: every icon is drawn again.
    TTrayIconStyle other = Style(false);
    other.Bands[1].Back = 0x00FF00;
    cache.SetStyle(other);
    EXPECT_EQ(cache.DrawnCount(), 0);
    EXPECT_EQ(cache.Icon(45).pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_TRUE(cache.LastError().isEmpty());
}

TEST(BandSample, FrameBackgroundAndText)
{
    QImage image(65, 21, QImage::Format_RGB32);
    QFont font;
    font.setBold(true);
    const QString text = QStringLiteral("Example");
    const QPoint at = BandSampleTextOrigin(image.size(), text, font);
    DrawBandSample(image, qRgb(128, 255, 128), qRgb(0, 0, 255), text, font, at);
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(64, 20), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(1, 1), qRgb(128, 255, 128));
    bool textDrawn = false;
    for (int y = 1; y < 20; ++y)
        for (int x = 1; x < 64; ++x)
            textDrawn = textDrawn || (qBlue(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 100);
    EXPECT_TRUE(textDrawn);
}

} // namespace
