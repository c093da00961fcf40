#pragma once
// The free-space warning limits of the agent configuration ([LowSpace] Thresholds) as the
// thresholds dialog edits them: a name=value list with "GLOBAL" (1: the "DEFAULT" limit
// holds for every volume), "DEFAULT" and one entry per volume ("D:"). A limit is a number
// of percent of the volume's size, or of megabytes when it ends with "M". The volume sizes
// are those the monitored host reported, not those of the computer running the editor.
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <vector>

namespace kvl {

inline constexpr char FreeSpaceGlobalName[] = "GLOBAL";
inline constexpr char FreeSpaceDefaultName[] = "DEFAULT";
// The megabyte scale of a volume whose size is not known.
inline constexpr int UnknownSizeMegabytes = 102400;

// Value of a name in a name=value list (names without regard to case); empty when absent.
QString NameValue(const QStringList &list, const QString &name);
// Replaces the entry of the name or appends one.
void SetNameValue(QStringList &list, const QString &name, const QString &value);

// The volume selector: the global caption first, then one "<caption>  X:" per volume
// letter, sorted as text.
QStringList FreeSpaceVolumeItems(const QString &globalCaption, const QString &driveCaption, const QString &letters);
// The list entry an item edits: "DEFAULT" for item 0, else the item's last two characters.
QString FreeSpaceEntryName(int item, const QString &itemText);

// A volume's total size in bytes from the host's report (megabytes per volume letter,
// -1 unknown); -1 when the host reported no such volume.
qint64 HostVolumeSize(const QString &letters, const std::vector<qint64> &totalMegabytes, QChar letter);

class TFreeSpaceThresholds {
public:
    explicit TFreeSpaceThresholds(QStringList list);

    const QStringList &List() const { return m_list; }
    // "GLOBAL" is exactly "1"; anything else, an absent entry too, means per volume.
    bool SameForAll() const;
    void SetSameForAll(bool on);

    // Shows the limit of an entry ("DEFAULT" or a volume "D:") on a volume of `sizeBytes`
    // (-1 unknown). A volume without an entry shows the "DEFAULT" limit; looking at it
    // writes nothing.
    void Select(const QString &name, qint64 sizeBytes);
    // The user moves the limit: the entry gets the position and the unit.
    void SetPosition(int position);
    // The user switches the unit: the position is converted to it and stored.
    void SetMegabytes(bool megabytes);

    const QString &Name() const { return m_name; }
    bool Megabytes() const { return m_megabytes; }
    int Position() const { return m_position; }
    int Maximum() const { return m_maximum; }
    qint64 Size() const { return m_size; }
    // The warning text after `prefix` ("Warning if free space is less than"): the limit in
    // megabytes, empty when the volume's size is not known.
    QString WarningText(const QString &prefix) const;
    // "<n> MB" of the volume; empty for the global setting and unknown sizes.
    QString SizeText() const;
    QString UnitText() const;

private:
    bool SizeKnown() const { return m_size > 0; }
    qint64 SizeMegabytes() const { return m_size / 1048576; }
    // Megabytes of the percentage `percent` of the volume.
    qint64 PercentOfSize(qint64 percent) const;
    void Store();

    QStringList m_list;
    QString m_name = QString::fromLatin1(FreeSpaceDefaultName);
    qint64 m_size = -1;
    bool m_megabytes = false;
    int m_position = 0;
    int m_maximum = 100;
};

} // namespace kvl
