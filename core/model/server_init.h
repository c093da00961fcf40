#pragma once
// The start-up load: every host folder's stored reports become host and drive records.
#include <QString>

namespace kvl {

class TReportLoader;
struct TDataModel;

// For every sub-folder of hostDataRoot (GetHostDataRoot() when empty): its newest report
// loaded without events, the one before it for the drives' previous values; a report
// that cannot be loaded is logged and the previous one tried; a folder without a
// loadable report gives a host with only its dummy drive (a pushed host's folder
// without any report gives none). Ends with DriveIndexList rebuilt.
void InitializeServer(TDataModel &model, TReportLoader &loader, const QString &hostDataRoot = QString());

} // namespace kvl
