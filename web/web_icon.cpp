/*
 * Draws a 32 x 32 icon pixel by pixel and packs it as an ICO file in memory. PixelAt picks each
 * pixel from a stack of shape tests. MakeIco writes the directory, a 40-byte bitmap header, the
 * pixels bottom row first, and a 1-bit mask. WebFaviconIco builds the bytes once and returns the
 * same array on every call.
 */
#include "web/web_icon.h"

#include <QtEndian>

namespace kvl {

namespace {

constexpr int kSize = 32;

struct TPixel {
    quint8 Blue = 0, Green = 0, Red = 0, Alpha = 0;
};

bool InCircle(int x, int y, double cx, double cy, double radius)
{
    // Tests the pixel's centre, not its corner: pixel (24, 25) has centre (24.5, 25.5), and 0.5² +
    // 0.5² = 0.5 ≤ 2.2² = 4.84, so it is in.
    const double dx = x + 0.5 - cx;
    const double dy = y + 0.5 - cy;
    return dx * dx + dy * dy <= radius * radius;
}

bool InRoundedSquare(int x, int y, int from, int to, int radius)
{
    if (x < from || x > to || y < from || y > to)
        return false;
    // The point is clamped into the square shrunk by radius, and the clamp moves it only in a
    // corner. With from 2, to 29 and radius 5, pixel (2, 2) is measured from (7, 7), giving 50 >
    // 25, so it is cut off.
    const int cx = x < from + radius ? from + radius : (x > to - radius ? to - radius : x);
    const int cy = y < from + radius ? from + radius : (y > to - radius ? to - radius : y);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// Row y from the top.
TPixel PixelAt(int x, int y)
{
    // The first shape hit wins, so the small circle at (16, 14) must be tested before the larger
    // one around it.
    const auto colour = [](quint8 red, quint8 green, quint8 blue) { return TPixel{blue, green, red, 0xFF}; };
    if (InCircle(x, y, 24, 25, 2.2))
        return colour(0x2E, 0xCC, 0x71);
    if (InCircle(x, y, 16, 14, 2.5))
        return colour(0x34, 0x49, 0x5E);
    if (InCircle(x, y, 16, 14, 9.5))
        return colour(0xD8, 0xDD, 0xE3);
    if (InRoundedSquare(x, y, 2, 29, 5))
        return colour(0x34, 0x49, 0x5E);
    return TPixel{};
}

void PutLE(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

QByteArray MakeIco()
{
    constexpr int kPixelBytes = kSize * kSize * 4;
    // Mask rows are padded to whole 32-bit words: (32 + 31) / 32 * 4 = 4 bytes a row.
    constexpr int kMaskRowBytes = ((kSize + 31) / 32) * 4;
    constexpr int kMaskBytes = kMaskRowBytes * kSize;
    constexpr int kImageBytes = 40 + kPixelBytes + kMaskBytes;
    QByteArray out;
    out.reserve(6 + 16 + kImageBytes);
    // The directory: one image.
    PutLE(out, 0, 2);
    PutLE(out, 1, 2);
    PutLE(out, 1, 2);
    out += char(kSize);
    out += char(kSize);
    out += char(0); // colours in a palette: none
    out += char(0);
    PutLE(out, 1, 2);  // planes
    PutLE(out, 32, 2); // bits per pixel
    PutLE(out, kImageBytes, 4);
    PutLE(out, 6 + 16, 4);
    // The image: a bitmap header whose height counts the colours and the mask.
    PutLE(out, 40, 4);
    PutLE(out, kSize, 4);
    PutLE(out, 2 * kSize, 4);
    PutLE(out, 1, 2);
    PutLE(out, 32, 2);
    PutLE(out, 0, 4);
    PutLE(out, kPixelBytes + kMaskBytes, 4);
    for (int i = 0; i < 4; ++i)
        PutLE(out, 0, 4);
    // Rows go from the bottom up.
    for (int y = kSize - 1; y >= 0; --y)
        for (int x = 0; x < kSize; ++x) {
            const TPixel p = PixelAt(x, y);
            out += char(p.Blue);
            out += char(p.Green);
            out += char(p.Red);
            out += char(p.Alpha);
        }
    for (int y = kSize - 1; y >= 0; --y) {
        quint32 bits = 0;
        for (int x = 0; x < kSize; ++x)
            if (PixelAt(x, y).Alpha == 0)
                bits |= 0x80000000u >> x;
        // Big-endian order puts pixel 0's bit, the top bit, into the row's first byte.
        const quint32 big = qToBigEndian(bits);
        out.append(reinterpret_cast<const char *>(&big), kMaskRowBytes);
    }
    return out;
}

} // namespace

const QByteArray &WebFaviconIco()
{
    static const QByteArray icon = MakeIco();
    return icon;
}

} // namespace kvl
