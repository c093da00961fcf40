#pragma once
// The mail test of a start without a window: one test mail with the values of the
// settings file, sent at once, and what the mail server answered, for a set-up made by
// editing the file on a machine without a desktop.
#include <QString>

#include <cstdio>

namespace kvl {

// Sends the test mail with the settings file of the data folder chosen already and says
// on `out` where it went and what the server answered, or why nothing was sent. True when
// the server took the mail.
bool SendTestMail(std::FILE *out);

} // namespace kvl
