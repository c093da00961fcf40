/*
 * Applies the pushed-host filter dialog's choice. MergeExcludedGUIDs builds the new exclusion
 * list. ApplyPushedHostFilter stores that list with the content filters and saves the settings. It
 * then walks every record with a GUID host key so that its archived flag and description match the
 * choice, both in memory under HostDataLock and in the host's files.
 */
#include "core/server/pushed_host_filter.h"

#include "core/model/containers.h"
#include "core/model/host_ini.h"
#include "core/model/host_keys.h"
#include "foundation/fields.h"

#include <QMutexLocker>
#include <QSet>

namespace kvl {
namespace {

// Upper-cased copies, so the merge compares keys without regard to case while each key keeps the
// spelling it was written with.
QSet<QString> UpperSet(const QStringList &keys)
{
    QSet<QString> set;
    for (const QString &key : keys)
        set.insert(key.toUpper());
    return set;
}

} // namespace

QString MergeExcludedGUIDs(const QString &oldGUIDs, const TPushedHostFilterChoice &choice)
{
    QStringList keys = choice.ExcludedKeys;
    QSet<QString> seen = UpperSet(keys);
    const QSet<QString> listed = UpperSet(choice.ListedKeys);
    // Example: old "A,b,C", dialog listed A, B and D, checked D. A and b were listed and drop out,
    // and C is appended, giving "D,C".
    const int count = CountFields(oldGUIDs);
    for (int n = 1; n <= count; ++n) {
        const QString key = GetField(oldGUIDs, n).trimmed();
        const QString upper = key.toUpper();
        // Fields are skipped when empty, when the dialog listed the key (its checked keys are
        // already in), or when the key is a repeat.
        if (key.isEmpty() || listed.contains(upper) || seen.contains(upper))
            continue;
        seen.insert(upper);
        keys.append(key);
    }
    QStringList fields;
    for (const QString &key : keys)
        fields.append(QuoteFieldIfNeeded(key));
    return fields.join(QLatin1Char(','));
}

TPushedHostFilterOutcome ApplyPushedHostFilter(TDataModel &model, TServerSettings &settings,
                                               const TPushedHostFilterChoice &choice, const QString &settingsPath)
{
    TPushedHostFilterOutcome outcome;
    settings.GUIDs = MergeExcludedGUIDs(settings.GUIDs, choice);
    settings.FilterOut = choice.FilterOut;
    settings.FilterOutValues = choice.FilterOutValues;
    settings.FilterOnly = choice.FilterOnly;
    settings.FilterOnlyValues = choice.FilterOnlyValues;
    // A failed save is only reported in the outcome; the records below are updated regardless.
    outcome.Saved = settings.SaveToFile(settingsPath);

    const QString port = QStringLiteral("0");
    for (PHostData host : model.HostList) {
        if (!IsGUIDHostKey(host->HostKey))
            continue;
        const QString key = host->HostKey;
        const bool excluded = FindField(settings.GUIDs, key, false) > 0;
        if (host->Archived != excluded) {
            {
                // Only the in-memory field changes under the lock; the file write after it runs
                // without holding it.
                QMutexLocker lock(&model.HostDataLock);
                host->Archived = excluded;
            }
            WriteHostArchived(key, port, excluded);
            outcome.ArchivedChanged = true;
        }
        const auto description = choice.Descriptions.constFind(key);
        // Written only when changed: a large fleet would otherwise rewrite every file.
        if (description == choice.Descriptions.cend() || *description == host->Description)
            continue;
        {
            QMutexLocker lock(&model.HostDataLock);
            host->Description = *description;
        }
        WriteHostDescription(key, port, *description);
    }
    return outcome;
}

} // namespace kvl
