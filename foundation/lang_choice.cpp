/*
 * Turns a locale into a user-interface language code in two steps: LangIdOf maps the locale's
 * language and territory to a Windows-layout identifier, then ChooseLanguageFromLocale applies
 * name checks and per-language sublanguage limits to that identifier. LangSwitchCode lets
 * command-line switches override the result, but only for a language file that exists in the
 * folder. LanguageCode maps a settings index to a code, and LanguageCodePage maps a code to the
 * code page its files use.
 */
#include "foundation/lang_choice.h"

#include "foundation/data_folder.h"

#include <array>

namespace kvl {

namespace {

// The position in this array is the settings index; LanguageCode checks the index against the
// array size before reading.
constexpr std::array<const char *, 28> kLanguageCodes = {
    "EN", "HU", "FR", "RO", "RU", "DE", "CN", "TW", "IT", "SP", "PTBR", "CZ", "DU", "UK",
    "SW", "GR", "BG", "FI", "AR", "TR", "BE", "DA", "PL", "MK", "ID", "SK", "JP", "KO"};

// Primary language identifiers of the languages the rules decide on.
enum : quint16 {
    kLangChinese = 0x04, kLangCzech = 0x05, kLangDanish = 0x06, kLangGerman = 0x07,
    kLangGreek = 0x08, kLangEnglish = 0x09, kLangFinnish = 0x0B, kLangFrench = 0x0C,
    kLangHungarian = 0x0E, kLangItalian = 0x10, kLangJapanese = 0x11, kLangKorean = 0x12,
    kLangDutch = 0x13, kLangPolish = 0x15, kLangRomanian = 0x18, kLangSlovak = 0x1B,
    kLangSwedish = 0x1D, kLangIndonesian = 0x21,
};
constexpr quint16 kChinaId = 0x0804;
constexpr quint16 kTaiwanId = 0x0404;

// The sublanguage goes above the 10-bit primary; for example German (0x07) in Austria (3) gives 3
// << 10 | 0x07 = 0x0C07.
constexpr quint16 MakeLangId(quint16 primary, quint16 sub) { return quint16(sub << 10 | primary); }

struct TTerritorySub {
    QLocale::Territory Territory;
    quint16 Sub;
};

struct TLanguageId {
    QLocale::Language Language;
    quint16 Primary;
    // When no territory matches, LangIdOf uses this first entry's sublanguage.
    std::initializer_list<TTerritorySub> Subs; // first entry: the language's home
};

// Sublanguages as the identifiers number them; a territory not listed counts as home.
const TLanguageId kLanguageIds[] = {
    {QLocale::Chinese, kLangChinese, {{QLocale::China, 2}, {QLocale::Taiwan, 1}, {QLocale::HongKong, 3},
                                      {QLocale::Singapore, 4}, {QLocale::Macao, 5}}},
    {QLocale::Czech, kLangCzech, {{QLocale::Czechia, 1}}},
    {QLocale::Danish, kLangDanish, {{QLocale::Denmark, 1}}},
    {QLocale::German, kLangGerman, {{QLocale::Germany, 1}, {QLocale::Switzerland, 2}, {QLocale::Austria, 3},
                                    {QLocale::Luxembourg, 4}, {QLocale::Liechtenstein, 5}}},
    {QLocale::Greek, kLangGreek, {{QLocale::Greece, 1}}},
    {QLocale::English, kLangEnglish, {{QLocale::UnitedStates, 1}, {QLocale::UnitedKingdom, 2},
                                      {QLocale::Australia, 3}, {QLocale::Canada, 4}}},
    {QLocale::Finnish, kLangFinnish, {{QLocale::Finland, 1}}},
    {QLocale::French, kLangFrench, {{QLocale::France, 1}, {QLocale::Belgium, 2}, {QLocale::Canada, 3},
                                    {QLocale::Switzerland, 4}, {QLocale::Luxembourg, 5}, {QLocale::Monaco, 6}}},
    {QLocale::Hungarian, kLangHungarian, {{QLocale::Hungary, 1}}},
    {QLocale::Italian, kLangItalian, {{QLocale::Italy, 1}, {QLocale::Switzerland, 2}}},
    {QLocale::Japanese, kLangJapanese, {{QLocale::Japan, 1}}},
    {QLocale::Korean, kLangKorean, {{QLocale::SouthKorea, 1}}},
    {QLocale::Dutch, kLangDutch, {{QLocale::Netherlands, 1}, {QLocale::Belgium, 2}}},
    {QLocale::Polish, kLangPolish, {{QLocale::Poland, 1}}},
    {QLocale::Romanian, kLangRomanian, {{QLocale::Romania, 1}, {QLocale::Moldova, 2}}},
    {QLocale::Slovak, kLangSlovak, {{QLocale::Slovakia, 1}}},
    {QLocale::Swedish, kLangSwedish, {{QLocale::Sweden, 1}, {QLocale::Finland, 2}}},
    {QLocale::Indonesian, kLangIndonesian, {{QLocale::Indonesia, 1}}},
};

// The first entry for the locale's language decides. A language missing from kLanguageIds gives 0,
// which ChooseLanguageFromLocale reads as sublanguage 0. Chinese in China gives MakeLangId(0x04,
// 2) = 0x0804, which equals kChinaId.
quint16 LangIdOf(const QLocale &locale)
{
    for (const TLanguageId &entry : kLanguageIds) {
        if (entry.Language != locale.language())
            continue;
        // Traditional script outside Hong Kong and Macao counts as Taiwan whatever the territory,
        // so Traditional Chinese in Singapore also gives kTaiwanId.
        if (entry.Language == QLocale::Chinese && locale.script() == QLocale::TraditionalChineseScript
            && locale.territory() != QLocale::HongKong && locale.territory() != QLocale::Macao)
            return kTaiwanId;
        for (const TTerritorySub &sub : entry.Subs)
            if (sub.Territory == locale.territory())
                return MakeLangId(entry.Primary, sub.Sub);
        return MakeLangId(entry.Primary, entry.Subs.begin()->Sub);
    }
    return 0;
}

// Language rule: the code for a primary language when the sublanguage is within its limit.
struct TLocaleRule {
    quint16 Primary;
    quint16 MaxSub;
    const char *Code;
};

// A sublanguage above MaxSub matches no rule and keeps "EN". For example, Swedish in Finland (sub
// 2) and Romanian in Moldova (sub 2) get "EN", while Italian in Switzerland (sub 2) gets "IT".
const TLocaleRule kLocaleRules[] = {
    {kLangCzech, 5, "CZ"},     {kLangDanish, 5, "DA"},   {kLangGerman, 5, "DE"},
    {kLangGreek, 5, "GR"},     {kLangFinnish, 5, "FI"},  {kLangFrench, 6, "FR"},
    {kLangHungarian, 1, "HU"}, {kLangItalian, 2, "IT"},  {kLangJapanese, 5, "JP"},
    {kLangKorean, 5, "KO"},    {kLangDutch, 2, "DU"},    {kLangPolish, 2, "PL"},
    {kLangRomanian, 1, "RO"},  {kLangSlovak, 1, "SK"},   {kLangSwedish, 1, "SW"},
    {kLangIndonesian, 1, "ID"},
};

// Both names are upper-cased before the search, so `word` must be given in upper case; it is
// matched anywhere inside a name.
bool EitherNameContains(const TLocaleInfo &info, const char *word)
{
    const QLatin1String w(word);
    return info.NativeName.toUpper().contains(w) || info.IdName.toUpper().contains(w);
}

} // namespace

TLocaleInfo LocaleInfoOf(const QLocale &locale)
{
    TLocaleInfo info;
    info.NativeName = locale.nativeLanguageName();
    // Built from Qt's English names of the language and territory, e.g. "Hungarian (Hungary)".
    info.IdName = QLocale::languageToString(locale.language()) + QStringLiteral(" (")
                  + QLocale::territoryToString(locale.territory()) + QLatin1Char(')');
    info.LangId = LangIdOf(locale);
    return info;
}

TLocaleInfo SystemLocaleInfo()
{
    return LocaleInfoOf(QLocale::system());
}

QString ChooseLanguageFromLocale(const TLocaleInfo &info)
{
    QString code = QStringLiteral("EN");
    // Checked before the identifier, so a locale whose name mentions MAGYAR gets "HU" even when
    // its LangId is 0.
    if (EitherNameContains(info, "MAGYAR"))
        code = QStringLiteral("HU");
    // 0x0C07 splits into primary 0x07 and sub 3.
    const quint16 primary = info.LangId & 0x3FF;
    const quint16 sub = info.LangId >> 10;
    if (sub == 0)
        return code;
    // Only the exact China and Taiwan identifiers give CN or TW. Hong Kong (0x0C04) keeps the code
    // set so far, and a name mentioning ENGLISH turns any Chinese locale to "EN".
    if (primary == kLangChinese) {
        if (info.LangId == kChinaId)
            code = QStringLiteral("CN");
        else if (info.LangId == kTaiwanId)
            code = QStringLiteral("TW");
        if (EitherNameContains(info, "ENGLISH"))
            code = QStringLiteral("EN");
        return code;
    }
    // The loop does not stop at a match; each primary appears in only one rule, so at most one
    // rule sets the code.
    for (const TLocaleRule &rule : kLocaleRules) {
        if (rule.Primary != primary || sub > rule.MaxSub)
            continue;
        code = QString::fromLatin1(rule.Code);
        // A French-speaking locale whose names mention German (Swiss German users) gets German.
        if (primary == kLangFrench && EitherNameContains(info, "DEUTSC"))
            code = QStringLiteral("DE");
    }
    return code;
}

QString LangSwitchCode(const QStringList &arguments, const QString &folder, const QString &code)
{
    QString result = code;
    for (const QString &argument : arguments) {
        const QString upper = argument.toUpper();
        // Only a leading switch counts: on this system "/lang" can also be part of a path.
        if (!upper.startsWith(QLatin1String(kLangSwitch)))
            continue;
        // The code is the last two characters of the upper-cased argument; "/lang=de" gives "DE".
        const QString candidate = upper.right(2);
        // A switch takes effect only when FindFileNoCase returns a non-empty result for
        // "<code>.LNG" in `folder`; otherwise the earlier result stands.
        if (!FindFileNoCase(folder, candidate + QLatin1String(kLanguageFileExtension)).isEmpty())
            result = candidate;
    }
    return result;
}

QString LanguageCode(int index)
{
    if (index < 0 || index >= int(kLanguageCodes.size()))
        return QStringLiteral("EN");
    return QString::fromLatin1(kLanguageCodes[size_t(index)]);
}

QByteArray LanguageCodePage(const QString &code)
{
    // Codes in each entry are separated by single blanks and are compared as whole tokens after
    // upper-casing, so "R" matches nothing. Codes not listed here, such as "EN" or "DE", fall
    // through to windows-1252.
    static const struct {
        const char *Codes;
        const char *CodePage;
    } kCodePages[] = {
        {"HU RO CZ PL SK", "windows-1250"},
        {"RU BG MK UK BE", "windows-1251"},
        {"GR", "windows-1253"},
        {"TR", "windows-1254"},
        {"AR", "windows-1256"},
        {"CN", "GBK"},
        {"TW", "Big5"},
        {"JP", "Shift_JIS"},
        {"KO", "windows-949"},
    };
    const QString upper = code.toUpper();
    for (const auto &entry : kCodePages)
        if (QString::fromLatin1(entry.Codes).split(QLatin1Char(' ')).contains(upper))
            return entry.CodePage;
    return "windows-1252";
}

} // namespace kvl
