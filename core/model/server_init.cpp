#include "core/model/server_init.h"

#include "core/model/containers.h"
#include "core/model/host_keys.h"
#include "core/model/report_files.h"
#include "core/model/report_loader.h"
#include "foundation/lang_text.h"
#include "foundation/log.h"

#include <QDir>
#include <QFileInfo>

namespace kvl {
namespace {

constexpr int TextCannotLoadReport = 200001;

// Loads one stored report at start-up; names it in the log when that fails.
bool LoadStoredReport(TReportLoader &loader, THostFolderListing &listing, const QString &folderName,
                      const QString &file, PHostData &host)
{
    const QFileInfo *entry = listing.Entry(file);
    const bool empty = (entry ? entry->size() : QFileInfo(file).size()) == 0;
    if (!empty) {
        const Result<PHostData> loaded = loader.LoadAndInitHostData(file, QString(), 0, listing);
        if (loaded) {
            host = loaded.Value();
            return true;
        }
    }
    if (!empty)
        WriteLog(LangText(TextCannotLoadReport) + QLatin1Char(' ') + folderName + QStringLiteral(" \\ ")
                 + QFileInfo(file).fileName());
    return false;
}

} // namespace

void InitializeServer(TDataModel &model, TReportLoader &loader, const QString &hostDataRoot)
{
    const QDir root(hostDataRoot.isEmpty() ? GetHostDataRoot() : hostDataRoot);
    const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
    for (const QString &folderName : folders) {
        const QString folder = root.filePath(folderName);
        // Every lookup of this folder's load is answered from one listing.
        THostFolderListing listing(folder);
        QString newest, oldest, previous;
        listing.GetReportFileNames(newest, oldest, previous);
        if (newest.isEmpty()) {
            if (!IsGUIDHostKey(folderName))
                InitEmptyHostData(model, QDir(folder).filePath(QStringLiteral("*")));
            continue;
        }
        PHostData host = nullptr;
        if (LoadStoredReport(loader, listing, folderName, newest, host)) {
            if (!previous.isEmpty())
                loader.InitPreviousData(previous, host);
            continue;
        }
        QString lastTried = newest;
        if (!previous.isEmpty()) {
            lastTried = previous;
            if (LoadStoredReport(loader, listing, folderName, previous, host))
                continue;
        }
        InitEmptyHostData(model, lastTried);
    }
    QMutexLocker lock(&model.HostDataLock);
    RebuildDriveIndexList(model);
}

} // namespace kvl
