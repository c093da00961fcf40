#pragma once
// The drive database: every drive a received report brings is handed to the product's
// database program, one start per drive, with the drive's identity, state and texts as
// arguments. The program runs on its own; a few run at once and the rest wait in a
// bounded queue, so that a poll cycle of a large fleet cannot start thousands of them.
#include "core/model/report_loader.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <vector>

class QObject;
class QProcess;

namespace kvl {

class TServerSettings;

// The program, looked for beside this one without regard to case, with or without ".exe".
inline constexpr char kDatabaseProgramName[] = "KorvanelDB.exe";
// The words that open the program's arguments.
inline constexpr char kDatabaseCommandKVL[] = "*KVL*";
inline constexpr char kDatabaseCommandAdd[] = "*ADD*";
// The folder of the data folder that holds the summary files handed to the program.
inline constexpr char kDatabaseSummaryFolder[] = "dbupload";

// The path of the database program in the folder, empty when there is none.
QString FindDatabaseTool(const QString &programFolder);
bool IsDatabaseToolPresent(const QString &programFolder);

// Every double quote becomes a blank, every apostrophe a comma, every carriage return
// "#13#"; line feeds and everything else stay. The program reads its values so.
QString EscapeDatabaseArgument(const QString &text);

// The program's arguments for a drive, every value escaped. Each value is one argument
// of its own, so no text of a report can add or split arguments.
QStringList DatabaseArguments(const TDriveRecord &drive, const QString &smartText, const QString &summaryFile);

class TDriveDatabase : public IDriveUpload {
public:
    static constexpr int MaxRunning = 4;
    static constexpr int MaxQueued = 1000;
    // A program still running after this long is ended, so that it gives its place back.
    static constexpr int ProgramTimeoutMs = 120000;
    // Closing waits at most this long for the programs still running.
    static constexpr int CloseWaitMs = 5000;

    // The settings are read at every upload. Summary files go to summaryFolder, which
    // belongs to this upload alone; it is made only when a summary is about to be written,
    // so a server that stores nothing in the database leaves no empty folder behind.
    TDriveDatabase(const TServerSettings &settings, QString programFolder, QString summaryFolder);
    ~TDriveDatabase() override;
    TDriveDatabase(const TDriveDatabase &) = delete;
    TDriveDatabase &operator=(const TDriveDatabase &) = delete;

    // Summary files an earlier run left behind (a crash, a kill) are removed.
    void RemoveStaleSummaryFiles();

    bool Accepts(const TDriveRecord &drive) const override;
    QString SummaryFolder() const override;
    void Upload(const TDriveRecord &drive, const QString &smartText, const QString &summaryFile) override
    {
        UploadDriveInfoToDatabase(drive, smartText, summaryFile);
    }

    // Starts the program for the drive, or queues the start while MaxRunning run. Nothing
    // happens for a missing program, StoreInDatabase off, unknown health or no capacity;
    // an upload that cannot be queued is dropped with a log line. The summary file is
    // removed when its program has ended, or at once when none is started for it.
    void UploadDriveInfoToDatabase(const TDriveRecord &drive, const QString &smartText, const QString &summaryFile);

    int Running() const { return int(m_running.size()); }
    int Queued() const { return int(m_queue.size()); }
    // The most programs that ever ran at once.
    int PeakRunning() const { return m_peakRunning; }
    // The limits in force; tests lower them.
    int ProgramTimeout = ProgramTimeoutMs;
    int QueueLimit = MaxQueued;

private:
    struct TJob {
        QString Program;
        QStringList Arguments;
        QString SummaryFile;
    };
    struct TRunning {
        QProcess *Process;
        QString SummaryFile;
    };
    void StartNext();
    void Start(TJob job);
    void Ended(QProcess *process);

    const TServerSettings &m_settings;
    QString m_programFolder;
    QString m_summaryFolder;
    std::deque<TJob> m_queue;
    std::vector<TRunning> m_running;
    int m_peakRunning = 0;
    // Parent of the processes: their signals stop reaching this object once it is gone.
    std::unique_ptr<QObject> m_owner;
};

} // namespace kvl
