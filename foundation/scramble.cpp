/*
 * Turns bytes into the scrambled text form and back. Each byte at index i is XORed with kMask[i %
 * 16], then kStep * (i + 1) is added modulo 256, and the result is written as two hex digits after
 * four hex digits of the byte sum. Unscrambling reads the sum, undoes each byte in reverse order
 * (subtract, then XOR) and compares the sum of the result. The text functions convert through a
 * named code page and fall back to Latin-1 when the name is unknown; the decoder is kept per
 * thread.
 */
#include "foundation/scramble.h"

#include "foundation/text_routines.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace kvl {

namespace {

// Fixed for every reader and writer: changing it makes every stored password unreadable.
constexpr quint8 kMask[16] = {0x5B, 0xC3, 0x1E, 0x97, 0x6A, 0xF0, 0x2D, 0x84,
                              0xB9, 0x47, 0xE2, 0x0C, 0x73, 0xD8, 0x35, 0xAE};
constexpr quint8 kStep = 0x1D;

// The added amount grows with the position, so equal plain bytes give different output bytes; the
// outer cast wraps the sum into 0..255. For example, index 2 adds 3 * 0x1D = 0x57.
quint8 ScrambleByte(quint8 plain, qsizetype index)
{
    return quint8((plain ^ kMask[index % 16]) + kStep * (index + 1));
}

// Inverse of ScrambleByte, with its steps taken in reverse order. The inner cast brings the
// difference back into 0..255 before the XOR.
quint8 UnscrambleByte(quint8 scrambled, qsizetype index)
{
    return quint8(quint8(scrambled - kStep * (index + 1)) ^ kMask[index % 16]);
}

// Both cases are accepted; any other character gives -1.
int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// The value of `digits` hexadecimal digits at `at`, or -1.
int ReadHex(const QString &text, qsizetype at, int digits)
{
    // The caller keeps at + digits within the text; UnscrambleBytes ensures this with its length
    // checks.
    int value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = HexValue(text.at(at + i));
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

QString ScrambleBytes(const QByteArray &plain)
{
    // The sum of the plain bytes comes first, so the text is 4 + 2n characters long; no bytes
    // gives "0000".
    QString result = WordToHex(ByteSum16(plain));
    result.reserve(4 + 2 * plain.size());
    for (qsizetype i = 0; i < plain.size(); ++i)
        result.append(ByteToHex(ScrambleByte(quint8(plain.at(i)), i)));
    return result;
}

Result<QByteArray> UnscrambleBytes(const QString &scrambled)
{
    // Both the empty text and "0000" decode to no bytes; only "0000" passes through the sum check.
    if (scrambled.isEmpty())
        return Result<QByteArray>::Ok(QByteArray());
    // An odd length, or a text too short for the sum, cannot hold whole byte pairs.
    if (scrambled.size() < 4 || scrambled.size() % 2 != 0)
        return Result<QByteArray>::Fail(QStringLiteral("not a scrambled text"));
    // A bad digit in the sum is not rejected here. Its -1 is reported below as a check sum
    // mismatch, once the bytes have decoded.
    const int sum = ReadHex(scrambled, 0, 4);
    QByteArray plain;
    plain.reserve((scrambled.size() - 4) / 2);
    for (qsizetype at = 4; at < scrambled.size(); at += 2) {
        const int value = ReadHex(scrambled, at, 2);
        if (value < 0)
            return Result<QByteArray>::Fail(QStringLiteral("not a scrambled text"));
        // plain.size() is the index of the byte being read, that is (at - 4) / 2.
        plain.append(char(UnscrambleByte(quint8(value), plain.size())));
    }
    // The sum is taken modulo 65536, as ScrambleBytes took it.
    if (sum < 0 || ByteSum16(plain) != sum)
        return Result<QByteArray>::Fail(QStringLiteral("check sum mismatch"));
    return Result<QByteArray>::Ok(plain);
}

QString ScrambleText(const QString &plain, const QByteArray &codePage)
{
    // An unknown code page name falls back to Latin-1, so scrambling always produces a text.
    QStringEncoder encoder(codePage.constData());
    if (!encoder.isValid())
        encoder = QStringEncoder(QStringEncoder::Latin1);
    return ScrambleBytes(encoder.encode(plain));
}

QString UnscrambleText(const QString &scrambled, const QByteArray &codePage)
{
    // Every failure gives ScrambleErrorText, a malformed text as well as a sum mismatch.
    return UnscrambleTextChecked(scrambled, codePage).ValueOr(QString(ScrambleErrorText));
}

Result<QString> UnscrambleTextChecked(const QString &scrambled, const QByteArray &codePage)
{
    const Result<QByteArray> bytes = UnscrambleBytes(scrambled);
    if (!bytes)
        return Result<QString>::Fail(bytes.Error());
    // Opening a converter costs more than the text: each thread keeps the last one.
    thread_local QByteArray decoderPage;
    // Each thread has its own decoder, so no lock is needed. The decoder is opened on first use,
    // because a default-constructed one is invalid, and again whenever the code page changes.
    thread_local QStringDecoder decoder;
    if (!decoder.isValid() || decoderPage != codePage) {
        decoder = QStringDecoder(codePage.constData());
        if (!decoder.isValid())
            decoder = QStringDecoder(QStringDecoder::Latin1);
        // The requested name is remembered even when Latin-1 was used instead, so an unknown name
        // does not reopen a converter on every call.
        decoderPage = codePage;
    }
    // Clears any partial multibyte state left by the previous text.
    decoder.resetState();
    return Result<QString>::Ok(decoder.decode(bytes.Value()));
}

} // namespace kvl
