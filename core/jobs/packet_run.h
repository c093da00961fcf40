#pragma once
// A run of command packets: one packet per target host, sent by host jobs at most
// MaxJobs at once, in the order the hosts were added. Each packet and its outcome go to
// the host's and the global event log; the progress ("n / N", percent), the jobs' log
// lines and the failures are told to whoever shows them. One run at a time: the next
// run empties the list.
#include "core/jobs/command_packets.h"
#include "core/jobs/host_job_batch.h"
#include "core/jobs/host_process.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <atomic>
#include <functional>

namespace kvl {

class TEventProcessor;
class TPollList;
struct TDataModel;

struct TPacketEntry {
    QString Key;         // "host:port" as added
    QString Host;
    int Port = 0;
    TPacket Packet;
    bool Started = false;
};

// The packets of a run as they are built, one entry per target host.
struct TPacketList {
    QList<TPacketEntry> Entries;
    QHash<QString, int> Index; // upper-cased key to entry
};

// What a run needs of the server, handed in so that tests build one over their own.
struct TPacketRunContext {
    TDataModel &Model;
    TEventProcessor &Events;
    const TPollList &PollList;
    THostProcessSettings JobSettings; // completed with the cancel flag
    std::atomic<bool> &CancelJobs;    // shared with the host list dialog
    int MaxJobs = 5;
    int DefaultPort = 61230;
};

class TPacketRun : public QObject {
    Q_OBJECT
public:
    explicit TPacketRun(TPacketRunContext context, QObject *parent = nullptr);

    // For the jobs started from now on (the agent code page may have changed).
    void SetJobSettings(THostProcessSettings settings);

    // Empties the list being built for a new run. The list of a run that goes on is its
    // own: building the next one never touches it.
    void Clear();
    // The list being built, taken out to wait until the run under way is over, and put
    // back to be started then.
    TPacketList TakeList();
    void RestoreList(TPacketList list);
    // The entry of the host, added with an empty packet of the kind when new. `added`
    // tells which.
    int FindOrAdd(const QString &hostName, int port, TPacketKind kind, bool *added = nullptr);
    // Per-drive lines: kept sorted, a line the packet holds already is not added again.
    void AddSortedLine(int entry, const QString &line);
    TPacket &PacketOf(int entry) { return m_list.Entries[entry].Packet; }
    // Removes the entries whose packet has no line (a packet that could not be built).
    void DropEmptyPackets();
    const QList<TPacketEntry> &Entries() const { return m_list.Entries; }
    int Count() const { return int(m_list.Entries.size()); }

    // Starts the jobs of the list built. False when the list is empty or another run is
    // busy (nothing starts).
    bool Start();
    bool IsRunning() const { return m_running; }
    // A run goes on and was not cancelled: a new one must wait for its end.
    bool IsBusy() const { return m_running && !m_context.CancelJobs; }
    int RunningJobs() const { return m_batch.Running(); }
    int FinishedJobs() const { return m_batch.FinishedCount(); }
    // "finished / entries"
    QString CountText() const;
    int Percent() const { return m_batch.Percent(); }

    // Asked before each packet goes out (the "/DEBUG" question); false keeps it unsent
    // and counts it as done. Unset: every packet goes.
    std::function<bool(const QString &host, int port, const QString &packetText)> AllowSend;

    // What a fetch brought, for the handler of its caller.
    struct TFetchOutcome {
        QString Host;
        int Port = 0;
        int Op = 0;
        int Result = kJobNoResult;
        QStringList Lines;
    };
    using TFetchHandler = std::function<void(const TFetchOutcome &outcome)>;
    // Fetches the agent's configuration (operation 3) or project log (operation 6) outside
    // any run: the request and, when it worked, its success go to the logs; the handler
    // gets the reply in this thread.
    void Fetch(const QString &hostName, int port, int op, TFetchHandler handler);

    // A host's command or outcome line in its and the global log.
    void LogHost(const QString &hostName, int port, int code, const QString &text);

    // " -> Error (code) text @ host [port]"
    static QString FailureLine(int result, const QString &host, int port);

signals:
    void LogLine(const QString &line);   // a job's log line or a failure
    void Progress(const QString &countText, int percent);
    void JobStarted();
    void JobEnded();
    // Every packet started and no job runs, or the run was cancelled. The custom reply is
    // the command line of the last finished packet, if it carried one.
    void Ended(const QString &customReply);

private:
    void StartJob(int entry);
    void PacketFinish(THostProcess *job, int entry, quint64 generation);

    TPacketRunContext m_context;
    TPacketList m_list;               // being built
    QList<TPacketEntry> m_entries;    // of the run started last
    THostJobBatch m_batch;
    bool m_running = false;
    quint64 m_generation = 0;
    QString m_customReply;
};

} // namespace kvl
