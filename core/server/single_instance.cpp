/*
 * Keeps one server per data folder. A lock file in the folder marks the owner, who may also listen
 * on a local socket for commands from later starts. A later start sends "TERMINATE" or "SHOW"
 * framed by EncodeCopyData; the owner reads it through TakeCopyData, answers with a confirmation
 * or a no-window reply, and then emits CommandReceived. Acquire has to hold the lock before it
 * opens the socket, and Release closes both. Socket paths too long for a socket address move to a
 * private runtime folder under a hashed name.
 */
#include "core/server/single_instance.h"

#include "core/server/command_line.h"
#include "foundation/data_folder.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvl {

namespace {

// A socket address holds 108 bytes with its terminating NUL; keep a margin.
constexpr int kMaxSocketPathBytes = 100;

// Base of the day count appended to commands: MakeInstanceCommand(…, 1900-01-01) appends 2.
const QDate kDateSerialBase(1899, 12, 30);

// A folder that only this user can enter: another user could otherwise take the socket
// name first, or replace the socket between two starts.
bool IsPrivateFolder(const QString &folder)
{
    struct stat info {};
    // lstat does not follow links, so a symbolic link to someone else's folder is never taken for
    // a directory.
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    // Mode 0700 passes; 0755 fails, because 0755 & 077 gives 055.
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

QString PrivateRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The runtime folder is used only when it passes the same ownership and mode check.
    if (!runtime.isEmpty() && IsPrivateFolder(runtime))
        return runtime;
    // For example, korvanel-1000 in the temporary folder for user id 1000.
    const QString own = QDir::temp().filePath(QStringLiteral("korvanel-%1").arg(::geteuid()));
    // mkdir fails on an existing name: whoever made it must be this user with owner-only rights.
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    // Empty when neither folder is private; LocalSocketName then gives an empty name.
    return IsPrivateFolder(own) ? own : QString();
}

} // namespace

// The local socket's permissions already keep other users out; the peer's user is
// checked as well, since a socket in a shared temporary folder may be reachable.
bool PeerIsOwner(const QLocalSocket &socket)
{
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    const int fd = int(socket.socketDescriptor());
    // A socket that is not connected has descriptor -1; SO_PEERCRED reports the connecting
    // process's user.
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

QString MakeInstanceCommand(TInstanceCommand command, const QDate &today)
{
    const QString head = QString::fromLatin1(command == TInstanceCommand::Terminate ? kTerminateCommand : kShowCommand);
    return head + QString::number(kDateSerialBase.daysTo(today));
}

TInstanceCommand ParseInstanceCommand(const TCopyDataMessage &message)
{
    // Only messages with data id 0 carry instance commands.
    if (message.DataId != 0)
        return TInstanceCommand::None;
    // Only the prefix is checked, so the appended day number and any other trailing text are
    // ignored.
    const QString text = message.Text().left(kInstanceTextLimit);
    if (text.startsWith(QLatin1String("TERMINATE")))
        return TInstanceCommand::Terminate;
    if (text.startsWith(QLatin1String("SHOW")))
        return TInstanceCommand::Show;
    return TInstanceCommand::None;
}

QString LocalSocketName(const QString &dataFolder, const QString &name)
{
    const QString inFolder = QDir(dataFolder).filePath(name);
    // The limit counts UTF-8 bytes, because a socket address holds bytes, not characters.
    if (inFolder.toUtf8().size() <= kMaxSocketPathBytes)
        return inFolder;
    const QString runtime = PrivateRuntimeFolder();
    if (runtime.isEmpty())
        return QString();
    // The cleaned path lets "dir/" and "dir" share one name; 16 hex digits keep the first 8 bytes
    // of the SHA-1.
    const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(dataFolder).toUtf8(), QCryptographicHash::Sha1);
    return QDir(runtime).filePath(name + QLatin1Char('-') + QString::fromLatin1(hash.toHex().left(16)));
}

QString InstanceSocketName(const QString &dataFolder)
{
    return LocalSocketName(dataFolder, QString::fromLatin1(kInstanceName));
}

TSingleInstance::TSingleInstance(QString lockFile, QString socketName, QObject *parent)
    : QObject(parent), m_lockPath(std::move(lockFile)), m_socketName(std::move(socketName))
{
}

std::unique_ptr<TSingleInstance> TSingleInstance::ForDataFolder(const QString &dataFolder)
{
    // An empty folder means the default data folder.
    const QString folder = dataFolder.isEmpty() ? GetDataFolder() : dataFolder;
    return std::make_unique<TSingleInstance>(QDir(folder).filePath(QString::fromLatin1(kInstanceLockFileName)),
                                             InstanceSocketName(folder));
}

TSingleInstance::~TSingleInstance()
{
    Release();
}

TInstanceState TSingleInstance::Acquire(bool listen)
{
    // A repeated call by the owner returns at once and does not open a second server.
    if (IsOwner())
        return TInstanceState::Owner;
    m_error.clear();
    auto lock = std::make_unique<QLockFile>(m_lockPath);
    // The lock lives as long as the instance; only a dead owner makes it stale.
    lock->setStaleLockTime(0);
    // tryLock(0) does not wait. LockFailedError means another live process holds the lock; any
    // other error, such as no write access, is a failure.
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            return TInstanceState::OtherRunning;
        m_error = QStringLiteral("Cannot create the lock file %1").arg(m_lockPath);
        return TInstanceState::Failed;
    }
    // The lock is kept only once taken, and it stays held until Release.
    m_lock = std::move(lock);
    if (!listen)
        return TInstanceState::Owner;

    // Holding the lock means a socket file left behind belongs to a run that ended.
    QLocalServer::removeServer(m_socketName);
    m_server = new QLocalServer(this);
    // UserAccessOption limits the socket file to the current user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A failed listen still returns Owner: the lock stays held, IsListening is false and m_error
    // names the cause.
    if (!m_server->listen(m_socketName)) {
        m_error = QStringLiteral("Cannot listen on %1: %2").arg(m_socketName, m_server->errorString());
        delete m_server;
        m_server = nullptr;
    } else {
        connect(m_server, &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
    }
    return TInstanceState::Owner;
}

void TSingleInstance::Release()
{
    // The server closes first, so no command is taken after the lock is given up.
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
}

bool TSingleInstance::IsOwner() const
{
    return m_lock && m_lock->isLocked();
}

bool TSingleInstance::IsListening() const
{
    return m_server && m_server->isListening();
}

void TSingleInstance::OnNewConnection()
{
    // Drains every connection pending at this signal.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Abort and disconnectFromServer both end in disconnected, so every socket is deleted.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsOwner(*socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        // A peer that never finishes its message is dropped.
        QTimer::singleShot(kCopyDataTimeoutMs, socket, [socket] { socket->abort(); });
        // Bytes that arrived before readyRead was connected would otherwise wait for more data.
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void TSingleInstance::OnReadyRead(QLocalSocket *socket)
{
    // A partial message is kept in a dynamic property of the socket itself, so each peer has its
    // own buffer.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    TCopyDataMessage message;
    const TCopyDataParse parse = TakeCopyData(buffer, message);
    if (parse == TCopyDataParse::Incomplete) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("buffer", QByteArray());
    const TInstanceCommand command =
        parse == TCopyDataParse::Complete ? ParseInstanceCommand(message) : TInstanceCommand::None;
    if (command == TInstanceCommand::None) {
        socket->abort();
        return;
    }
    // With m_acceptOnly set, any other command gets the no-window reply and is not emitted.
    const bool taken = m_acceptOnly == TInstanceCommand::None || command == m_acceptOnly;
    socket->write(EncodeCopyData(0, QString::fromLatin1(taken ? kInstanceConfirmation : kInstanceNoWindow)));
    socket->flush();
    socket->disconnectFromServer();
    if (!taken)
        return;
    // The command may end this process: it runs once the confirmation is on its way.
    QTimer::singleShot(0, this, [this, command] { emit CommandReceived(command); });
}

Result<TInstanceAnswer> SendInstanceCommand(const QString &socketName, const QString &text, int timeoutMs)
{
    using Answer = Result<TInstanceAnswer>;
    // One deadline covers connecting, writing and reading, so the whole call takes at most
    // timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketName);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return Answer::Fail(QStringLiteral("No running instance answers on %1").arg(socketName));
    const QByteArray bytes = EncodeCopyData(0, text);
    if (socket.write(bytes) != bytes.size())
        return Answer::Fail(QStringLiteral("The command could not be sent"));
    // write may only queue the bytes; this waits until all of them are gone.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return Answer::Fail(QStringLiteral("The command could not be sent"));
    }
    QByteArray buffer;
    TCopyDataMessage reply;
    while (!deadline.hasExpired()) {
        // The first pass parses an empty buffer, which is Incomplete, and so leads to the first
        // read.
        TCopyDataParse parse = TakeCopyData(buffer, reply);
        if (parse == TCopyDataParse::Complete && reply.Text() == QLatin1String(kInstanceConfirmation))
            return Answer::Ok(TInstanceAnswer::Confirmed);
        if (parse == TCopyDataParse::Complete && reply.Text() == QLatin1String(kInstanceNoWindow))
            return Answer::Ok(TInstanceAnswer::NoWindow);
        // A complete reply with other text, or a malformed one, ends the wait as a failure.
        if (parse != TCopyDataParse::Incomplete)
            break;
        // Waits only when nothing is buffered; waitForReadyRead would not report bytes that are
        // already there.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        buffer += socket.readAll();
    }
    return Answer::Fail(QStringLiteral("The running instance did not confirm the command"));
}

bool InstanceTakesCommands(const QString &socketName, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketName);
    // Only tests the connection; nothing is sent, so the owner receives no command.
    const bool connected = socket.waitForConnected(timeoutMs);
    socket.abort();
    return connected;
}

QString WindowlessInstanceText(const QString &dataFolder, const QString &serviceUnit)
{
    const QString folder = QDir::toNativeSeparators(dataFolder);
    // Without an installed unit the service was started by hand (or by another manager):
    // systemctl knows nothing of it, but a second start's "/TERMINATE" ends it.
    const QString stop = serviceUnit.isEmpty()
                             ? QStringLiteral("end it first (%1 --data \"%2\" /TERMINATE, or Ctrl+C in the terminal "
                                              "that runs it)")
                                   .arg(QString::fromLatin1(kProgramName), folder)
                             : QStringLiteral("stop the service first (systemctl stop %1)").arg(serviceUnit);
    return QStringLiteral("The Korvanel server already runs as a service on the data folder %1, without a window.\n\n"
                          "Its data are read through the service's pipe by the console program. To open the window "
                          "on this data folder, %2, or start the window on another data folder with --data <folder>.")
        .arg(folder, stop);
}

} // namespace kvl
