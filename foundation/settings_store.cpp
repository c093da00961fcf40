/*
 * Keeps registry-like string settings in one INI file. Each call takes the store lock, loads the
 * whole file, reads or sets one entry and, when writing, saves the file back. A key path becomes a
 * section by dropping one leading backslash, and an empty value name becomes the entry "@". Reads
 * turn a "dword:" value into its signed decimal text.
 */
#include "foundation/settings_store.h"

#include "foundation/data_folder.h"
#include "foundation/ini_file.h"

#include <QMutex>
#include <QRegularExpression>

namespace kvl {

namespace {

// Every reader and writer loads the whole file, so one lock keeps a write from being
// lost between another thread's load and save.
QMutex &StoreMutex()
{
    // Built on first use; shared by every read and write in this file.
    static QMutex mutex;
    return mutex;
}

QString SectionOf(const QString &key)
{
    // Only one leading backslash is dropped.
    return key.startsWith(QLatin1Char('\\')) ? key.mid(1) : key;
}

// The registry's unnamed value is "@" in registry exports.
QString EntryOf(const QString &valueName)
{
    return valueName.isEmpty() ? QStringLiteral("@") : valueName;
}

bool HoldsLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// The file name is resolved without regard to case in the data folder. A fresh copy is loaded on
// every call, so each call sees what earlier calls saved.
IniFile OpenStore()
{
    IniFile store(ResolveFileNoCase(GetDataFolder(), QString(RegistryFileName)));
    store.SetLineEnding(IniFile::LineEnding::LF);
    store.Load();
    return store;
}

} // namespace

QString ReadSetting(const QString &key, const QString &valueName)
{
    const QString section = SectionOf(key);
    if (section.isEmpty())
        return QString();
    QString value;
    {
        // The lock covers only the load and the read; the value is parsed after it is released.
        QMutexLocker lock(&StoreMutex());
        value = OpenStore().ReadString(section, EntryOf(valueName));
    }
    // One to eight digits in either case, after trimming. The value is cast to qint32, so
    // "dword:FFFFFFFF" reads as "-1".
    static const QRegularExpression kNumber(QStringLiteral("^dword:([0-9a-f]{1,8})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch number = kNumber.match(value.trimmed());
    if (number.hasMatch())
        return QString::number(qint32(number.captured(1).toUInt(nullptr, 16)));
    return value;
}

Status WriteSetting(const QString &key, const QString &valueName, const QString &text)
{
    const QString section = SectionOf(key);
    if (section.isEmpty())
        return Status::Ok();
    // Refuses names that would break the INI form: "]" would end a section header, "=" would split
    // a name from its value, and a leading ";" or "[" would start a comment or a section.
    if (HoldsLineBreak(section) || section.contains(QLatin1Char(']')) || HoldsLineBreak(valueName)
        || valueName.contains(QLatin1Char('=')) || valueName.startsWith(QLatin1Char(';'))
        || valueName.startsWith(QLatin1Char('['))) {
        return Status::Fail(QStringLiteral("The setting name cannot be stored: %1\\%2").arg(section, valueName));
    }
    if (HoldsLineBreak(text))
        return Status::Fail(QStringLiteral("The value of %1\\%2 holds a line break").arg(section, valueName));
    // The lock is held across load, change and save, so no other thread's write can fall between
    // them and be lost.
    QMutexLocker lock(&StoreMutex());
    IniFile store = OpenStore();
    store.WriteString(section, EntryOf(valueName), text);
    if (!store.Save())
        return Status::Fail(QStringLiteral("Cannot write %1").arg(store.Path()));
    return Status::Ok();
}

bool IsProductKey(const QString &key)
{
    // Both sides are upper-cased and only the prefix is compared, so "software\korvanelX" counts
    // as well.
    return SectionOf(key).toUpper().startsWith(QString(ServerSettingsKey).toUpper());
}

} // namespace kvl
