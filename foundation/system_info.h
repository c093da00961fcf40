#pragma once
// What the system knows about the computer it runs on and the Windows hosts it watches:
// version texts, user and computer names, folders, locale texts, uptime, file sizes, the
// date of the next weekday. The server's own system counts as a modern Windows wherever a
// rule asks for one.
#include "foundation/clock.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace kvl {

// Compares two dotted version texts part by part as numbers ("10.0" is later than "6.0",
// "5.1" earlier than "5.10"); a missing or non-numeric part counts as 0. Returns -1, 0 or 1.
int CompareVersionTexts(const QString &a, const QString &b);

// A string value below the machine-wide registry; this system has none, so always empty.
QString ReadHKLMString(const QString &key, const QString &value);
// IsWindowsNT is one of the text routines (foundation/text_routines.h).
// The version text the system presents as its own Windows version ("10.0").
QString GetWindowsVersion();
// True when GetWindowsVersion is "6.0" or later, compared as numbers.
bool IsVistaOrLater();

// The name of the user running the process; the environment's USER or USERNAME when the
// account database has no entry; else empty.
QString GetUserNameText();
// The computer's host name; the environment's HOSTNAME or COMPUTERNAME when it cannot be
// read; else empty.
QString GetComputerNameText();
// The temporary folder with a trailing "/".
QString GetTempFolderOS();
// The per-user folder for application data (XDG config home, like the roaming profile);
// empty when it cannot be determined.
QString GetAppDataFolder();

// Locale items asked of GetLocaleInfoText.
enum class TLocaleItem {
    DecimalSeparator,
    ThousandSeparator,
    DateSeparator,
    TimeSeparator,
    ShortDateFormat,
    LongDateFormat,
    TimeFormat,
    LanguageName,
    CountryName,
};
// The user's locale text for an item.
QString GetLocaleInfoText(TLocaleItem item);

// Seconds since the computer started (a 64-bit count; no wrap-around to track).
qint64 UptimeSeconds();
// The file's size in bytes; 0 when it does not exist.
qint64 GetFileSize64(const QString &fileName);

// The date of the next given weekday (1 = Monday .. 7 = Sunday) after today: later this
// week when it lies after today's weekday, else a week later (seven days ahead when it is
// that weekday today). An invalid date for a weekday outside 1..7.
QDate NextWeekdayDate(int weekday, const IClock &clock = SystemClock());

// The Windows version number named by an OS name: the text in the closing square
// brackets when the name ends with "]"; else the number of a recognised Windows name
// ("Windows 10 Pro" gives "10.0", "Windows Server 2008 R2" "6.1", "Vista" "6.0", "2000"
// "5.0"); else "5.1".
QString OSVersionFromName(const QString &osName);

// The user's mail accounts as comma lines. This system has no mail-account store: the list
// is cleared, the default index is -1 and the result false.
bool ListMailAccounts(QStringList &list, int &defaultIndex);

} // namespace kvl
