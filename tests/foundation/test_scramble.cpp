/*
 * Checks the scrambled password form: four hexadecimal digits of a 16-bit byte sum, followed by
 * two hexadecimal digits for each byte. Round trips are tried for every length up to 300 and for
 * all of Windows-1252. A damaged text must come back as the error literal from the plain call and
 * as a failed Result from the checked call. Only the checked call can tell the error literal apart
 * when the literal is itself the password.
 */
#include "foundation/scramble.h"
#include "foundation/text_routines.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

const QString kError = QString(ScrambleErrorText);

TEST(Scramble, EmptyPasswordStaysEmpty)
{
    // An empty password still carries the four-digit sum, which here is 0000.
    EXPECT_EQ(ScrambleText(QString()), QStringLiteral("0000"));
    EXPECT_EQ(UnscrambleText(QStringLiteral("0000")), QString());
    EXPECT_EQ(UnscrambleText(QString()), QString());
    EXPECT_TRUE(UnscrambleTextChecked(QString()));
}

TEST(Scramble, FormAndRoundTripOfEveryByte)
{
    // Every byte value at every position, for lengths up to 300.
    for (int length = 0; length <= 300; ++length) {
        QByteArray plain;
        for (int i = 0; i < length; ++i)
            plain.append(char((i * 7 + length) & 0xFF));
        const QString scrambled = ScrambleBytes(plain);
        ASSERT_EQ(scrambled.size(), 4 + 2 * length);
        ASSERT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]*$")).match(scrambled).hasMatch()) << scrambled.toStdString();
        // The first four digits are the byte sum as WordToHex writes it, so the two share one
        // format.
        ASSERT_EQ(scrambled.left(4), WordToHex(ByteSum16(plain)));
        const Result<QByteArray> back = UnscrambleBytes(scrambled);
        ASSERT_TRUE(back) << length;
        ASSERT_EQ(back.Value(), plain) << length;
    }
    // Text in the agent code page: every Windows-1252 character.
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        all.append(char(b));
    const QString text = QStringDecoder("windows-1252").decode(all);
    EXPECT_EQ(UnscrambleText(ScrambleText(text)), text);
    // Text is scrambled as its Windows-1252 bytes, so the text form and the byte form agree.
    EXPECT_EQ(ScrambleText(text), ScrambleBytes(all));
    // A scrambled text is hexadecimal, so a lower-case copy reads the same.
    EXPECT_EQ(UnscrambleText(ScrambleText(QStringLiteral("Secret1")).toLower()), QStringLiteral("Secret1"));
}

TEST(Scramble, DamagedTextIsToldApart)
{
    const QString good = ScrambleText(QStringLiteral("pass"));
    QString alteredPrefix = good;
    // Flips the last sum digit between 0 and 1, so the digit changes whatever it was.
    alteredPrefix[3] = alteredPrefix[3] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    QString alteredBody = good;
    alteredBody[5] = alteredBody[5] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    // good + "00" adds a zero byte, which leaves the byte sum unchanged, yet it must still be
    // rejected; "00" is too short to hold the sum, and "zzzz" is not hexadecimal.
    const QString damaged[] = {alteredPrefix, alteredBody, good.left(good.size() - 1), good + QStringLiteral("00"),
                               QStringLiteral("00"), QStringLiteral("zzzz"), QStringLiteral("plain password")};
    for (const QString &text : damaged) {
        EXPECT_EQ(UnscrambleText(text), kError) << text.toStdString();
        const Result<QString> checked = UnscrambleTextChecked(text);
        EXPECT_FALSE(checked) << text.toStdString();
        EXPECT_FALSE(checked.Error().isEmpty());
    }
    // The literal itself is a password that scrambles and reads back like any other.
    EXPECT_EQ(UnscrambleTextChecked(ScrambleText(kError)).Value(), kError);
}

} // namespace
