#pragma once
// A pipe server over a small data model in a private data folder, and the pipe client
// tool as its peer, run as a child process while the main thread keeps its event loop
// turning (sorts asked over the pipe run there).
#include "core/model/containers.h"
#include "core/model/drive_list_display.h"
#include "core/server/pipe_notifier.h"
#include "core/server/pipe_query.h"
#include "core/server/pipe_server.h"
#include "core/server/single_instance.h"
#include "support/temp_data_folder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

// Texts in failure messages as text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace kvl::test {

struct TClientRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// The pipe client tool, started; Finish waits for it with the event loop running.
class TPipeClientProcess {
public:
    static constexpr int WaitMs = 20000;

    TPipeClientProcess(const QString &socket, const QStringList &arguments, const QString &clientSocket = QString())
    {
        QStringList all{QStringLiteral(KVL_TOOLS_DIR "/pipe_client.py"), QStringLiteral("--socket"), socket};
        if (!clientSocket.isEmpty())
            all << QStringLiteral("--client-socket") << clientSocket;
        m_process.start(QStringLiteral(KVL_PYTHON), all + arguments);
    }
    ~TPipeClientProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(WaitMs);
        }
    }
    QProcess &Process() { return m_process; }
    // Runs the event loop until a line of output came; gives it without its line break.
    QString WaitForLine()
    {
        Spin([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; });
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    TClientRun Finish()
    {
        Spin([this] { return m_process.state() == QProcess::NotRunning; });
        return {m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1,
                QString::fromUtf8(m_process.readAllStandardOutput()),
                QString::fromUtf8(m_process.readAllStandardError())};
    }
    static void Spin(const std::function<bool()> &done, int timeoutMs = WaitMs)
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        poll.start(5);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        if (!done())
            loop.exec();
    }

private:
    QProcess m_process;
};

class TPipeFixture : public ::testing::Test {
protected:
    TPipeFixture()
        : SocketPath(LocalSocketName(Folder.Path(), QString::fromLatin1(kServicePipeName))),
          ClientSocketPath(LocalSocketName(Folder.Path(), QString::fromLatin1(kClientPipeName)))
    {
    }

    void StartServer()
    {
        Server = std::make_unique<TPipeServer>(SocketPath, [this](const QString &name, const TPipeMessage &request,
                                                                  TPipeMessage &reply) {
            return Handler.ProcessQuery(name, request, reply);
        });
        const Status created = Server->CreatePipe();
        ASSERT_TRUE(created.IsOk()) << created.Error().toStdString();
    }

    TClientRun Run(const QStringList &arguments)
    {
        TPipeClientProcess client(SocketPath, arguments, ClientSocketPath);
        return client.Finish();
    }
    // The reply bytes of a query, in hex.
    QString Query(const QString &text, const QStringList &options = {})
    {
        return Run(QStringList{QStringLiteral("query"), text} + options).Out.trimmed();
    }

    // A host with drives of the given models; drives whose model starts with "hidden"
    // do not pass the filters. The display order is rebuilt.
    PHostData AddHost(const QString &name, const QStringList &models)
    {
        QMutexLocker lock(&Model.HostDataLock);
        auto host = std::make_unique<THostData>();
        InitializeHostData(*host);
        host->HostName = name;
        host->Port = 61230;
        host->HostKey = name.toUpper() + QStringLiteral("_61230");
        for (const QString &model : models) {
            auto drive = std::make_unique<TDriveRecord>();
            InitDriveRecord(drive.get());
            drive->Host = host.get();
            drive->Model = model;
            drive->Serial = QStringLiteral("S-") + model;
            drive->FilterMatch = !model.startsWith(QLatin1String("hidden"));
            Model.DriveList.Append(host->HostKey, std::move(drive));
        }
        PHostData record = Model.HostList.Append(std::move(host));
        RebuildDriveIndexList(Model);
        return record;
    }

    TTempDataFolder Folder;
    QString SocketPath;
    QString ClientSocketPath;
    // The repaint notices of the drive list go to the console program's pipe.
    void UseConsolePipe()
    {
        Notifier = std::make_unique<TPipeRepaintNotifier>(ClientSocketPath);
        Display.RepaintNotice().SetNotifier(Notifier.get());
    }

    TDataModel Model;
    TDriveListDisplay Display{Model};
    std::unique_ptr<TPipeRepaintNotifier> Notifier;
    std::vector<int> SortedColumns;
    TMainThreadSorter Sorter{[this](int column) {
        SortedColumns.push_back(column);
        Display.SortDriveIndexList(column);
    }};
    TPipeQueryHandler Handler{Model, &Sorter};
    std::unique_ptr<TPipeServer> Server;
};

} // namespace kvl::test
