#pragma once
// Numbered user-interface texts from the language files.
//
// Every text the system shows is fetched by number. A language file "<code>.LNG" in the
// language folder (the data folder unless set otherwise) is 8-bit text in the language's
// code page: line N is the text of number N, an empty line falls back to English, and
// from the first line named "DMA" on the lines are pairs "English=translation" for
// TranslateText. Numbers from 100000 and from 200000 come from two edition files per
// language, "<code>ACT.LNG" and "<code>SRV.LNG". The English texts of all three are built
// in (resources/lang/); "EN.LNG" is written out when missing.
//
// Which number holds which English text: resources/lang/EN.LNG (line N = number N),
// resources/lang/ENACT.LNG (line N = number 100500 + N) and resources/lang/ENSRV.LNG
// (line N = number 200000 + N).
#include "foundation/lang_choice.h"
#include "foundation/result.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

namespace kvl {

inline constexpr char kDefaultLanguageCode[] = "EN";
inline constexpr char kProjectEditionTag[] = "ACT";  // numbers 100000 to 199999
inline constexpr char kServerEditionTag[] = "SRV";   // numbers 200000 to 299999
inline constexpr char kTranslationPairsStart[] = "DMA";
inline constexpr char kFatalErrorTitle[] = "Fatal Error";
inline constexpr int kExitNoDefaultLanguage = 198;
inline constexpr int kExitNoLanguageFile = 197;

// The text of a number; empty when the number lies beyond its list. "\n" in a text
// comes back as CR LF. Before the first InitLanguage the built-in English texts answer.
QString LangText(int id);
// LangText made fit for a label (trimmed, one trailing ":" and "%" removed, "&" removed).
QString LangTextPlain(int id);
// The current language's translation of an English text; the text itself when there is none.
QString TranslateText(const QString &text);

// The English lists behind the current language, as LangText falls back to them: the
// numbered main texts (line N = number N) followed by the "English=translation" pairs
// from the "DMA" line on, and the project edition texts (line N = number 100500 + N).
QStringList EnglishMainTexts();
QStringList EnglishProjectEditionTexts();

// The current language code ("EN", "HU", "PTBR", ...); empty before the first choice.
// Emptying it makes the next InitLanguage choose again from the locale and "/LANG".
QString UILanguageCode();
void SetUILanguageCode(const QString &code);
bool IsJapaneseUI();

// The folder of the language files; an empty folder (the default) means the data folder.
void SetLanguageFolder(const QString &folder);
QString LanguageFolder();

// Outcome of InitLanguage. A failure is fatal for the program: start-up shows Message in
// a box titled kFatalErrorTitle and ends with ExitCode.
struct TLanguageInitResult {
    int ExitCode = 0;
    QString Message;
    bool IsOk() const { return ExitCode == 0; }
};

// Chooses the language when UILanguageCode is empty (the locale's rules, then "/LANG"),
// then (re)loads every list from the language folder. `arguments` exclude the program path.
TLanguageInitResult InitLanguage(const QStringList &arguments, const TLocaleInfo &locale);
// The same with the process's arguments and the system's locale.
TLanguageInitResult InitLanguage();

// Copies the built-in resource named like the file ("en.lng": type LNG, name EN; "HTM"
// reads as "HTML") into the stream and rewinds it.
Status LoadResourceToStream(const QString &fileName, QIODevice &stream);
// Writes the built-in English language file to the given file.
bool WriteBuiltInEnglishFile(const QString &fileName);

} // namespace kvl
