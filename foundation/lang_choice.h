#pragma once
// Choosing the user-interface language: the language index of the settings, the rules
// that turn the user's locale into a language code, the "/LANG" switch, and the code
// page each language file is written in.
#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace kvl {

inline constexpr char kLangSwitch[] = "/LANG";
inline constexpr char kLanguageFileExtension[] = ".LNG";

// What the language rules read of a locale. LangId is a 16-bit language identifier in
// the Windows layout (primary language in the low 10 bits, sublanguage in the high 6),
// 0 when the locale has none the rules know.
struct TLocaleInfo {
    QString NativeName;   // the language's name in that language ("magyar")
    QString IdName;       // the identifier's language name ("Hungarian (Hungary)")
    quint16 LangId = 0;
};

TLocaleInfo LocaleInfoOf(const QLocale &locale);
TLocaleInfo SystemLocaleInfo();

// The language code the locale asks for; "EN" when no rule applies.
QString ChooseLanguageFromLocale(const TLocaleInfo &info);

// Applies "/LANG<code>" or "/LANG=<code>" switches: the last two characters of such an
// argument become the code when "<code>.LNG" exists in `folder`; a later switch wins.
// Returns `code` when no switch applies. The arguments exclude the program path.
QString LangSwitchCode(const QStringList &arguments, const QString &folder, const QString &code);

// The code of a language index of the settings (0 to 27); any other index gives "EN".
QString LanguageCode(int index);

// The code page a language's files are written in, as a name QStringDecoder knows.
QByteArray LanguageCodePage(const QString &code);

} // namespace kvl
