#pragma once
// ListViewGeneralLog: the global event log, newest line first, as a virtual list: rows
// are read from the log's lines when shown, never copied.
#include "console/event_log_model.h"

namespace kvl {

class TGlobalLogModel : public TEventLogModel {
    Q_OBJECT
public:
    // The lines stay the writers'; the model only reads them, in the main thread.
    explicit TGlobalLogModel(const TEventLogList &lines, QObject *parent = nullptr);

    // The log grew, shrank or was emptied: the view takes the new count.
    void Recount() { SetRowCount(int(m_lines.size())); }

protected:
    // Rows beyond the lines (before the next Recount) read as empty.
    std::optional<TEventLogRow> Row(int row, bool withTime) const override
    {
        return GlobalLogRow(m_lines, row, withTime);
    }

private:
    const TEventLogList &m_lines;
};

} // namespace kvl
