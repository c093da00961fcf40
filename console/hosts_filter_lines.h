#pragma once
// The candidates of the host selection window, without widgets: one text line of six
// comma fields per candidate (host, port, description, the identity learnt by the probe,
// "1"/"0" checked, status or "*NI*" before the probe), each line tagged with 1000 + its
// position at loading. Also the known-client scan and the duplicate test of OK.
#include "foundation/result.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

namespace kvl {

inline constexpr char kNotProbed[] = "*NI*";
inline constexpr int kFilterSortLimit = 5000; // from this many lines the source order stays
inline constexpr int kMaxProbes = 5;
inline constexpr int kProbePort = 61230;
inline constexpr char kFilteredLogName[] = "Filtered.txt";
inline constexpr char kFilterErrorLogName[] = "FilterLog.txt";
inline constexpr char kKnownClientsDone[] = "--DONE--";
inline constexpr int kFilterTagBase = 1000;

enum THostsFilterField { FieldHost = 1, FieldPort = 2, FieldDescription = 3, FieldOther = 4, FieldChecked = 5,
                         FieldStatus = 6 };

// "*" any run, "?" one character, "[set]" (ranges "a-z", "!" or "^" first negates) one of
// a set; case-insensitive over the whole text.
bool MatchesHostMask(const QString &text, const QString &mask);

// The trimmed value of the first "Key=value" line (CR or LF separated) whose name is
// exactly the key; empty when none.
QString GetResponseValue(const QString &text, const QString &key);

struct TProbeRequest {
    int Tag = 0;
    QString Host;
    int Port = kProbePort;
};

// Columns of the list: the host as given, the port probed, what the probe learnt (the
// computer name of an address, the address of a name), the status.
enum THostsFilterColumn { ColumnHost = 0, ColumnPort = 1, ColumnOther = 2, ColumnStatus = 3, HostsFilterColumnCount = 4 };

class THostsFilterLines {
public:
    // Raw candidate lines (host[,port[,description]]) into the six-field form, every one
    // checked; sorted (current column and direction) below kFilterSortLimit lines.
    void Load(const QStringList &raw);

    int Count() const { return int(m_lines.size()); }
    const QString &Line(int index) const { return m_lines[index]; }
    QString Field(int index, int field) const;
    const QStringList &Lines() const { return m_lines; }
    // The port the line's agent is asked on: its own when it names one, else the probe port.
    int ProbePortOf(int index) const;
    // The port of lines that name none: the one the source was given (a range's typed
    // port), kProbePort when that is no port. Set before Load: the port column sorts by it.
    void SetProbePort(int port) { m_probePort = port >= 1 && port <= 65535 ? port : kProbePort; }
    int SelectedCount() const;

    int SortColumn() const { return m_sortColumn; }
    int SortDirection() const { return m_sortDirection; }
    // A header click: that column (THostsFilterColumn), the direction negated (on any
    // column), then sorted.
    void HeaderClicked(int column);
    void Order();

    void Toggle(int index);
    void SelectAll(bool value);
    void SelectMask(const QString &mask, bool value);

    // The next line that needs a probe, walked with a cursor in the current order; none
    // when every line has had one.
    bool NextProbe(TProbeRequest &request);
    // A probe's outcome into its line (found by tag). False when no line has the tag.
    bool ApplyProbe(int tag, int result, const QString &agentVersion, bool isService, const QString &statusText);

    // OK with duplicate prevention: every checked line of a known client is unchecked;
    // the log lines ("HOST = OTHER") of those dropped.
    QStringList DropKnownClients(const QStringList &knownClients);
    // HOST (an address) is known by the learnt OTHER name, a name by itself.
    static bool IsKnownClient(const QString &line, const QStringList &knownClients, QStringList &log);

    // host, port and description of every (or every checked) line; trailing empty fields
    // dropped. Written whole.
    QStringList ExportLines(bool onlySelected) const;
    Status ExportHostList(const QString &fileName, bool onlySelected) const;

private:
    void RebuildTagIndex();
    void SetField(int index, int field, const QString &value);

    QStringList m_lines;
    QList<int> m_tags;
    QHash<int, int> m_indexOfTag;
    QList<bool> m_probeStarted; // by tag - 1000
    qsizetype m_probeCursor = 0;
    int m_sortColumn = 0;
    int m_sortDirection = 1;
    int m_probePort = kProbePort;
};

// "COMPUTERNAME=address" of every host folder whose newest report is complete and names
// both; "--DONE--" last. Stops early (without the last line) when `stop` is set.
QStringList ScanKnownClients(const QString &hostDataRoot, const std::atomic<bool> &stop,
                             const std::function<void(int found)> &progress = {});

// The scan on a thread of its own; Progress and Finished reach the creator's thread.
class TKnownClientScan : public QObject {
    Q_OBJECT
public:
    explicit TKnownClientScan(QObject *parent = nullptr);
    ~TKnownClientScan() override;
    void Start(const QString &hostDataRoot);
    bool IsRunning() const { return m_running; }
    const QStringList &KnownClients() const { return m_clients; }

signals:
    void Progress(int found);
    void Finished();

private:
    struct TShared;
    std::shared_ptr<TShared> m_shared;
    QStringList m_clients;
    bool m_running = false;
};

} // namespace kvl

#include "core/jobs/host_process.h"

namespace kvl {

// The status probes of the selection window: at most kMaxProbes at once, each line once,
// results written into the lines on the creator's thread. Once stopped, finishing probes
// only count.
class THostsFilterProbes : public QObject {
    Q_OBJECT
public:
    THostsFilterProbes(THostsFilterLines &lines, THostProcessSettings settings, QObject *parent = nullptr);
    // Starts probes while fewer than the limit run.
    void ThreadSchedule();
    void Stop() { m_stopped = true; }
    bool Stopped() const { return m_stopped; }
    int RunningProbes() const { return m_running; }
    int MostAtOnce() const { return m_mostAtOnce; }

signals:
    void LinesChanged();
    void AllProbed();

private:
    void ThrFinish(THostProcess *job);

    THostsFilterLines &m_lines;
    THostProcessSettings m_settings;
    int m_running = 0;
    int m_mostAtOnce = 0;
    bool m_stopped = false;
};

} // namespace kvl
