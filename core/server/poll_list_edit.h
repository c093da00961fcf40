#pragma once
// Changes of the poll list that the console asks for: the rebuild after the host list
// dialog and the removal of one host from the drive list. Both change records under
// HostDataLock and leave DriveIndexList rebuilt (not yet filtered or sorted by the
// console, which refreshes its display afterwards).
#include "foundation/result.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kvl {

class THostData;
class TPollSchedule;
class TServerSettings;
struct TCustomization;
struct TDataModel;

// One row of the host list dialog. A row the user added has no former host.
struct THostListRow {
    QString Host;
    QString PortText;        // empty: the default agent port
    QString Description;
    QString FormerHost;
    QString FormerPortText;
    bool IsNew() const { return FormerHost.isEmpty(); }
};

// What the host list dialog hands back when it ends with OK.
struct THostListEdit {
    QList<THostListRow> Rows;
    QStringList ArchivedHosts;  // "HOST*port" entries to archive
    QStringList RemovedHosts;   // "HOST*port" entries to remove with their folders
};

// Pauses monitoring for the dialog; true when it was running. Hosts stay online and the
// push endpoint keeps taking reports.
bool BeginHostListEdit(TPollSchedule &schedule);
// Applies the dialog's result: renamed hosts, archived and removed hosts, the poll list
// rebuilt from the rows and saved; hosts new to the records are polled at once. A failed
// save of "hosts.cfg" is the error (text 100603 and the file name); the rest still applies.
Status ApplyHostListEdit(TPollSchedule &schedule, TDataModel &model, const THostListEdit &edit,
                         const TCustomization &customization);
// Monitoring goes on when it ran before the dialog, with a sweep that polls the hosts the
// dialog added and logs their first contact.
void EndHostListEdit(TPollSchedule &schedule, bool wasRunning);

// The question asked before a host is removed, and its title.
QString RemoveHostQuestion(const THostData &host);
QString RemoveHostTitle();

// Removes the host after the user said yes. A pushed host is archived, its key joins the
// pushed-host filter (saved in the settings file) and its history and text files go; a
// polled host goes to the removal list, its records and its folder are removed. The caller
// then publishes the filters to the push endpoint (TPushServer::PublishFilters).
void RemoveHost(TPollSchedule &schedule, TDataModel &model, TServerSettings &settings, THostData *host);

} // namespace kvl
