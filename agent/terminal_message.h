#pragma once
// A server's message to the people logged in on this host: its text made safe for a
// terminal, and the terminals of the logged-in users.
#include <QString>
#include <QStringList>

namespace kvl::agent {

inline constexpr int kMaxMessageChars = 1000;

// Drops control characters, escape sequences (CSI, OSC and the rest) and the invisible
// formatting characters that could reorder what a terminal shows; cuts the text at
// kMaxMessageChars.
QString SanitizeTerminalText(const QString &text);

// The terminal devices of the users logged in now (from utmp); only character devices
// below /dev, each once.
QStringList LoggedInTerminals();

// Writes the text to each terminal without waiting on any; the number reached.
int WriteToTerminals(const QStringList &terminals, const QByteArray &text);

} // namespace kvl::agent
