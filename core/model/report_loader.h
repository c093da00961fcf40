#pragma once
// Turns a stored report of a host into its host record and one drive record per disk:
// drives are matched with the ones already known, keep their previous health,
// performance and temperature, and the events a report implies go to the event sink.
// Runs in the main thread, but for the start-up reading of stored reports, which makes
// records apart from the model; every change to records in the model happens under
// HostDataLock.
#include "core/model/containers.h"
#include "foundation/clock.h"
#include "foundation/result.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace kvl {

class IDriveEventSink;
class THostFolderListing;
class TReportDocument;
class TServerSettings;

// The start flag of a load that belongs to the first sweep of polls after monitoring
// started: its host does not announce itself online.
inline constexpr int StartFlagFirstSweep = 1;

// The console's display filter: whether a drive passes (stored in its FilterMatch).
using TDriveFilter = std::function<bool(const TDriveRecord &drive)>;
// The console's order of DriveIndexList: below, at or above zero as the drive at the
// first DriveList position sorts before, with or after the one at the second.
using TDriveIndexCompare = std::function<int(int positionA, int positionB)>;
// Hands a drive of a freshly received report to the drive database. The loader asks
// first, so that the S.M.A.R.T. text and the report's summary file are made only for a
// drive that goes on; the summary file is written into SummaryFolder and from then on
// belongs to the upload, which removes it.
class IDriveUpload {
public:
    virtual ~IDriveUpload() = default;
    virtual bool Accepts(const TDriveRecord &drive) const = 0;
    virtual QString SummaryFolder() const = 0;
    virtual void Upload(const TDriveRecord &drive, const QString &smartText, const QString &summaryFile) = 0;
};

// A report's bytes as they are on disk (Raw) and as UTF-8 text (Text, sharing Raw's
// buffer when they are the same), prepared once for the completeness test and the load.
// Text is empty and Complete false when the bytes cannot be made UTF-8.
struct TStoredReport {
    QByteArray Raw;
    QByteArray Text;
    bool Complete = false;
    qint64 ModifiedMs = 0;
    // Only for a received report: why a complete one does not parse even after the repair
    // (empty when it does). Such a report must not take the place of the stored one.
    QString ParseError;
};
// Any thread: a download prepares its report before the main thread sees it.
TStoredReport StoredReportOf(const QByteArray &raw, qint64 modifiedMs = 0);
// The same for a report just received, tried with the parser as well: the parse costs the
// download's thread rather than the main thread, where a bad report is turned away.
TStoredReport ReceivedReportOf(const QByteArray &raw);

// A host read from a stored report apart from the model: its record and the records of
// its drives, which join the model only through AddStoredHost.
struct TStoredHost {
    std::unique_ptr<THostData> Host;
    std::vector<std::unique_ptr<TDriveRecord>> Drives;
};

class TReportLoader {
public:
    // The settings are read at every load, so changes apply to the next one.
    TReportLoader(TDataModel &model, const TServerSettings &settings, IDriveEventSink &events,
                  const IClock &clock = SystemClock());
    ~TReportLoader();
    TReportLoader(const TReportLoader &) = delete;
    TReportLoader &operator=(const TReportLoader &) = delete;

    // Without a filter every drive passes; without a comparison DriveIndexList keeps
    // DriveList order; without an upload no drive goes to the database.
    void SetDriveFilter(TDriveFilter filter) { m_filter = std::move(filter); }
    void SetDriveIndexCompare(TDriveIndexCompare compare) { m_compare = std::move(compare); }
    void SetDriveUpload(IDriveUpload *upload) { m_upload = upload; }
    // Where the activity lines of loads go besides the diagnostic log (the window's
    // activity page). Called from the start-up's reading threads as well, so it must be
    // safe from any thread.
    void SetActivityLog(std::function<void(const QString &)> activity) { m_activity = std::move(activity); }
    // A line of the activity log: the diagnostic log and the activity hook. Any thread.
    void ActivityLog(const QString &text) const;
    // With a re-order the loader leaves DriveIndexList, its rows and their order, to it, in
    // place of the comparison. It is told whether a listed drive's filter verdict changed
    // (every row is then looked at again); drives that came or went show in DriveList's
    // generation.
    void SetDriveIndexReorder(std::function<void(bool verdictsChanged)> reorder) { m_reorder = std::move(reorder); }

    // Loads one report file of a host folder. hostKey is empty at start-up (no events,
    // nothing online) and the host's key after a download; startFlag is
    // StartFlagFirstSweep for a report of the first sweep of polls. Gives the host
    // record, or an error when the file is incomplete (records untouched) or the load
    // failed (logged; a new host is discarded, a known one keeps its data).
    Result<PHostData> LoadAndInitHostData(const QString &fileName, const QString &hostKey, int startFlag);
    // The same with the listing of the report's folder at hand (the start-up scan lists
    // every folder once).
    Result<PHostData> LoadAndInitHostData(const QString &fileName, const QString &hostKey, int startFlag,
                                          THostFolderListing &listing);
    // A report just received from the host of hostKey and stored as fileName, loaded as
    // it was prepared from the bytes written there instead of reading the file back.
    Result<PHostData> LoadReceivedReport(const QString &fileName, const TStoredReport &report, const QString &hostKey,
                                         int startFlag);

    // Reads an older report of the host only for the previous values of its drives.
    bool InitPreviousData(const QString &fileName, const THostData *host);

    // Start-up on several threads at once: the load of LoadAndInitHostData without a host
    // key, into records of their own. Neither touches the model nor raises an event, so
    // that any thread may call them while the main thread waits.
    Result<TStoredHost> ReadStoredHost(const QString &fileName, THostFolderListing &listing);
    bool ReadPreviousData(const QString &fileName, THostFolderListing &listing, TStoredHost &stored);
    // The records of ReadStoredHost join the model (main thread).
    PHostData AddStoredHost(TStoredHost stored);

    // DriveIndexList rebuilt from the filter verdicts and put in the console's order.
    void RebuildAndSortDriveIndexList();
    // A drive changed outside a load (it went offline): its verdict again, so the next
    // rebuild shows or hides it. The caller holds HostDataLock.
    void RefilterDrive(TDriveRecord &drive);

private:
    struct TLoad;
    void PrepareHost(TLoad &load, THostFolderListing &listing);
    // Whether the report brings the host back online (HostOnline).
    bool CameOnline(const TLoad &load) const;
    // A report without disks keeps the host's dummy drive of the last one; false when
    // there is none to keep.
    static bool KeepDummy(TLoad &load);
    void ReadHostFields(TLoad &load);
    void ApplyHostFields(TLoad &load, THostFolderListing &listing);
    void RaiseAgentDriveEvents(TLoad &load);
    void LoadDrives(TLoad &load);
    void RaiseConditionEvents(TLoad &load, TDriveRecord &drive);
    void UploadDrive(TLoad &load, TDriveRecord &drive, int diskNumber);
    void RemoveVanishedDrives(TLoad &load);
    void SaveDriveChangeCopy(TLoad &load, bool added);
    // The report file read into the load; false (with the error) when it is incomplete.
    static bool ReadLoadReport(TLoad &load, const QString &fileName, THostFolderListing *listing = nullptr);
    // Loads a report after a download, its file read into the load already.
    Result<PHostData> LoadDownloaded(TLoad &load, const QString &hostKey, int startFlag, THostFolderListing &listing);
    // Every step of a load after the file was read; false (logged, with the error) when it
    // failed.
    bool LoadReport(TLoad &load, THostFolderListing &listing);
    void RaiseHostEvent(TLoad &load, const QString &text, int code, const QString &stamp = QString());
    void Raise(TLoad &load, TDriveRecord *drive, const QString &text, int code, bool logAlways,
               const QString &stamp = QString());

    TDataModel &m_model;
    const TServerSettings &m_settings;
    IDriveEventSink &m_events;
    const IClock &m_clock;
    TDriveFilter m_filter;
    TDriveIndexCompare m_compare;
    IDriveUpload *m_upload = nullptr;
    std::function<void(const QString &)> m_activity;
    std::function<void(bool verdictsChanged)> m_reorder;
    bool m_filterVerdictChanged = false; // a drive's FilterMatch changed since the last rebuild
    QSet<QString> m_warnedStamps;        // hosts whose agent wrote drive events without a time
};

} // namespace kvl
