#pragma once
// One interactive server per data folder. A lock file in the data folder says that an
// instance runs; the running instance listens on a local socket for the command of a
// second start ("SHOW " or "TERMINATE " and the day's date serial) and confirms each
// command it takes, so the second start knows whether it was handed over.
#include "foundation/copy_data.h"
#include "foundation/result.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace kvl {

inline constexpr char kInstanceName[] = "KorvanelFleetwiseServer";
inline constexpr char kInstanceLockFileName[] = "korvanel-server.lock";
inline constexpr char kShowCommand[] = "SHOW ";
inline constexpr char kTerminateCommand[] = "TERMINATE ";
// The reply of a running instance that took a command.
inline constexpr char kInstanceConfirmation[] = "OK";
// The reply of a run without a window (the service) to a command it does not take.
inline constexpr char kInstanceNoWindow[] = "NOWINDOW";
// Only this many characters of a received text are looked at.
inline constexpr int kInstanceTextLimit = 99999;

enum class TInstanceCommand { None, Show, Terminate };

// "SHOW " or "TERMINATE " followed by the whole days from 1899-12-30 to the day.
QString MakeInstanceCommand(TInstanceCommand command, const QDate &today);
// What a received message asks: only a text (data identifier 0) counts, "TERMINATE" or
// "SHOW" at its start, case exact.
TInstanceCommand ParseInstanceCommand(const TCopyDataMessage &message);

// A local socket of a data folder: the socket file of that name inside the folder, so
// that servers of different data folders do not meet and the folder's permissions guard
// it; a folder whose path is too long for a socket address gets a socket in a private
// runtime folder, named after a hash of the path. Empty when no such folder can be had.
QString LocalSocketName(const QString &dataFolder, const QString &name);
// The local socket of the instance of a data folder.
QString InstanceSocketName(const QString &dataFolder);

// The peer of a local socket runs as this process's user.
bool PeerIsOwner(const QLocalSocket &socket);

enum class TInstanceState { Owner, OtherRunning, Failed };

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    TSingleInstance(QString lockFile, QString socketName, QObject *parent = nullptr);
    // The instance of the data folder (GetDataFolder when empty).
    static std::unique_ptr<TSingleInstance> ForDataFolder(const QString &dataFolder = QString());
    ~TSingleInstance() override;

    // Takes the lock and, with listen, starts listening. OtherRunning: a live process
    // holds the lock (a lock left by a dead process is taken over). Failed: the lock file
    // cannot be made (ErrorText says why).
    TInstanceState Acquire(bool listen = true);
    // Stops listening and gives the lock up.
    void Release();
    bool IsOwner() const;
    bool IsListening() const;
    QString ErrorText() const { return m_error; }
    QString SocketName() const { return m_socketName; }
    // Only this command is taken; any other is answered kInstanceNoWindow, so that the
    // second start can say who holds the folder. None: every command.
    void AcceptOnly(TInstanceCommand command) { m_acceptOnly = command; }

signals:
    // A command taken and confirmed; emitted after the confirmation went out.
    void CommandReceived(kvl::TInstanceCommand command);

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket *socket);

    QString m_lockPath;
    QString m_socketName;
    QString m_error;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    TInstanceCommand m_acceptOnly = TInstanceCommand::None;
};

enum class TInstanceAnswer {
    Confirmed, // the running instance took the command
    NoWindow,  // a run without a window holds the folder and does not take it
};

// Sends a command to the running instance and waits for its answer, all within
// timeoutMs. An error when no instance listens, the write fails or no answer came.
Result<TInstanceAnswer> SendInstanceCommand(const QString &socketName, const QString &text,
                                            int timeoutMs = kCopyDataTimeoutMs);

// Whether the server that holds a data folder takes commands from a second start. A run
// without a window (the service) holds the folder but takes none.
bool InstanceTakesCommands(const QString &socketName, int timeoutMs = kCopyDataTimeoutMs);
// What a second start says when a run without a window holds the data folder: that the
// service runs there, and how to reach a window (stop the service, or another folder).
// serviceUnit: the installed unit, stopped through systemctl; empty when no unit is
// installed, and the service is ended by a second start's "/TERMINATE" instead.
QString WindowlessInstanceText(const QString &dataFolder, const QString &serviceUnit);

} // namespace kvl
