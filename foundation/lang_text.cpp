/*
 * Loads the numbered user-interface texts into one set of lists held behind a mutex-guarded shared
 * pointer, and answers every lookup from a snapshot of that pointer. InitLanguage picks the
 * language code and writes the built-in English file when it is missing. It then reads English and
 * the chosen language, splits each at its "DMA" line into numbered texts and pairs, completes the
 * language from English and English from the built-in resources, and only then swaps the new lists
 * in. LangText, TranslateText and the English accessors copy the pointer under the lock and read
 * without it, so a reload never changes lists a reader already holds. Until the first InitLanguage
 * the lists come from the built-in English resources alone.
 */
#include "foundation/lang_text.h"

#include "foundation/data_folder.h"
#include "foundation/save_file.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QStringDecoder>
#include <memory>
#include <mutex>

// Qt resources of a static library register only when something refers to them.
static void InitLanguageResources()
{
    // call_once makes Q_INIT_RESOURCE run a single time even when several threads load resources
    // at once.
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(lang); });
}

namespace kvl {

namespace {

// Language files are a few hundred kilobytes; anything far larger is not one.
constexpr qint64 kMaxLanguageFileBytes = 16 * 1024 * 1024;
// Below this many pairs the numbered texts are searched by name as well.
constexpr int kMinTranslationPairs = 6;

// Range bounds used by LangText: ids from 100000 to 199999 read the project edition list and ids
// from 200000 to 299999 the server list. Every other id, negatives included, reads the main list.
constexpr int kFirst100000 = 100000;
constexpr int kFirstShifted100000 = 100500;
constexpr int kFirst200000 = 200000;
constexpr int kFirstBeyond = 300000;

// Each current list has an English counterpart named Default. The main lists end just before the
// "DMA" line, and the pair lists start with that line. Once published through a const pointer, a
// set is never changed.
struct TLanguageLists {
    QStringList MainTexts;
    QStringList DefaultMainTexts;
    QStringList TranslationPairs;
    QStringList DefaultTranslationPairs;
    QStringList Texts100000;
    QStringList DefaultTexts100000;
    QStringList Texts200000;
    QStringList DefaultTexts200000;
};

// Lock guards all three fields. Code is upper case when it is set through SetUILanguageCode, and
// an empty Folder stands for the data folder.
struct TLanguageState {
    QMutex Lock;
    std::shared_ptr<const TLanguageLists> Lists;
    QString Code;
    QString Folder;
};

// A function-local static, so it is built on first use, and that first construction is
// thread-safe.
TLanguageState &State()
{
    static TLanguageState state;
    return state;
}

// Drops one empty element left by a final newline and strips a trailing CR from each line.
// "a\r\nb\r\n" gives ["a","b"], "a\n\n" gives ["a",""], and an empty text gives an empty list.
QStringList SplitLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

QStringList DecodeLines(const QByteArray &data, const QString &code)
{
    // The code page is looked up by language code; when the decoder does not know that name,
    // windows-1252 is used instead.
    QStringDecoder decoder(LanguageCodePage(code).constData());
    if (!decoder.isValid())
        decoder = QStringDecoder("windows-1252");
    return SplitLines(decoder.decode(data));
}

// Fails with the open error, or with "file too large" above 16 MiB. Otherwise it decodes the whole
// file in the language's code page.
Result<QStringList> ReadLanguageFile(const QString &path, const QString &code)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QStringList>::Fail(file.errorString());
    if (file.size() > kMaxLanguageFileBytes)
        return Result<QStringList>::Fail(QStringLiteral("file too large"));
    return Result<QStringList>::Ok(DecodeLines(file.readAll(), code));
}

// For example, code "HU" with tag "ACT" gives "HUACT" followed by the language file extension.
QString EditionFileName(const QString &code, const char *tag)
{
    return code + QLatin1String(tag) + QLatin1String(kLanguageFileExtension);
}

// An empty list when the resource cannot be loaded. Built-in files are always decoded with the
// English code page.
QStringList BuiltInLines(const QString &fileName)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    if (!LoadResourceToStream(fileName, buffer))
        return {};
    return DecodeLines(buffer.data(), QString::fromLatin1(kDefaultLanguageCode));
}

// The text before the first "="; a line without "=" has an empty name.
QString NameOf(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.left(eq);
}

// A case-insensitive match on the text before the first "=". It returns the first matching line,
// and lines without "=" never match.
int IndexOfName(const QStringList &lines, const QString &name)
{
    for (int i = 0; i < lines.size(); ++i) {
        const qsizetype eq = lines.at(i).indexOf(QLatin1Char('='));
        if (eq >= 0 && QStringView(lines.at(i)).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Moves the line named "DMA" and every line after it from `lines` into `pairs`.
void SplitTranslationPairs(QStringList &lines, QStringList &pairs)
{
    // Without a "DMA" line nothing moves: `pairs` is left as it was, and `lines` keeps every line.
    // `pairs` is replaced, not appended to.
    const int start = IndexOfName(lines, QString::fromLatin1(kTranslationPairsStart));
    if (start < 0)
        return;
    pairs = lines.mid(start);
    lines.erase(lines.begin() + start, lines.end());
}

// Existing pairs keep their order. Default pairs whose name is absent (compared
// case-insensitively) are appended in the defaults' order.
void AddMissingPairs(QStringList &pairs, const QStringList &defaults)
{
    for (const QString &pair : defaults)
        if (IndexOfName(pairs, NameOf(pair)) < 0)
            pairs.append(pair);
}

// Takes the default's lines beyond the end of `lines`, and with fillEmpty its lines for
// the empty ones too.
void CompleteLines(QStringList &lines, const QStringList &defaults, bool fillEmpty)
{
    // With lines ["a","","c"] and defaults ["A","B","C","D"], fillEmpty gives ["a","B","c","D"].
    // Without fillEmpty it gives ["a","","c","D"].
    if (fillEmpty)
        for (int i = 0; i < lines.size() && i < defaults.size(); ++i)
            if (lines.at(i).isEmpty())
                lines[i] = defaults.at(i);
    for (int i = lines.size(); i < defaults.size(); ++i)
        lines.append(defaults.at(i));
}

// An edition list: the language's file when present, completed by the English one.
// English comes from the file beside the others when present, else from the built-in
// copy, and is itself completed by the built-in copy.
void LoadEdition(const QString &folder, const QString &code, const char *tag, QStringList &texts,
                 QStringList &defaults)
{
    const QString english = QString::fromLatin1(kDefaultLanguageCode);
    const QStringList builtIn = BuiltInLines(EditionFileName(english, tag));
    const QString englishPath = FindFileNoCase(folder, EditionFileName(english, tag));
    // An English file that exists but cannot be read is treated like a missing one and leaves only
    // the built-in lines.
    defaults = englishPath.isEmpty() ? QStringList() : ReadLanguageFile(englishPath, english).ValueOr({});
    CompleteLines(defaults, builtIn, true);
    const QString path = FindFileNoCase(folder, EditionFileName(code, tag));
    texts = path.isEmpty() ? QStringList() : ReadLanguageFile(path, code).ValueOr({});
    // fillEmpty is false here, so an empty line in the language's edition file stays empty instead
    // of falling back to English.
    CompleteLines(texts, defaults, false);
}

// The English texts as built in, for use before any language file was read.
std::shared_ptr<const TLanguageLists> BuiltInEnglishLists()
{
    // The main English file is split at its "DMA" line just as a loaded file is, so the numbering
    // of the main texts stops before the pairs.
    auto lists = std::make_shared<TLanguageLists>();
    lists->DefaultMainTexts = BuiltInLines(QStringLiteral("en.lng"));
    SplitTranslationPairs(lists->DefaultMainTexts, lists->DefaultTranslationPairs);
    lists->MainTexts = lists->DefaultMainTexts;
    lists->TranslationPairs = lists->DefaultTranslationPairs;
    lists->DefaultTexts100000 = lists->Texts100000 = BuiltInLines(EditionFileName(QStringLiteral("EN"), kProjectEditionTag));
    lists->DefaultTexts200000 = lists->Texts200000 = BuiltInLines(EditionFileName(QStringLiteral("EN"), kServerEditionTag));
    return lists;
}

// Builds the built-in lists lazily under the lock. It returns a copy of the shared pointer, so
// callers read the lists after the lock is released.
std::shared_ptr<const TLanguageLists> CurrentLists()
{
    TLanguageState &state = State();
    QMutexLocker locker(&state.Lock);
    if (!state.Lists)
        state.Lists = BuiltInEnglishLists();
    return state.Lists;
}

// The two characters backslash and "n" become CR LF; "A\nB" written that way comes back as "A", CR
// LF, "B".
QString ExpandLineBreaks(QString text)
{
    return text.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
}

// Any index outside the list, negative ones included, yields an empty string rather than an error.
QString LineOf(const QStringList &lines, qint64 index)
{
    return index >= 0 && index < lines.size() ? lines.at(index) : QString();
}

// The value of the pair named `text`; the numbered texts are searched by name too while
// there are too few pairs to be a real pair list (a file without a "DMA" line).
bool FindTranslation(const QStringList &pairs, const QStringList &numbered, const QString &text, QString &value)
{
    const QStringList *lines = &pairs;
    int index = IndexOfName(pairs, text);
    // A language file without a "DMA" line has zero pairs, so a numbered line such as
    // "Save=Speichern" can still answer.
    if (index < 0 && pairs.size() < kMinTranslationPairs) {
        lines = &numbered;
        index = IndexOfName(numbered, text);
    }
    if (index < 0)
        return false;
    const QString &line = lines->at(index);
    // The value is everything after the first "=": "a=b=c" gives "b=c".
    value = line.mid(line.indexOf(QLatin1Char('=')) + 1);
    return true;
}

TLanguageInitResult Fatal(int exitCode, const QString &message)
{
    return TLanguageInitResult{exitCode, message};
}

} // namespace

QString LangText(int id)
{
    const std::shared_ptr<const TLanguageLists> lists = CurrentLists();
    QString text;
    if (id < kFirst100000 || id >= kFirstBeyond)
        text = LineOf(lists->MainTexts, id);
    else if (id >= kFirstShifted100000 && id < kFirst200000)
        text = LineOf(lists->Texts100000, id - kFirstShifted100000);
    else if (id < kFirstShifted100000)
        text = LineOf(lists->Texts100000, id - kFirst100000);
    else
        text = LineOf(lists->Texts200000, id - kFirst200000);
    return ExpandLineBreaks(text);
}

// "Size %:" becomes "Size". "&Open" becomes "Open". When no ":" or "%" is cut, the untrimmed text
// is returned with only the "&" removed, so "  &File " becomes "  File ".
QString LangTextPlain(int id)
{
    const QString text = LangText(id);
    QString plain = text.trimmed();
    bool cut = false;
    if (plain.endsWith(QLatin1Char(':'))) {
        plain = plain.chopped(1).trimmed();
        cut = true;
    }
    if (plain.endsWith(QLatin1Char('%'))) {
        plain = plain.chopped(1).trimmed();
        cut = true;
    }
    QString result = cut ? plain : text;
    return result.remove(QLatin1Char('&'));
}

// Searches the language's pairs first, then the English pairs (each falling back to its numbered
// texts when it has fewer than six pairs). When both searches miss, the text itself is returned.
QString TranslateText(const QString &text)
{
    const std::shared_ptr<const TLanguageLists> lists = CurrentLists();
    QString value;
    if (!FindTranslation(lists->TranslationPairs, lists->MainTexts, text, value)
        && !FindTranslation(lists->DefaultTranslationPairs, lists->DefaultMainTexts, text, value))
        value = text;
    return ExpandLineBreaks(value);
}

// The "DMA" line sits at the boundary between the numbered texts and the pairs, so the pairs begin
// at the index equal to the main list's length.
QStringList EnglishMainTexts()
{
    const std::shared_ptr<const TLanguageLists> lists = CurrentLists();
    return lists->DefaultMainTexts + lists->DefaultTranslationPairs;
}

QStringList EnglishProjectEditionTexts()
{
    return CurrentLists()->DefaultTexts100000;
}

QString UILanguageCode()
{
    TLanguageState &state = State();
    QMutexLocker locker(&state.Lock);
    return state.Code;
}

// Stored upper case, so "hu" is stored as "HU".
void SetUILanguageCode(const QString &code)
{
    TLanguageState &state = State();
    QMutexLocker locker(&state.Lock);
    state.Code = code.toUpper();
}

bool IsJapaneseUI()
{
    return UILanguageCode() == QLatin1String("JP");
}

void SetLanguageFolder(const QString &folder)
{
    TLanguageState &state = State();
    QMutexLocker locker(&state.Lock);
    state.Folder = folder;
}

// Adds a trailing "/" to a set folder. The data folder is returned as GetDataFolder gives it.
QString LanguageFolder()
{
    TLanguageState &state = State();
    QMutexLocker locker(&state.Lock);
    if (state.Folder.isEmpty())
        return GetDataFolder();
    return state.Folder.endsWith(QLatin1Char('/')) ? state.Folder : state.Folder + QLatin1Char('/');
}

TLanguageInitResult InitLanguage(const QStringList &arguments, const TLocaleInfo &locale)
{
    const QString folder = LanguageFolder();
    const QString english = QString::fromLatin1(kDefaultLanguageCode);
    const QString englishName = english + QLatin1String(kLanguageFileExtension);

    // A code set earlier through SetUILanguageCode is kept; only an empty one is chosen again from
    // the arguments and the locale.
    QString code = UILanguageCode();
    if (code.isEmpty())
        code = LangSwitchCode(arguments, folder, ChooseLanguageFromLocale(locale));

    // English is built in, so a missing English file is written out whatever the language.
    if (FindFileNoCase(folder, englishName).isEmpty())
        WriteBuiltInEnglishFile(folder + englishName);
    // Searched again after the write, so a failed write shows up as a missing file and the
    // start-up error.
    const QString englishPath = FindFileNoCase(folder, englishName);
    if (englishPath.isEmpty())
        return Fatal(kExitNoDefaultLanguage, QStringLiteral("Cannot save default language file: EN.LNG"));
    // A language without its own file falls back to English. The code also becomes English, so the
    // English edition files are the ones loaded.
    QString path = FindFileNoCase(folder, code + QLatin1String(kLanguageFileExtension));
    if (path.isEmpty()) {
        code = english;
        path = englishPath;
    }
    SetUILanguageCode(code);

    auto lists = std::make_shared<TLanguageLists>();
    Result<QStringList> defaults = ReadLanguageFile(englishPath, english);
    if (!defaults)
        return Fatal(kExitNoDefaultLanguage, QStringLiteral("Cannot load default language file (EN.LNG)"));
    lists->DefaultMainTexts = defaults.Value();
    Result<QStringList> main = ReadLanguageFile(path, code);
    if (!main)
        return Fatal(kExitNoLanguageFile, QStringLiteral("Cannot load language file: \n") + path);
    lists->MainTexts = main.Value();

    // Both main files are split before any completion, so numbered lines are completed only from
    // numbered lines and pairs only from pairs.
    SplitTranslationPairs(lists->MainTexts, lists->TranslationPairs);
    SplitTranslationPairs(lists->DefaultMainTexts, lists->DefaultTranslationPairs);
    // An English file written by an older build lacks the texts added since.
    QStringList builtIn = BuiltInLines(QStringLiteral("en.lng"));
    QStringList builtInPairs;
    SplitTranslationPairs(builtIn, builtInPairs);
    // Fills empty and missing numbered English texts from the built-in copy, then adds built-in
    // pairs the English file lacks.
    CompleteLines(lists->DefaultMainTexts, builtIn, true);
    AddMissingPairs(lists->DefaultTranslationPairs, builtInPairs);
    // Runs after English is completed, so the language's pairs also gain the built-in pairs absent
    // from every file.
    AddMissingPairs(lists->TranslationPairs, lists->DefaultTranslationPairs);
    CompleteLines(lists->MainTexts, lists->DefaultMainTexts, true);

    LoadEdition(folder, code, kProjectEditionTag, lists->Texts100000, lists->DefaultTexts100000);
    LoadEdition(folder, code, kServerEditionTag, lists->Texts200000, lists->DefaultTexts200000);

    // Readers holding the previous pointer keep using the previous lists until they finish.
    TLanguageState &state = State();
    QMutexLocker locker(&state.Lock);
    state.Lists = std::move(lists);
    return {};
}

TLanguageInitResult InitLanguage()
{
    // mid(1) drops the program path, as the two-argument overload expects.
    return InitLanguage(QCoreApplication::arguments().mid(1), SystemLocaleInfo());
}

Status LoadResourceToStream(const QString &fileName, QIODevice &stream)
{
    InitLanguageResources();
    const QFileInfo info(fileName);
    QString type = info.suffix().toUpper();
    if (type == QLatin1String("HTM"))
        type = QStringLiteral("HTML");
    // "en.lng" opens ":/LNG/EN", "ENACT.LNG" opens ":/LNG/ENACT", and "help.htm" opens
    // ":/HTML/HELP".
    QFile resource(QStringLiteral(":/%1/%2").arg(type, info.completeBaseName().toUpper()));
    if (!resource.open(QIODevice::ReadOnly))
        return Status::Fail(QStringLiteral("Can't load resource: ") + fileName);
    const QByteArray data = resource.readAll();
    // A short write counts as failure. On success the stream is rewound so the caller reads the
    // data from the start.
    if (stream.write(data) != data.size())
        return Status::Fail(QStringLiteral("Can't load resource: ") + fileName);
    stream.seek(0);
    return Status::Ok();
}

bool WriteBuiltInEnglishFile(const QString &fileName)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    if (!LoadResourceToStream(QStringLiteral("en.lng"), buffer))
        return false;
    // Written through QSaveFile, so the target changes only if the whole content is committed. It
    // returns false when the resource, the open or the commit fails.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(buffer.data());
    return CommitWhole(file).IsOk();
}

} // namespace kvl
