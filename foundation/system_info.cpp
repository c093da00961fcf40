/*
 * Answers system questions on a non-Windows host. Windows-only queries give fixed answers: version
 * "10.0", no registry values, no mail accounts. User and computer names come from the system, with
 * environment variables as fallbacks, and locale texts come from the system QLocale. Version texts
 * are compared numerically part by part, and OSVersionFromName maps the OS names of watched hosts
 * to version numbers through an ordered list of patterns.
 */
#include "foundation/system_info.h"

#include "foundation/paths.h"
#include "foundation/text_routines.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>

#include <pwd.h>
#include <time.h>
#include <unistd.h>

namespace kvl {

namespace {

const QString kOwnWindowsVersion = QStringLiteral("10.0");
const QString kVistaVersion = QStringLiteral("6.0");
const QString kFallbackOSVersion = QStringLiteral("5.1");

// Reads digits only from the start of the part: "10a" gives 10, "x1" gives 0. The cap at 2^40
// keeps n * 10 far below the qint64 limit.
qint64 LeadingNumber(const QString &part)
{
    qint64 n = 0;
    for (QChar c : part) {
        if (!c.isDigit())
            break;
        if (n > (qint64(1) << 40)) // absurdly long digit runs stop growing instead of overflowing
            break;
        n = n * 10 + c.digitValue();
    }
    return n;
}

// The first variable that is set and not empty wins; an empty value counts as unset.
QString FirstEnvironmentValue(std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

} // namespace

int CompareVersionTexts(const QString &a, const QString &b)
{
    // Parts missing on one side count as 0, so "6" equals "6.0"; "5.10" is later than "5.1"
    // because 10 > 1.
    const QStringList pa = a.trimmed().split(QLatin1Char('.'));
    const QStringList pb = b.trimmed().split(QLatin1Char('.'));
    const qsizetype n = std::max(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 x = i < pa.size() ? LeadingNumber(pa.at(i).trimmed()) : 0;
        const qint64 y = i < pb.size() ? LeadingNumber(pb.at(i).trimmed()) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

QString ReadHKLMString(const QString &, const QString &)
{
    return QString();
}

QString GetWindowsVersion()
{
    return kOwnWindowsVersion;
}

bool IsVistaOrLater()
{
    // IsWindowsNT is always true here and the version is fixed, so this compares 10 with 6 and
    // gives true.
    return IsWindowsNT() && CompareVersionTexts(GetWindowsVersion(), kVistaVersion) >= 0;
}

QString GetUserNameText()
{
    // Uses the effective user ID; an entry without a name counts as missing.
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return FirstEnvironmentValue({"USER", "USERNAME"});
}

QString GetComputerNameText()
{
    const QString host = QSysInfo::machineHostName();
    if (!host.isEmpty())
        return host;
    return FirstEnvironmentValue({"HOSTNAME", "COMPUTERNAME"});
}

QString GetTempFolderOS()
{
    return GetTempFolder();
}

QString GetAppDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString GetLocaleInfoText(TLocaleItem item)
{
    const QLocale locale = QLocale::system();
    switch (item) {
    case TLocaleItem::DecimalSeparator: return locale.decimalPoint();
    case TLocaleItem::ThousandSeparator: return locale.groupSeparator();
    // For example, "dd.MM.yyyy" gives "." and "d MMM yyyy" gives a blank; a format made only of
    // letters gives "/".
    case TLocaleItem::DateSeparator: {
        // The first character of the short date format that is not a date letter.
        for (QChar c : locale.dateFormat(QLocale::ShortFormat))
            if (!c.isLetter())
                return QString(c);
        return QStringLiteral("/");
    }
    case TLocaleItem::TimeSeparator: {
        // "HH:mm" gives ":"; a format with no non-letter gives ":".
        for (QChar c : locale.timeFormat(QLocale::ShortFormat))
            if (!c.isLetter())
                return QString(c);
        return QStringLiteral(":");
    }
    case TLocaleItem::ShortDateFormat: return locale.dateFormat(QLocale::ShortFormat);
    case TLocaleItem::LongDateFormat: return locale.dateFormat(QLocale::LongFormat);
    // The long format is returned here, while the separator above is read from the short one.
    case TLocaleItem::TimeFormat: return locale.timeFormat(QLocale::LongFormat);
    case TLocaleItem::LanguageName: return QLocale::languageToString(locale.language());
    case TLocaleItem::CountryName: return QLocale::territoryToString(locale.territory());
    }
    return QString();
}

qint64 UptimeSeconds()
{
    timespec ts {};
    // CLOCK_BOOTTIME also counts time spent suspended; a failed call gives 0.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        return 0;
    return qint64(ts.tv_sec);
}

qint64 GetFileSize64(const QString &fileName)
{
    const QFileInfo info(fileName);
    return info.exists() ? info.size() : 0;
}

QDate NextWeekdayDate(int weekday, const IClock &clock)
{
    if (weekday < 1 || weekday > 7)
        return QDate();
    const QDate today = clock.Now().date();
    const int current = today.dayOfWeek();
    // Example: today is Wednesday (3). Friday (5) is 2 days ahead, Monday (1) is 7 - 3 + 1 = 5
    // days ahead, and Wednesday itself is 7 days ahead.
    const int ahead = weekday > current ? weekday - current : 7 - current + weekday;
    return today.addDays(ahead);
}

QString OSVersionFromName(const QString &osName)
{
    const QString name = osName.trimmed();
    // The text between the last "[" and the final "]": "Windows 10 [10.0.19045]" gives
    // "10.0.19045", and an empty "[]" gives an empty text.
    if (name.endsWith(QLatin1Char(']'))) {
        const qsizetype open = name.lastIndexOf(QLatin1Char('['));
        if (open >= 0)
            return name.mid(open + 1, name.size() - open - 2);
    }
    // Most specific first: "8.1" before "8", "R2" before the plain server year.
    struct TNamedVersion {
        const char *pattern;
        const char *version;
    };
    // Order matters: "Windows 8.1" also matches the "Windows 8" pattern, because "." ends a word,
    // and "Server 2012 R2" also matches plain "Server 2012". "Vista" and "2000" have no word
    // limits and match anywhere in the name.
    static const TNamedVersion kNames[] = {
        {R"(\bWindows\s+11\b)", "10.0"},
        {R"(\bWindows\s+10\b)", "10.0"},
        {R"(\bWindows\s+8\.1\b)", "6.3"},
        {R"(\bWindows\s+8\b)", "6.2"},
        {R"(\bWindows\s+7\b)", "6.1"},
        {R"(\bServer\s+(2016|2019|2022|2025)\b)", "10.0"},
        {R"(\bServer\s+2012\s+R2\b)", "6.3"},
        {R"(\bServer\s+2012\b)", "6.2"},
        {R"(\bServer\s+2008\s+R2\b)", "6.1"},
        {R"(\bServer\s+2008\b)", "6.0"},
        {R"(\bServer\s+2003\b)", "5.2"},
        {R"(Vista)", "6.0"},
        {R"(2000)", "5.0"},
    };
    for (const TNamedVersion &entry : kNames) {
        // Each pattern is compiled on every call and matched without regard to case.
        const QRegularExpression re(QString::fromLatin1(entry.pattern), QRegularExpression::CaseInsensitiveOption);
        if (re.match(name).hasMatch())
            return QString::fromLatin1(entry.version);
    }
    // Every name that matches no pattern, the empty one included, gives "5.1".
    return kFallbackOSVersion;
}

bool ListMailAccounts(QStringList &list, int &defaultIndex)
{
    list.clear();
    defaultIndex = -1;
    return false;
}

} // namespace kvl
