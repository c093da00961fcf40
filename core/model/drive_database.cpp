/*
 * Hands each accepted drive to the database program as a child process, with its values as
 * separate arguments. Uploads start at once while fewer than MaxRunning programs run; otherwise
 * they wait in a FIFO queue of at most QueueLimit jobs, and any beyond that are dropped. Every
 * process is parented to m_owner and tracked in m_running together with its summary file. Ended
 * runs when the process finishes or fails to start: it removes the summary file, frees the slot
 * and lets StartNext start queued jobs. The destructor drops the queue and gives running programs
 * a shared grace period.
 */
#include "core/model/drive_database.h"

#include "core/model/host_data.h"
#include "core/model/report_readers.h"
#include "core/server/settings.h"
#include "foundation/log.h"
#include "foundation/paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>

namespace kvl {

namespace {

// The name up to its last dot, so "KorvanelDB.exe" gives "KorvanelDB".
QString DatabaseProgramBaseName()
{
    const QString name = QString::fromLatin1(kDatabaseProgramName);
    return name.left(name.lastIndexOf(QLatin1Char('.')));
}

// Each of the three entries keeps its "/Host=", "/Model=" or "/Serial=" prefix, since
// DatabaseArguments builds them so.
QString WhoseUpload(const QStringList &arguments)
{
    // Host, model and serial: the first three values after the two command words.
    return arguments.mid(2, 3).join(QLatin1Char(' '));
}

} // namespace

QString FindDatabaseTool(const QString &programFolder)
{
    QDir dir(programFolder);
    // Name filters match without regard to case; the name with ".exe" wins over the bare one.
    QStringList found = dir.entryList({QString::fromLatin1(kDatabaseProgramName), DatabaseProgramBaseName()},
                                      QDir::Files | QDir::Hidden, QDir::Name);
    // Longest name first, so the ".exe" name sorts ahead of the bare one; being stable, names of
    // equal length keep their name order.
    std::stable_sort(found.begin(), found.end(), [](const QString &a, const QString &b) {
        return a.size() > b.size();
    });
    return found.isEmpty() ? QString() : dir.filePath(found.first());
}

bool IsDatabaseToolPresent(const QString &programFolder)
{
    return !FindDatabaseTool(programFolder).isEmpty();
}

// None of the replacements produces a character that another one replaces, so the order of the
// three steps does not change the result.
QString EscapeDatabaseArgument(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('"'), QLatin1Char(' '));
    escaped.replace(QLatin1Char('\''), QLatin1Char(','));
    escaped.replace(QLatin1Char('\r'), QLatin1String("#13#"));
    return escaped;
}

QStringList DatabaseArguments(const TDriveRecord &drive, const QString &smartText, const QString &summaryFile)
{
    // The description is cut at its first NUL character; without one it is passed whole.
    const qsizetype zero = drive.DescriptionText.indexOf(QChar(0));
    const std::pair<const char *, QString> values[] = {
        {"/Host=", drive.Host ? drive.Host->HostName : QString()},
        {"/Model=", drive.Model},
        {"/Serial=", drive.Serial},
        {"/Firmware=", drive.Firmware},
        {"/Family=", drive.DiskFamily},
        {"/FormFactor=", drive.FormFactor},
        {"/Capacity=", QString::number(drive.TotalSize)},
        {"/Interface=", drive.Interface},
        {"/TempC=", QString::number(drive.Temperature)},
        {"/Health=", QString::number(drive.Health)},
        {"/Perf=", QString::number(drive.Performance)},
        {"/PowerOnTime=", drive.PowerOnTime},
        {"/RemainingTime=", drive.RemainingLifetime},
        {"/Text=", zero < 0 ? drive.DescriptionText : drive.DescriptionText.left(zero)},
        {"/Smart=", smartText},
        {"/SIFile=", summaryFile},
    };
    // The two command words take indexes 0 and 1 and the values follow in the order of the array,
    // which puts host, model and serial at 2 to 4, where WhoseUpload reads them.
    QStringList arguments{QString::fromLatin1(kDatabaseCommandKVL), QString::fromLatin1(kDatabaseCommandAdd)};
    for (const auto &[name, value] : values)
        arguments.append(QLatin1String(name) + EscapeDatabaseArgument(value));
    return arguments;
}

TDriveDatabase::TDriveDatabase(const TServerSettings &settings, QString programFolder, QString summaryFolder)
    : m_settings(settings), m_programFolder(std::move(programFolder)), m_summaryFolder(std::move(summaryFolder)),
      m_owner(std::make_unique<QObject>())
{
}

QString TDriveDatabase::SummaryFolder() const
{
    // The folder is created on each call, just before a summary is written, and never at
    // construction.
    QDir().mkpath(m_summaryFolder);
    return m_summaryFolder;
}

TDriveDatabase::~TDriveDatabase()
{
    // Queued jobs never start now, so their summary files are removed here.
    for (const TJob &job : m_queue)
        QFile::remove(job.SummaryFile);
    m_queue.clear();
    // The programs still running get a short while to read their summary file.
    const QDeadlineTimer deadline(CloseWaitMs);
    for (const TRunning &running : m_running) {
        // Without this, a finished signal could call Ended, which erases from m_running while this
        // loop iterates over it.
        QObject::disconnect(running.Process, nullptr, m_owner.get(), nullptr);
        if (!running.Process->waitForFinished(int(deadline.remainingTime()))) {
            // A program still running once the deadline has passed is killed and given up to one
            // more second.
            running.Process->kill();
            running.Process->waitForFinished(1000);
        }
        QFile::remove(running.SummaryFile);
    }
}

void TDriveDatabase::RemoveStaleSummaryFiles()
{
    QDir dir(m_summaryFolder);
    // Every file with the prefix is removed, including those of uploads that are running now.
    for (const QString &name :
         dir.entryList({QString::fromLatin1(kSummaryFilePrefix) + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
}

bool TDriveDatabase::Accepts(const TDriveRecord &drive) const
{
    // A negative health means unknown, and a drive without capacity is not stored;
    // UploadDriveInfoToDatabase applies the same conditions.
    return m_settings.StoreInDatabase && drive.Health >= 0 && drive.TotalSize > 0
           && IsDatabaseToolPresent(m_programFolder);
}

void TDriveDatabase::UploadDriveInfoToDatabase(const TDriveRecord &drive, const QString &smartText,
                                               const QString &summaryFile)
{
    // The cheap conditions are checked first, so the folder is searched only when an upload can
    // actually happen.
    const QString program = m_settings.StoreInDatabase && drive.Health >= 0 && drive.TotalSize > 0
                                ? FindDatabaseTool(m_programFolder)
                                : QString();
    if (program.isEmpty()) {
        if (!summaryFile.isEmpty())
            QFile::remove(summaryFile);
        return;
    }
    TJob job{program, DatabaseArguments(drive, smartText, summaryFile), summaryFile};
    if (Running() < MaxRunning) {
        Start(std::move(job));
        return;
    }
    // Once QueueLimit jobs wait, further uploads are logged with their host, model and serial and
    // then dropped.
    if (Queued() >= QueueLimit) {
        WriteLog(QStringLiteral("Drive database upload dropped, %1 waiting: %2")
                     .arg(Queued())
                     .arg(WhoseUpload(job.Arguments)));
        if (!summaryFile.isEmpty())
            QFile::remove(summaryFile);
        return;
    }
    m_queue.push_back(std::move(job));
}

void TDriveDatabase::Start(TJob job)
{
    auto *process = new QProcess(m_owner.get());
    process->setProgram(job.Program);
    process->setArguments(job.Arguments);
    process->setWorkingDirectory(m_programFolder);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // The process is recorded before start(), so Ended finds it even if a start failure is
    // reported during start().
    m_running.push_back({process, job.SummaryFile});
    m_peakRunning = std::max(m_peakRunning, Running());

    // With m_owner as the context, these handlers stop running once m_owner is destroyed.
    QObject::connect(process, &QProcess::finished, m_owner.get(), [this, process] { Ended(process); });
    QObject::connect(process, &QProcess::errorOccurred, m_owner.get(), [this, process](QProcess::ProcessError error) {
        // Every other error is followed by finished.
        if (error == QProcess::FailedToStart)
            Ended(process);
    });
    // The timer is a child of the process and is destroyed with it; kill() leads to finished, and
    // from there to Ended.
    auto *timeout = new QTimer(process);
    timeout->setSingleShot(true);
    QObject::connect(timeout, &QTimer::timeout, process, [process, whose = WhoseUpload(job.Arguments)] {
        WriteLog(QStringLiteral("Drive database program ended after its time-out: ") + whose);
        process->kill();
    });
    timeout->start(ProgramTimeout);
    process->start();
}

void TDriveDatabase::Ended(QProcess *process)
{
    const auto it = std::find_if(m_running.begin(), m_running.end(),
                                 [process](const TRunning &running) { return running.Process == process; });
    // A second call for the same process, such as a finished signal arriving after FailedToStart,
    // finds nothing and returns here.
    if (it == m_running.end())
        return;
    if (!it->SummaryFile.isEmpty())
        QFile::remove(it->SummaryFile);
    m_running.erase(it);
    // Disconnecting stops any later signal from reaching Ended; deleteLater is used because this
    // code runs inside the process's own signal.
    process->disconnect(m_owner.get());
    process->deleteLater();
    // The slot freed here goes to the oldest queued job.
    StartNext();
}

void TDriveDatabase::StartNext()
{
    while (Running() < MaxRunning && !m_queue.empty()) {
        TJob job = std::move(m_queue.front());
        m_queue.pop_front();
        Start(std::move(job));
    }
}

} // namespace kvl
