#pragma once

// A test server written in Python (tests/support/*.py): started with its arguments, ready
// once it prints "PORT n" with the loopback port it took; stopped by closing its input.

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

namespace kvl::test {

class TPythonPeer {
public:
    explicit TPythonPeer(const QStringList &args)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KVL_PYTHON), args);
        QDeadlineTimer deadline(20000);
        while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith("PORT "))
            m_port = line.mid(5).toInt();
    }
    ~TPythonPeer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    TPythonPeer(const TPythonPeer &) = delete;
    TPythonPeer &operator=(const TPythonPeer &) = delete;

    // 0 when the server did not start.
    int Port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};

} // namespace kvl::test
