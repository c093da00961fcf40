#include "hostconfig/tray_icon_drawing.h"

#include "foundation/widgets/drawing.h"
#include "hostconfig/model/alert_rules.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace kvl {

namespace {

constexpr QRgb kLit = 0xFF00FF00;
constexpr QRgb kDark = 0xFF000000;

struct TSegmentRect {
    int X, Y, W, H;  // at 96 pixels per inch
};

// Segments a (top), b (upper right), c (lower right), d (bottom), e (lower left),
// f (upper left), g (middle) of the two digit sets.
constexpr TSegmentRect kWideSegments[7] = {{1, 1, 6, 2}, {5, 1, 2, 7}, {5, 6, 2, 7}, {1, 11, 6, 2},
                                           {1, 6, 2, 7}, {1, 1, 2, 7}, {1, 6, 6, 2}};
constexpr TSegmentRect kNarrowSegments[7] = {{0, 1, 5, 2}, {4, 1, 1, 7}, {4, 6, 1, 7}, {0, 11, 5, 2},
                                             {0, 6, 1, 7}, {0, 1, 1, 7}, {0, 6, 5, 2}};
constexpr TSegmentRect kHundredMark = {0, 1, 1, 12};
// Bit n lights segment n (a = bit 0).
constexpr int kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

int Scaled(int x, int ppi)
{
    return int(std::nearbyint(double(x) * ppi / 96.0));
}

int IconSize(int ppi)
{
    return 16 * ppi / 96;
}

QRgb BandColour(qint64 winRgb)
{
    return ColorFromWinRGB(quint32(winRgb)).rgb();
}

void ClearBottomRow(QImage &image)
{
    const int y = image.height() - 1;
    for (int x = 0; x < image.width(); ++x)
        image.setPixel(x, y, qRgba(0, 0, 0, 0));
}

// A square icon picture; a null one when it cannot be had.
QImage IconImage(int ppi, QRgb fill)
{
    const int size = IconSize(ppi);
    QImage image(size, size, QImage::Format_ARGB32);
    if (!image.isNull())
        image.fill(fill);
    return image;
}

QImage ClassicIcon(int t, QRgb back, QRgb front, int ppi)
{
    // The picture starts black: the edges left free beside the narrow digits take the
    // background, as the black lines there are meant to.
    QImage image = IconImage(ppi, kDark);
    if (image.isNull())
        return image;
    const int size = image.width();
    {
        QPainter painter(&image);
        if (t < 100) {
            painter.drawImage(0, 0, ClassicDigitImage(TDigitSet::Wide, t / 10, ppi));
            painter.drawImage(8 * ppi / 96, 0, ClassicDigitImage(TDigitSet::Wide, t % 10, ppi));
        } else {
            const int rest = t - 100;
            painter.drawImage(ppi / 96, 0, ClassicDigitImage(TDigitSet::HundredMark, 0, ppi));
            painter.drawImage(3 * ppi / 96, 0, ClassicDigitImage(TDigitSet::Narrow, rest / 10, ppi));
            painter.drawImage(9 * ppi / 96, 0, ClassicDigitImage(TDigitSet::Narrow, rest % 10, ppi));
        }
    }
    for (int y = 0; y < size - 1; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixel(x, y, RecolourClassicPixel(image.pixel(x, y), back, front));
    ClearBottomRow(image);
    return image;
}

// Digits of 3 by 5 cells, a row of three bits each from the top, the high bit left.
constexpr int kSmallDigitRows[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Three digits in the width of the icon: no face on this system is narrow enough for them
// at the icon's font size, so they are drawn from cells of one by two pixels (at 96
// pixels per inch), one cell apart, centred.
void DrawSmallDigits(QImage &image, const QString &digits, QRgb front)
{
    const int size = image.width();
    const int unit = std::max(1, size / 16);
    const int width = int(digits.size()) * 4 * unit - unit;
    const int left = (size - width) / 2;
    const int top = (size - 1 - 10 * unit) / 2;
    QPainter painter(&image);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const int digit = std::clamp(digits.at(i).digitValue(), 0, 9);
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 3; ++column)
                if (kSmallDigitRows[digit][row] & (4 >> column))
                    painter.fillRect(left + (int(i) * 4 + column) * unit, top + row * 2 * unit, unit, 2 * unit,
                                     QColor::fromRgb(front));
    }
}

QImage ModernIcon(int t, QRgb back, QRgb front, int ppi)
{
    QImage image = IconImage(ppi, back);
    if (image.isNull())
        return image;
    if (t >= 100) {
        DrawSmallDigits(image, QString::number(t), front);
        ClearBottomRow(image);
        return image;
    }
    const int size = image.width();
    const QString text = QString::number(t);
    const QFont font = TemperatureIconFont(t, ppi);
    const QFontMetrics metrics(font);
    const int x = int(std::nearbyint((size - metrics.horizontalAdvance(text)) / 2.0));
    const int y = (size - 1 - metrics.height()) / 2;
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(QColor::fromRgb(front));
        painter.drawText(x, y + metrics.ascent(), text);
    }
    ClearBottomRow(image);
    return image;
}

} // namespace

bool TTrayIconStyle::operator==(const TTrayIconStyle &other) const
{
    if (Classic != other.Classic || BelowTemp != other.BelowTemp || RedThreshold != other.RedThreshold
        || PixelsPerInch != other.PixelsPerInch)
        return false;
    for (size_t i = 0; i < Bands.size(); ++i)
        if (Bands[i].Back != other.Bands[i].Back || Bands[i].Front != other.Bands[i].Front)
            return false;
    return true;
}

TTrayIconStyle TrayIconStyleOf(const TAgentConfig &config, int pixelsPerInch)
{
    TTrayIconStyle style;
    style.Classic = config.Flag(QStringLiteral("TrayIcon"), QStringLiteral("UseClassic"));
    style.BelowTemp = config.BelowTemp;
    style.RedThreshold = config.RedThreshold;
    for (const TTrayBand band : {TTrayBand::Below, TTrayBand::Between, TTrayBand::Above})
        style.Bands[size_t(band)] = config.TrayBandColours(band);
    style.PixelsPerInch = pixelsPerInch;
    return style;
}

QImage ClassicDigitImage(TDigitSet set, int digit, int pixelsPerInch)
{
    const int width = set == TDigitSet::Wide ? 8 : set == TDigitSet::Narrow ? 6 : 2;
    QImage image(Scaled(width, pixelsPerInch), IconSize(pixelsPerInch), QImage::Format_ARGB32);
    image.fill(kDark);
    QPainter painter(&image);
    const auto light = [&](const TSegmentRect &r) {
        painter.fillRect(Scaled(r.X, pixelsPerInch), Scaled(r.Y, pixelsPerInch), Scaled(r.W, pixelsPerInch),
                         Scaled(r.H, pixelsPerInch), QColor::fromRgb(kLit));
    };
    if (set == TDigitSet::HundredMark) {
        light(kHundredMark);
        return image;
    }
    const TSegmentRect *segments = set == TDigitSet::Wide ? kWideSegments : kNarrowSegments;
    const int lit = kDigitSegments[std::clamp(digit, 0, 9)];
    for (int s = 0; s < 7; ++s)
        if (lit & (1 << s))
            light(segments[s]);
    return image;
}

QRgb RecolourClassicPixel(QRgb pixel, QRgb background, QRgb foreground)
{
    const int green = qGreen(pixel);
    if (green == 0)
        return background | 0xFF000000;
    const int g = std::min(green + 80, 255);
    const auto part = [g](int c) { return int(std::nearbyint(c * g / 255.0)); };
    return qRgb(part(qRed(foreground)), part(qGreen(foreground)), part(qBlue(foreground)));
}

QFont TemperatureIconFont(int temperature, int pixelsPerInch)
{
    // The editor runs on a system that counts as a modern Windows: its dialog font.
    QFont font(QStringLiteral("Segoe UI"));
    if (temperature >= 100) {
        // Linux seldom has the narrow face: a condensed one stands in, so three digits fit.
        font.setFamilies({QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow"),
                          QStringLiteral("DejaVu Sans Condensed")});
        font.setStretch(QFont::Condensed);
    }
    // Points on a picture: its pixels are the screen's.
    font.setPixelSize(int(std::nearbyint(10.0 * pixelsPerInch / 72.0)));
    font.setBold(true);
    return font;
}

QImage DrawTemperatureIcon(int temperature, const TTrayIconStyle &style)
{
    if (temperature < 0 || temperature >= TrayIconTemperatures)
        return {};
    const TTrayBand band = TrayBandOf(temperature, style.BelowTemp, style.RedThreshold);
    const TAgentConfig::TBandColours &colours = style.Bands[size_t(band)];
    const QRgb back = BandColour(colours.Back), front = BandColour(colours.Front);
    return style.Classic ? ClassicIcon(temperature, back, front, style.PixelsPerInch)
                         : ModernIcon(temperature, back, front, style.PixelsPerInch);
}

TTemperatureIconCache::TTemperatureIconCache()
{
    m_index.fill(-1);
}

void TTemperatureIconCache::SetStyle(const TTrayIconStyle &style)
{
    if (style == m_style)
        return;
    m_style = style;
    Clear();
}

void TTemperatureIconCache::Clear()
{
    m_index.fill(-1);
    m_images.clear();
}

bool TTemperatureIconCache::ModifyTemperatureIcon(int temperature)
{
    m_lastError.clear();
    // The table has one entry per temperature an icon can show, and no more.
    if (temperature < 0 || temperature >= TrayIconTemperatures)
        return false;
    int &index = m_index[size_t(temperature)];
    if (index >= 0)
        return true;
    QImage image = DrawTemperatureIcon(temperature, m_style);
    if (image.isNull()) {
        m_lastError = QStringLiteral("Error creating icon surface:\n") + QStringLiteral("out of memory");
        return false;
    }
    index = int(m_images.size());
    m_images.push_back(std::move(image));
    return true;
}

QImage TTemperatureIconCache::Icon(int temperature)
{
    if (!ModifyTemperatureIcon(temperature))
        return {};
    return m_images[size_t(m_index[size_t(temperature)])];
}

void DrawBandSample(QImage &image, QRgb background, QRgb foreground, const QString &text, const QFont &font,
                    QPoint textAt)
{
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.setBrush(QColor::fromRgb(background));
    painter.drawRect(0, 0, image.width() - 1, image.height() - 1);
    painter.setFont(font);
    painter.setPen(QColor::fromRgb(foreground));
    painter.drawText(textAt.x(), textAt.y() + QFontMetrics(font).ascent(), text);
}

QPoint BandSampleTextOrigin(QSize size, const QString &text, const QFont &font)
{
    const QFontMetrics metrics(font);
    return {(size.width() - metrics.horizontalAdvance(text)) / 2, (size.height() - metrics.height()) / 2};
}

} // namespace kvl
