#pragma once
// Short texts sent to another program of this system over a local socket, the way one
// instance tells the running one to show itself or to end. A message carries a word
// parameter, a data identifier (0 for a text) and the text's bytes with a terminating NUL.
// Wire form: three little-endian 32-bit numbers (word parameter, data identifier, byte
// count), then the bytes (UTF-8).
#include <QByteArray>
#include <QString>

namespace kvl {

inline constexpr int kCopyDataTimeoutMs = 5000;
// Largest byte count accepted from a peer.
inline constexpr quint32 kCopyDataMaxBytes = 400000;

struct TCopyDataMessage {
    quint32 WParam = 0;
    quint32 DataId = 0;
    QByteArray Data; // as sent, the terminating NUL included
    // The text up to its terminating NUL.
    QString Text() const;
};

// Sends the text to the local server of that name (connect, write, flush within timeoutMs).
// False for an empty name, a server that cannot be reached or a write that does not finish;
// whatever the receiver does with the text is not awaited.
bool SendCopyData(const QString &serverName, quint32 wParam, const QString &text,
                  int timeoutMs = kCopyDataTimeoutMs);

QByteArray EncodeCopyData(quint32 wParam, const QString &text);

enum class TCopyDataParse { Complete, Incomplete, Invalid };
// Takes one message from the front of the buffer received so far. Incomplete: wait for more
// bytes; Invalid: the byte count is over kCopyDataMaxBytes (drop the connection).
TCopyDataParse TakeCopyData(QByteArray &buffer, TCopyDataMessage &message);

} // namespace kvl
