#pragma once
// The log of the mail connection steps: dial-up, SMTP failures, refused passwords.
#include <QLatin1String>
#include <QString>

namespace kvl {

inline constexpr QLatin1String NetLogFileName("NetLog.txt");
inline constexpr int NetLogLimitKB = 500;

// Appends one stamped line to the net log in the data folder. Safe from any thread.
void WriteNetLog(const QString &text);

} // namespace kvl
