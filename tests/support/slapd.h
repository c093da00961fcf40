#pragma once
// A real directory server for tests: a slapd started on a loopback port with its own
// configuration and a small tree, never the system's. It ends with the object.
#include "free_port.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

namespace kvl::test {

inline constexpr char kSlapd[] = "/usr/sbin/slapd";
inline constexpr char kSlapadd[] = "/usr/sbin/slapadd";
inline constexpr char kSuffix[] = "dc=example,dc=test";

// A directory with `computers` computer objects and one person.
class TSlapd {
public:
    // The server's limit of entries per search ("sizelimit" of slapd.conf) and entries
    // added after the computers (LDIF, each ended by a blank line).
    QString SizeLimit = QStringLiteral("unlimited");
    QString ExtraLdif;

    bool Start(const QStringList &computers)
    {
        if (!m_dir.isValid() || !QFile::exists(QLatin1String(kSlapd)))
            return false;
        const QString dir = m_dir.path();
        QDir(dir).mkpath(QStringLiteral("db"));
        Write(QStringLiteral("slapd.conf"),
              QStringLiteral("include /etc/ldap/schema/core.schema\n"
                             "objectclass ( 1.3.6.1.4.1.55555.1.1 NAME 'computer' SUP top STRUCTURAL MUST cn "
                             "MAY ( l $ description $ ou ) )\n"
                             "pidfile %1/slapd.pid\nsizelimit %3\n"
                             "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
                             "database mdb\nsuffix \"%2\"\nrootdn \"cn=admin,%2\"\nrootpw secret\n"
                             "directory %1/db\nmaxsize 10485760\n")
                  .arg(dir, QLatin1String(kSuffix), SizeLimit));
        QString tree = QStringLiteral("dn: %1\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n"
                                      "dn: cn=Alice,%1\nobjectClass: person\ncn: Alice\nsn: Smith\n\n")
                           .arg(QLatin1String(kSuffix));
        for (const QString &name : computers)
            tree += QStringLiteral("dn: cn=%1,%2\nobjectClass: computer\ncn: %1\n\n").arg(name, QLatin1String(kSuffix));
        tree += ExtraLdif;
        Write(QStringLiteral("tree.ldif"), tree);
        QProcess add;
        add.start(QLatin1String(kSlapadd), {QStringLiteral("-f"), dir + QStringLiteral("/slapd.conf"), QStringLiteral("-l"),
                                            dir + QStringLiteral("/tree.ldif")});
        if (!add.waitForFinished(30000) || add.exitCode() != 0)
            return false;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // The free port is only free when asked: a test program running beside this one may
        // take it before slapd binds, and slapd then ends. Another port is tried then.
        for (int attempt = 0; attempt < 5; ++attempt) {
            Port = FreePort();
            // -d keeps it in the foreground, a child of the test that ends with it.
            m_process.start(QLatin1String(kSlapd), {QStringLiteral("-f"), dir + QStringLiteral("/slapd.conf"),
                                                    QStringLiteral("-h"), Uri(), QStringLiteral("-d"), QStringLiteral("0")});
            if (!m_process.waitForStarted(30000))
                return false;
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 30000 && m_process.state() == QProcess::Running) {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, quint16(Port));
                // Ours only while slapd still runs: a listener of someone else answers too.
                if (probe.waitForConnected(200) && !m_process.waitForFinished(100))
                    return true;
                QThread::msleep(50);
            }
            if (m_process.state() == QProcess::Running)
                return false;
        }
        return false;
    }
    ~TSlapd()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    QString Uri() const { return QStringLiteral("ldap://127.0.0.1:%1/").arg(Port); }
    int Port = 0;

private:
    void Write(const QString &name, const QString &text)
    {
        QFile file(m_dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
    }
    QTemporaryDir m_dir;
    QProcess m_process;
};

} // namespace kvl::test
