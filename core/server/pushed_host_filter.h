#pragma once
// What the pushed-host filter dialog's OK changes: the exclusion list and the content
// filters of the push endpoint, and the archived flag and description of each pushed
// host, in the records and in the hosts' information files. Main thread only.
#include "core/server/settings.h"

#include <QHash>
#include <QStringList>

namespace kvl {

struct TDataModel;

struct TPushedHostFilterChoice {
    QStringList ListedKeys;   // every host key the dialog listed
    QStringList ExcludedKeys; // the checked ones, in list order
    bool FilterOut = false;
    QString FilterOutValues;
    bool FilterOnly = false;
    QString FilterOnlyValues;
    QHash<QString, QString> Descriptions; // by host key, as listed
};

struct TPushedHostFilterOutcome {
    bool ArchivedChanged = false; // the filters and the summary are due for a refresh
    Status Saved;                 // of the settings file
};

// The new GUIDs: the checked keys, then the keys of the old list that the dialog did not
// list (their hosts have no record), so that a client once excluded stays excluded. Each
// key is quoted when it needs it.
QString MergeExcludedGUIDs(const QString &oldGUIDs, const TPushedHostFilterChoice &choice);

// Sets the settings and saves them to the file; then each pushed host's record follows:
// archived exactly when excluded, its description as edited. Records the dialog did not
// list (pushed while it was open) keep their description. The caller publishes the new
// filters to the endpoint.
TPushedHostFilterOutcome ApplyPushedHostFilter(TDataModel &model, TServerSettings &settings,
                                               const TPushedHostFilterChoice &choice,
                                               const QString &settingsPath = SettingsFilePath());

} // namespace kvl
