/*
 * Keeps the free-space limits as a name=value string list and edits one entry at a time. Select
 * reads an entry, falling back to DEFAULT, and sets the unit, position and slider maximum from the
 * volume size. SetPosition and SetMegabytes clamp or convert the position and write it back
 * through Store, so each user change reaches the list at once. Percent limits run from 0 to 100;
 * megabyte limits run to the volume's size in MB, or to UnknownSizeMegabytes when the size is not
 * positive. Select must come first, since Store writes under the selected name.
 */
#include "hostconfig/model/free_space_thresholds.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvl {

namespace {

constexpr qint64 kMegabyte = 1048576;

// Matches the text before the first '=' without regard to case. An entry with no '=' never
// matches, and only the first of duplicate names is found, so NameValue and SetNameValue both act
// on that one.
qsizetype EntryIndex(const QStringList &list, const QString &name)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        const qsizetype eq = list[i].indexOf(QLatin1Char('='));
        if (eq >= 0 && list[i].left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Halves to the even neighbour, as every rounding of the editor.
qint64 Rounded(double value)
{
    // std::nearbyint follows the current floating-point rounding mode, which by default sends 2.5
    // to 2 and 3.5 to 4.
    return qint64(std::nearbyint(value));
}

// The leading whole number of a limit; a limit that is no number is 0.
int LimitNumber(const QString &value)
{
    // Only leading digits count: "15M" gives 15, while "M15" and "" give 0 because an empty number
    // fails to convert. A digit run too long for qint64 also gives 0, and a number beyond int is
    // cut to the int maximum.
    qsizetype end = 0;
    while (end < value.size() && value.at(end).isDigit())
        ++end;
    bool ok = false;
    const qint64 number = value.left(end).toLongLong(&ok);
    return ok ? int(std::min<qint64>(number, std::numeric_limits<int>::max())) : 0;
}

} // namespace

QString NameValue(const QStringList &list, const QString &name)
{
    const qsizetype i = EntryIndex(list, name);
    // The value is everything after the first '=', so a value may itself hold '='.
    return i < 0 ? QString() : list[i].mid(list[i].indexOf(QLatin1Char('=')) + 1);
}

void SetNameValue(QStringList &list, const QString &name, const QString &value)
{
    const qsizetype i = EntryIndex(list, name);
    // The name is written as given, so a replaced entry takes the caller's letter case: {"d:=5"}
    // set with "D:" becomes {"D:=…"}.
    const QString entry = name + QLatin1Char('=') + value;
    if (i < 0)
        list.append(entry);
    else
        list[i] = entry;
}

QStringList FreeSpaceVolumeItems(const QString &globalCaption, const QString &driveCaption, const QString &letters)
{
    QStringList volumes;
    // Only the volume items are sorted, so the global caption stays at item 0, which
    // FreeSpaceEntryName maps to DEFAULT.
    for (const QChar letter : letters)
        volumes << driveCaption + QStringLiteral("  ") + letter + QLatin1Char(':');
    volumes.sort();
    return QStringList{globalCaption} + volumes;
}

QString FreeSpaceEntryName(int item, const QString &itemText)
{
    // right(2) of "<caption>  D:" is "D:", the entry name of that volume; item 0 or a negative
    // item is DEFAULT.
    return item <= 0 ? QString::fromLatin1(FreeSpaceDefaultName) : itemText.right(2);
}

qint64 HostVolumeSize(const QString &letters, const std::vector<qint64> &totalMegabytes, QChar letter)
{
    // The letter is found without regard to case, and its index picks the size. For example,
    // letters "CD" with sizes {500, -1} give -1 for 'd' and 500 * 1048576 bytes for 'c'.
    const qsizetype i = letters.indexOf(letter, 0, Qt::CaseInsensitive);
    if (i < 0 || size_t(i) >= totalMegabytes.size() || totalMegabytes[size_t(i)] < 0)
        return -1;
    return totalMegabytes[size_t(i)] * kMegabyte;
}

TFreeSpaceThresholds::TFreeSpaceThresholds(QStringList list) : m_list(std::move(list))
{
}

bool TFreeSpaceThresholds::SameForAll() const
{
    return NameValue(m_list, QString::fromLatin1(FreeSpaceGlobalName)) == QLatin1String("1");
}

void TFreeSpaceThresholds::SetSameForAll(bool on)
{
    SetNameValue(m_list, QString::fromLatin1(FreeSpaceGlobalName), on ? QStringLiteral("1") : QStringLiteral("0"));
}

void TFreeSpaceThresholds::Select(const QString &name, qint64 sizeBytes)
{
    m_name = name;
    m_size = sizeBytes;
    // An empty value, whether absent or written empty, falls back to DEFAULT. The fallback is only
    // read here; nothing is stored until the user moves or converts the limit.
    QString value = NameValue(m_list, name);
    if (value.isEmpty())
        value = NameValue(m_list, QString::fromLatin1(FreeSpaceDefaultName));
    m_megabytes = value.endsWith(QLatin1Char('M'));
    m_position = LimitNumber(value);
    // A size of 0 is as unknown as -1: the scale must not shrink to nothing.
    m_maximum = !m_megabytes ? 100 : SizeKnown() ? int(SizeMegabytes()) : UnknownSizeMegabytes;
}

void TFreeSpaceThresholds::SetPosition(int position)
{
    // Clamped to the current scale, then stored: position 30 is written as "30" in percent and as
    // "30M" in megabytes.
    m_position = std::clamp(position, 0, m_maximum);
    Store();
}

void TFreeSpaceThresholds::SetMegabytes(bool megabytes)
{
    if (megabytes == m_megabytes)
        return;
    if (megabytes) {
        // With a known size, the percent becomes that share of the volume: 10 % of 536870912000
        // bytes gives 51200 MB. With an unknown size, 102400 MB stands for the whole, so 10 %
        // gives 10240.
        m_position = int(SizeKnown() ? PercentOfSize(m_position) : Rounded(m_position * double(UnknownSizeMegabytes) / 100));
        m_maximum = SizeKnown() ? int(SizeMegabytes()) : UnknownSizeMegabytes;
    } else {
        // Back to percent as a share of the old maximum: 10240 of 102400 gives 10. A maximum of 0,
        // as for a known size under one megabyte, falls back to 10.
        m_position = m_maximum > 0 ? int(Rounded(double(m_position) / m_maximum * 100)) : 10;
        m_maximum = 100;
    }
    m_megabytes = megabytes;
    // SetPosition clamps the converted value and stores it with the new unit, so a unit switch
    // alone writes the entry.
    SetPosition(m_position);
}

qint64 TFreeSpaceThresholds::PercentOfSize(qint64 percent) const
{
    // The byte count is rounded first, then cut down to whole megabytes by integer division.
    return Rounded(double(m_size) * double(percent) / 100) / kMegabyte;
}

void TFreeSpaceThresholds::Store()
{
    SetNameValue(m_list, m_name, QString::number(m_position) + (m_megabytes ? QStringLiteral("M") : QString()));
}

QString TFreeSpaceThresholds::WarningText(const QString &prefix) const
{
    if (!SizeKnown())
        return QString();
    // In percent mode the warning shows the converted megabytes, not the percent.
    const qint64 megabytes = m_megabytes ? m_position : PercentOfSize(m_position);
    return prefix + QLatin1Char(' ') + QString::number(megabytes) + QStringLiteral(" MB");
}

QString TFreeSpaceThresholds::SizeText() const
{
    return SizeKnown() ? QString::number(SizeMegabytes()) + QStringLiteral(" MB") : QString();
}

QString TFreeSpaceThresholds::UnitText() const
{
    return m_megabytes ? QStringLiteral("MB") : QStringLiteral("%");
}

} // namespace kvl
