#pragma once
// The client side of the pipes: one request, one reply, within fixed limits, so that a
// missing or hung peer costs at most ConnectWaitMs plus CallWaitMs.
#include "core/server/pipe_message.h"
#include "foundation/result.h"

#include <QByteArray>
#include <QString>

namespace kvl {

inline constexpr char kPipeMissingError[] = "PIPE does not exist.";
inline constexpr char kPipeNoResponseError[] = "PIPE did not respond.";

class TPipeClient {
public:
    static constexpr int ConnectWaitMs = 1000;
    static constexpr int CallWaitMs = 5000;

    // pipeName: the full name, that is the socket path.
    explicit TPipeClient(QString pipeName) : m_pipeName(std::move(pipeName)) {}

    // Sends the request (its Size set from its DataLength) and reads the reply, whose Size
    // is then the bytes read. A thread asked to stop (QThread::requestInterruption) gives
    // up within a tenth of a second.
    Status SendMessage(const TPipeMessage &request, TPipeMessage &reply) const;
    // Command 1 with the text; the reply's text up to its DataLength or first zero byte.
    Result<QByteArray> SendString(const QByteArray &text) const;

private:
    QString m_pipeName;
};

} // namespace kvl
