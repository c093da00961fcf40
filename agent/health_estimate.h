#pragma once
// The project's own health estimate of a disk, in percent, with the plain sentences that
// say what is wrong and what to do. The table of inputs and their effects is in
// agent/README.md; keep the two in step.
#include "agent/smart_json.h"

#include <QString>

namespace kvl::agent {

struct THealthEstimate {
    int Percent = 100;          // -1 when nothing could be read
    QString Description;        // what is wrong, one sentence; "" when nothing is
    QString Tip;                // what to do
};

THealthEstimate EstimateHealth(const TDiskData &disk);

} // namespace kvl::agent
