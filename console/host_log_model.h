#pragma once
// ListViewHostLog: the event log of the host chosen in the drive list, newest line first,
// as a virtual list: rows are read from the host's EventLog when shown.
#include "console/event_log_model.h"
#include "core/model/host_data.h"

#include <functional>

namespace kvl {

class THostLogModel : public TEventLogModel {
    Q_OBJECT
public:
    explicit THostLogModel(QObject *parent = nullptr);

    // HostLogHost; null shows the single "no host" row.
    void SetHost(const THostData *host);
    const THostData *Host() const { return LiveHost(); }
    // The host's log grew or shrank: the view takes the new count.
    void Recount();
    // Whether a host record still exists: a host removed elsewhere is not read again
    // before the list learns of it.
    void SetHostCheck(std::function<bool(const THostData *)> exists) { m_exists = std::move(exists); }

protected:
    std::optional<TEventLogRow> Row(int row, bool withTime) const override;

private:
    const THostData *LiveHost() const { return m_host && (!m_exists || m_exists(m_host)) ? m_host : nullptr; }

    const THostData *m_host = nullptr;
    std::function<bool(const THostData *)> m_exists;
};

} // namespace kvl
