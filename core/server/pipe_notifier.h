#pragma once
// The repaint notice to the console program's pipe, sent from a helper thread: a console
// that is slow, hung or busy asking the service something never holds up the main
// thread. One notice at a time; the caller merges what comes meanwhile.
#include "core/model/repaint_notice.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <functional>

namespace kvl {

class TPipeRepaintNotifier : public QObject, public IRepaintNotifier {
    Q_OBJECT
public:
    // clientPipeName: the socket path of the console program's pipe.
    explicit TPipeRepaintNotifier(QString clientPipeName, QObject *parent = nullptr);
    // A notice on its way is given up within a tenth of a second.
    ~TPipeRepaintNotifier() override;

    // Returns at once. done runs in this object's thread once the notice has gone or
    // could not go (no console listening, no answer); the console's reply is ignored.
    void SendRepaintNotice(const QString &text, std::function<void()> done) override;

private:
    QString m_pipeName;
    QThread m_thread;
    QObject *m_worker = nullptr; // lives in m_thread
};

} // namespace kvl
