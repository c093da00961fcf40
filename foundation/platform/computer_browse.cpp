/*
 * Lets the user pick a computer through a replaceable IComputerBrowser, whose default always fails
 * as not available. Separately, it lists local-network computers by running avahi-browse once.
 * TAvahiComputerList runs the process under a deadline and gathers its output up to a size cap. On
 * finish it hands the output to ParseAvahiBrowseOutput, which merges announced services into one
 * sorted list of names. The m_done flag makes Finished fire at most once per Start, whether the
 * run ends by timeout, failure to start, normal exit or destruction.
 */
#include "foundation/platform/computer_browse.h"

#include <QHash>
#include <QStandardPaths>

#include <algorithm>

namespace kvl {

namespace {

IComputerBrowser *&InstalledBrowser()
{
    // Stored as given; nothing here deletes it.
    static IComputerBrowser *browser = nullptr;
    return browser;
}

// avahi-browse writes a label's bytes other than letters, digits, "-" and "_" as "\DDD"
// (decimal) and a dot or backslash as "\." or "\\".
QString UnescapeLabel(const QByteArray &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            bytes += c;
            continue;
        }
        const auto digit = [&text](qsizetype at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
        // Exactly three digits form a decimal byte: "\032" gives a space. "\300" is over 255, so
        // only the "3" is taken literally and "00" follows as text.
        if (digit(i + 1) && digit(i + 2) && digit(i + 3)) {
            const int value = (text[i + 1] - '0') * 100 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
            if (value < 256) {
                bytes += char(value);
                i += 3;
                continue;
            }
        }
        bytes += text[++i];
    }
    // Decoding happens after all escapes are joined, so a UTF-8 character escaped as several bytes
    // comes out whole.
    return QString::fromUtf8(bytes);
}

// A workstation announces itself as "name [hardware address]".
QString WithoutHardwareAddress(const QString &name)
{
    const qsizetype bracket = name.lastIndexOf(QStringLiteral(" ["));
    // "pc [aa:bb]" becomes "pc"; a name that begins with " [" is kept as it is.
    return bracket > 0 && name.endsWith(QLatin1Char(']')) ? name.left(bracket) : name;
}

} // namespace

Result<QString> TUnavailableComputerBrowser::Browse(const QString &, bool)
{
    return Result<QString>::Fail(QLatin1String(kComputerBrowseNotAvailable));
}

void SetComputerBrowser(IComputerBrowser *browser)
{
    InstalledBrowser() = browser;
}

IComputerBrowser &ComputerBrowser()
{
    static TUnavailableComputerBrowser platform;
    return InstalledBrowser() ? *InstalledBrowser() : platform;
}

bool BrowseForComputer(const QString &title, QString &computerName, bool newStyle, QString *reason)
{
    const Result<QString> picked = ComputerBrowser().Browse(title, newStyle);
    if (reason)
        *reason = picked || picked.Error() == QLatin1String(kComputerBrowseCancelled) ? QString() : picked.Error();
    // A successful browse that returns an empty name also counts as no pick.
    if (!picked || picked.Value().isEmpty())
        return false;
    computerName = picked.Value();
    return true;
}

const QStringList &AnnouncedComputerServices()
{
    static const QStringList services{QStringLiteral("_workstation._tcp"), QStringLiteral("_smb._tcp"),
                                      QStringLiteral("_device-info._tcp")};
    return services;
}

QString FindAvahiBrowse()
{
    return QStandardPaths::findExecutable(QLatin1String(kAvahiBrowseProgram));
}

QString AvahiBrowseMissingText()
{
    return QStringLiteral("The computers of the local network are listed by the Avahi service (multicast DNS). "
                          "The program %1 (package avahi-utils) was not found.")
        .arg(QLatin1String(kAvahiBrowseProgram));
}

QString AvahiDaemonStoppedText(const QString &detail)
{
    return QStringLiteral("The computers of the local network are listed by the Avahi service (multicast DNS), "
                          "but its daemon avahi-daemon is not running: start it (for example with "
                          "\"systemctl start avahi-daemon\") and try again. (%1: %2)")
        .arg(QLatin1String(kAvahiBrowseProgram), detail);
}

QStringList AvahiBrowseArguments()
{
    return {QStringLiteral("--all"), QStringLiteral("--terminate"), QStringLiteral("--parsable"),
            QStringLiteral("--resolve"), QStringLiteral("--no-db-lookup")};
}

QStringList ParseAvahiBrowseOutput(const QByteArray &output)
{
    // Service (name, type, domain) to the host name it resolved to, empty while unresolved.
    QHash<QString, QString> services;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(';');
        // Only "+" (seen) and "=" (resolved) lines are read; field 3 is the name, 4 the type, 5
        // the domain and 6 the host.
        if (fields.size() < 6 || (fields[0] != "+" && fields[0] != "="))
            continue;
        const QString type = QString::fromUtf8(fields[4]);
        if (!AnnouncedComputerServices().contains(type))
            continue;
        const QString name = WithoutHardwareAddress(UnescapeLabel(fields[3])).trimmed();
        if (name.isEmpty())
            continue;
        // The key joins name, type and domain, so the "+" and "=" lines of one service merge into
        // one entry.
        const QString key = name + QLatin1Char(';') + type + QLatin1Char(';') + QString::fromUtf8(fields[5]);
        auto it = services.find(key);
        if (it == services.end())
            it = services.insert(key, QString());
        if (fields[0] == "=" && fields.size() > 6) {
            QString host = QString::fromUtf8(fields[6]).trimmed();
            // "pc.local." becomes "pc.local".
            if (host.endsWith(QLatin1Char('.')))
                host.chop(1);
            if (!host.isEmpty())
                *it = host;
        }
    }
    QStringList computers;
    QHash<QString, bool> seen;
    for (auto it = services.cbegin(); it != services.cend(); ++it) {
        // An unresolved service falls back to the name part of its key.
        const QString computer = it.value().isEmpty() ? it.key().section(QLatin1Char(';'), 0, 0) : it.value();
        // Duplicates are matched without regard to case, and the spelling met first in hash order
        // is kept.
        if (!seen.contains(computer.toLower())) {
            seen.insert(computer.toLower(), true);
            computers.append(computer);
        }
    }
    std::sort(computers.begin(), computers.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return computers;
}

TAvahiComputerList::TAvahiComputerList(QObject *parent) : QObject(parent)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        // The kill's later finished signal finds m_done set, so it adds no second Finished.
        m_process.kill();
        Done(QStringLiteral("%1 did not answer in time").arg(QLatin1String(kAvahiBrowseProgram)));
    });
    connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] {
        m_output += m_process.readAllStandardOutput();
        if (m_output.size() > kMaxAvahiOutputBytes) {
            // Cut back to the last whole line within the cap, or to nothing when that part holds
            // no newline.
            m_output.truncate(m_output.lastIndexOf('\n', kMaxAvahiOutputBytes) + 1);
            m_process.kill();
        }
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Other errors also end in finished, which reports them there.
        if (error == QProcess::FailedToStart)
            Done(m_process.errorString());
    });
    connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        m_output += m_process.readAllStandardOutput();
        const QStringList computers = ParseAvahiBrowseOutput(m_output);
        // A killed run over the size cap still lists what it read.
        if ((status != QProcess::NormalExit || code != 0) && computers.isEmpty()) {
            QString reason = QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed();
            if (reason.isEmpty())
                reason = QStringLiteral("%1 ended with code %2").arg(QLatin1String(kAvahiBrowseProgram)).arg(code);
            else if (reason.contains(QLatin1String("Daemon not running"), Qt::CaseInsensitive))
                reason = AvahiDaemonStoppedText(reason);
            Done(reason);
            return;
        }
        // A run that already timed out, or an object being destroyed, emits nothing more.
        if (!m_done) {
            m_done = true;
            m_deadline.stop();
            emit Finished(computers, QString());
        }
    });
}

TAvahiComputerList::~TAvahiComputerList()
{
    // Set first so that the finished signal arriving during the wait emits nothing.
    m_done = true;
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

void TAvahiComputerList::Start(const QString &program, int timeoutMs)
{
    // A call while a run is going is ignored; the running listing keeps its deadline.
    if (IsRunning())
        return;
    m_done = false;
    m_output.clear();
    // Null input keeps the child from waiting on the caller's standard input.
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_deadline.start(timeoutMs);
    m_process.start(program, AvahiBrowseArguments());
}

void TAvahiComputerList::Done(const QString &error)
{
    if (m_done)
        return;
    m_done = true;
    m_deadline.stop();
    emit Finished({}, error);
}

} // namespace kvl
