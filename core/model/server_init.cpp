#include "core/model/server_init.h"

#include "core/model/containers.h"
#include "core/model/host_keys.h"
#include "core/model/report_files.h"
#include "core/model/report_loader.h"
#include "foundation/lang_text.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

namespace kvl {
namespace {

constexpr int TextCannotLoadReport = 200001;
// Folders a worker takes at a time, and the fewest folders worth a second thread.
constexpr int kFoldersPerClaim = 8;
constexpr int kFoldersPerWorker = 32;
constexpr int kMaxWorkers = 16;

// What the start-up makes of one host folder, before anything joins the model.
struct THostFolderLoad {
    std::optional<TStoredHost> Stored;
    QString EmptyHostFile; // a host with only its dummy drive, named by this path
};

// Reads one stored report of the folder; names it in the log when that fails (an empty
// file fails silently).
bool ReadFolderReport(TReportLoader &loader, THostFolderListing &listing, const QString &folderName,
                      const QString &file, THostFolderLoad &load)
{
    Result<TStoredHost> stored = loader.ReadStoredHost(file, listing);
    if (stored) {
        load.Stored = std::move(stored.Value());
        return true;
    }
    if (QFileInfo(file).size() != 0)
        loader.ActivityLog(LangText(TextCannotLoadReport) + QLatin1Char(' ') + folderName + QStringLiteral(" \\ ")
                 + QFileInfo(file).fileName());
    return false;
}

// Works on any thread: touches only the folder and the loader's reading side.
THostFolderLoad ReadHostFolder(TReportLoader &loader, const QDir &root, const QString &folderName)
{
    THostFolderLoad load;
    const QString folder = root.filePath(folderName);
    // Every lookup of this folder's load is answered from one listing.
    THostFolderListing listing(folder);
    QString newest, oldest, previous;
    listing.GetReportFileNames(newest, oldest, previous);
    if (newest.isEmpty()) {
        if (!IsGUIDHostKey(folderName))
            load.EmptyHostFile = QDir(folder).filePath(QStringLiteral("*"));
        return load;
    }
    if (ReadFolderReport(loader, listing, folderName, newest, load)) {
        if (!previous.isEmpty())
            loader.ReadPreviousData(previous, *load.Stored);
        return load;
    }
    load.EmptyHostFile = newest;
    if (!previous.isEmpty()) {
        load.EmptyHostFile = previous;
        if (ReadFolderReport(loader, listing, folderName, previous, load))
            load.EmptyHostFile.clear();
    }
    return load;
}

int WorkerCount(qsizetype folders)
{
    const int cores = std::max(1, QThread::idealThreadCount());
    return int(std::clamp<qsizetype>(folders / kFoldersPerWorker, 1, std::min(cores, kMaxWorkers)));
}

} // namespace

void InitializeServer(TDataModel &model, TReportLoader &loader, const QString &hostDataRoot)
{
    const QDir root(hostDataRoot.isEmpty() ? GetHostDataRoot() : hostDataRoot);
    const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);

    // Reading and parsing the reports is nearly all the work and each folder stands
    // alone, so the folders are read on several threads; the records join the model
    // afterwards on this one, in the order of the folder list.
    std::vector<THostFolderLoad> loads(size_t(folders.size()));
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        for (;;) {
            const qsizetype first = next.fetch_add(kFoldersPerClaim);
            if (first >= folders.size())
                return;
            const qsizetype last = std::min<qsizetype>(first + kFoldersPerClaim, folders.size());
            for (qsizetype i = first; i < last; ++i)
                loads[size_t(i)] = ReadHostFolder(loader, root, folders.at(i));
        }
    };
    // The reports' times are read in local time by the C library, which looks at the
    // system's zone again only when asked to.
    tzset();
    std::vector<std::thread> workers;
    for (int i = 1; i < WorkerCount(folders.size()); ++i)
        workers.emplace_back(work);
    work();
    for (std::thread &worker : workers)
        worker.join();

    for (THostFolderLoad &load : loads) {
        if (load.Stored)
            loader.AddStoredHost(std::move(*load.Stored));
        else if (!load.EmptyHostFile.isEmpty())
            InitEmptyHostData(model, load.EmptyHostFile);
        load = THostFolderLoad();
    }
    QMutexLocker lock(&model.HostDataLock);
    RebuildDriveIndexList(model);
}

} // namespace kvl
