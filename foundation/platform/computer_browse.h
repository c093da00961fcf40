#pragma once
// Picking a computer of the local network in a browse dialog. Linux has no network
// neighbourhood: the computers that announce themselves over multicast DNS (Avahi) stand
// in for it, listed by the outside program avahi-browse. The dialog itself is the window's
// (foundation/widgets); this part lists and reads the program's output. Callers treat a
// failed browse as no pick; tests install a browser of their own.
#include "foundation/result.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace kvl {

inline constexpr char kComputerBrowseNotAvailable[] = "Computer browse is not available on this system";
// The answer of a browse the user cancelled: nothing to tell.
inline constexpr char kComputerBrowseCancelled[] = "Computer browse cancelled";

class IComputerBrowser {
public:
    virtual ~IComputerBrowser() = default;
    // The picked computer's name, or the reason there is none (cancelled, not available).
    // `newStyle` asks for the dialog form with an edit box for a typed name.
    virtual Result<QString> Browse(const QString &title, bool newStyle) = 0;
};

// The stand-in where no window can browse (the service): never a computer, always
// kComputerBrowseNotAvailable.
class TUnavailableComputerBrowser : public IComputerBrowser {
public:
    Result<QString> Browse(const QString &title, bool newStyle) override;
};

// The browser BrowseForComputer uses; nullptr puts the platform's stand-in back.
void SetComputerBrowser(IComputerBrowser *browser);
IComputerBrowser &ComputerBrowser();

// True when the user picked a computer; its name then goes to `computerName`, which is
// left alone otherwise. When the browse failed for another reason than the user's
// cancel, the reason goes to `reason` (when given), else it is emptied.
bool BrowseForComputer(const QString &title, QString &computerName, bool newStyle = false, QString *reason = nullptr);

// --- computers announced over multicast DNS ---

inline constexpr char kAvahiBrowseProgram[] = "avahi-browse";
// The services a computer of the local network announces: the workstation itself, its
// file sharing, its device description.
const QStringList &AnnouncedComputerServices();
// Output beyond this is not read: a network of thousands of computers stays below it.
inline constexpr qint64 kMaxAvahiOutputBytes = 4 * 1024 * 1024;
inline constexpr int kAvahiBrowseTimeoutMs = 15000;

// The full path of avahi-browse on the search path; empty when it is not installed.
QString FindAvahiBrowse();
// The reason a missing avahi-browse gives to the user.
QString AvahiBrowseMissingText();
// What the user is told when avahi-browse finds no daemon to ask; `detail` is its own words.
QString AvahiDaemonStoppedText(const QString &detail);
// The arguments of one listing: every service type once, the names resolved, then end.
QStringList AvahiBrowseArguments();
// The computers in avahi-browse's parsable output: of each announced service, the host
// name it resolved to, else the service's own name (a workstation's without the
// "[hardware address]" it carries); each name once (any case), sorted.
QStringList ParseAvahiBrowseOutput(const QByteArray &output);

// One listing run of avahi-browse; Finished comes once, in the creator's thread, with the
// computers or the reason there are none.
class TAvahiComputerList : public QObject {
    Q_OBJECT
public:
    explicit TAvahiComputerList(QObject *parent = nullptr);
    ~TAvahiComputerList() override;
    // `program` is the full path FindAvahiBrowse gave.
    void Start(const QString &program, int timeoutMs = kAvahiBrowseTimeoutMs);
    bool IsRunning() const { return m_process.state() != QProcess::NotRunning; }

signals:
    void Finished(const QStringList &computers, const QString &error);

private:
    void Done(const QString &error);
    QProcess m_process;
    QTimer m_deadline;
    QByteArray m_output;
    bool m_done = true;
};

} // namespace kvl
