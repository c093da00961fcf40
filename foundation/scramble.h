#pragma once
// Reversible scrambling of stored passwords (settings file, agent configuration files).
// Form: four upper-case hexadecimal digits of the 16-bit byte sum of the plain text, then
// two upper-case hexadecimal digits per plain character. The scheme takes no key: it only
// keeps passwords from being read at a glance, it does not protect them.
//
// Texts are scrambled as bytes of the agent code page (Windows-1252 unless the caller
// names another one), so that agents read what the server writes; a character the code
// page lacks cannot be stored and becomes the code page's substitute.
#include "foundation/result.h"

#include <QByteArray>
#include <QLatin1String>
#include <QString>

namespace kvl {

inline constexpr char DefaultScrambleCodePage[] = "windows-1252";
// What UnscrambleText gives for a text whose check sum fails.
inline constexpr QLatin1String ScrambleErrorText("< ERROR >");

QString ScrambleBytes(const QByteArray &plain);
// The plain bytes; an error when the text is not in the scrambled form or its check sum
// fails. The empty text is the empty password.
Result<QByteArray> UnscrambleBytes(const QString &scrambled);

QString ScrambleText(const QString &plain, const QByteArray &codePage = DefaultScrambleCodePage);
// The plain text, or ScrambleErrorText when the check sum fails. For display only: a
// caller that uses or stores the password takes UnscrambleTextChecked and treats a
// failure as no password.
QString UnscrambleText(const QString &scrambled, const QByteArray &codePage = DefaultScrambleCodePage);
Result<QString> UnscrambleTextChecked(const QString &scrambled, const QByteArray &codePage = DefaultScrambleCodePage);

} // namespace kvl
