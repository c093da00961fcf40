#pragma once
// --test-alert: one test event through every webhook and the alert program of the data
// folder's settings file, each answer printed.
#include <cstdio>

namespace kvl {

// True when every webhook and the program took the event (and at least one is set).
bool SendTestAlert(std::FILE *out);

} // namespace kvl
