#include "core/model/server_init.h"

#include "core/model/containers.h"
#include "core/model/host_keys.h"
#include "core/model/report_files.h"
#include "core/model/report_loader.h"
#include "foundation/lang_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <thread>
#include <unistd.h>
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

// Works on any thread: touches only the folder and the loader's reading side. The folder
// is opened relative to the open root.
THostFolderLoad ReadHostFolder(TReportLoader &loader, const QString &rootPath, int rootDir, const TSubfolder &entry)
{
    THostFolderLoad load;
    const QString &folderName = entry.Name;
    const QString folder = JoinFolderPath(rootPath, folderName);
    // Every lookup of this folder's load is answered from one listing.
    THostFolderListing listing(folder, rootDir, entry.LocalName);
    QString newest, oldest, previous;
    listing.GetReportFileNames(newest, oldest, previous);
    if (newest.isEmpty()) {
        if (!IsGUIDHostKey(folderName))
            load.EmptyHostFile = JoinFolderPath(folder, QStringLiteral("*"));
        return load;
    }
    if (ReadFolderReport(loader, listing, folderName, newest, load)) {
        if (!previous.isEmpty())
            loader.ReadPreviousData(previous, listing, *load.Stored);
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
    const QString rootPath = hostDataRoot.isEmpty() ? GetHostDataRoot() : hostDataRoot;
    const int rootDir = ::open(QFile::encodeName(QDir(rootPath).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const QList<TSubfolder> folders = rootDir >= 0 ? ListSubfolders(rootDir) : QList<TSubfolder>();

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
                loads[size_t(i)] = ReadHostFolder(loader, rootPath, rootDir, folders.at(i));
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
    if (rootDir >= 0)
        ::close(rootDir);

    // The tables grow once, to the fleet's size, not step by step as records join.
    qsizetype hosts = 0, drives = 0;
    for (const THostFolderLoad &load : loads) {
        if (load.Stored) {
            ++hosts;
            drives += qsizetype(load.Stored->Drives.size());
        } else if (!load.EmptyHostFile.isEmpty()) {
            ++hosts;
            ++drives;
        }
    }
    {
        QMutexLocker lock(&model.HostDataLock);
        model.HostList.Reserve(model.HostList.Count() + hosts);
        model.DriveList.Reserve(model.DriveList.Count() + drives, model.HostList.Count() + hosts);
    }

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
