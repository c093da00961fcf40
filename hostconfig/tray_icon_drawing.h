#pragma once
// The agent's tray icon as the editor previews it: a temperature drawn in the colours of
// its band, either as classic digital numbers or as text, on a square of 16 pixels at 96
// pixels per inch. The classic digits are seven-segment pictures drawn here in green on
// black and recoloured to the band, so no picture file is needed. Also the three band
// samples of the tray page.
#include "hostconfig/model/agent_config.h"

#include <QFont>
#include <QImage>
#include <QString>
#include <array>
#include <vector>

namespace kvl {

// The largest temperature an icon shows; anything above is drawn as an unknown one.
inline constexpr int TrayIconTemperatures = 200;

struct TTrayIconStyle {
    bool Classic = false;
    int BelowTemp = 40;
    int RedThreshold = 50;
    std::array<TAgentConfig::TBandColours, 3> Bands{};  // below, between, above (0x00BBGGRR)
    int PixelsPerInch = 96;
    bool operator==(const TTrayIconStyle &other) const;
};

// The style of a configuration's current values.
TTrayIconStyle TrayIconStyleOf(const TAgentConfig &config, int pixelsPerInch);

// The classic digit pictures: a two-digit set (8 pixels wide at 96 pixels per inch), a
// narrow set for the numbers past 100 (6 wide) and the hundred mark (2 wide), each 16
// high, lit segments in pure green on black.
enum class TDigitSet { Wide, Narrow, HundredMark };
QImage ClassicDigitImage(TDigitSet set, int digit, int pixelsPerInch);

// A classic-icon pixel in the band's colours: black (no green) becomes the background;
// any other pixel the foreground scaled by (green + 80) / 255, at most 1, so that shaded
// digit edges keep their shading.
QRgb RecolourClassicPixel(QRgb pixel, QRgb background, QRgb foreground);

// The font of a modern icon: bold, 10 points; the narrow face for three digits.
QFont TemperatureIconFont(int temperature, int pixelsPerInch);

// The sample icon of a temperature in degrees of the selected unit; its bottom row is
// transparent. Three digits on a modern icon are small digit pictures of our own, since
// the narrow face is seldom there and no other fits them in the icon. A null image for a temperature below 0 or of 200 and more (unknown).
QImage DrawTemperatureIcon(int temperature, const TTrayIconStyle &style);

// Draws each temperature once and keeps it while the style stays the same; a new style
// (threshold, colour, classic option, screen) empties the cache.
class TTemperatureIconCache {
public:
    TTemperatureIconCache();
    void SetStyle(const TTrayIconStyle &style);
    void Clear();
    // Draws the icon of a temperature unless it is drawn already; false for no temperature
    // and for an icon that could not be drawn, which leaves the error text for the
    // caller's box.
    bool ModifyTemperatureIcon(int temperature);
    // The icon after ModifyTemperatureIcon; a null image when there is none.
    QImage Icon(int temperature);
    int DrawnCount() const { return int(m_images.size()); }
    const QString &LastError() const { return m_lastError; }

private:
    TTrayIconStyle m_style;
    std::array<int, TrayIconTemperatures> m_index{};  // position in m_images, -1 not drawn
    std::vector<QImage> m_images;
    QString m_lastError;
};

// The band sample of the tray page: black frame, the band's background, "Example" in bold
// in its foreground at `textAt`.
void DrawBandSample(QImage &image, QRgb background, QRgb foreground, const QString &text, const QFont &font,
                    QPoint textAt);
// Where the sample text goes on an image of `size`: centred, each half rounded toward zero.
QPoint BandSampleTextOrigin(QSize size, const QString &text, const QFont &font);

} // namespace kvl
