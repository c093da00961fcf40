/*
 * Makes and resets host records: a new record starts with every disk-number slot set to 255
 * (unused), and a reset swaps in a fresh record while keeping the fields the creator owns.
 */
#include "core/model/host_data.h"

#include "core/model/report_document.h"

namespace kvl {

THostData::THostData()
{
    DiskNumbers.fill(255);
}

THostData::~THostData() = default;
THostData::THostData(THostData &&) noexcept = default;
THostData &THostData::operator=(THostData &&) noexcept = default;

void InitializeHostData(THostData &host)
{
    THostData fresh;
    fresh.HostKey = std::move(host.HostKey);
    fresh.XMLDoc = std::move(host.XMLDoc);
    fresh.Spare1 = std::move(host.Spare1);
    fresh.Partitions = host.Partitions;
    host = std::move(fresh);
}

} // namespace kvl
