#pragma once
// ListViewHostLog: the event log of the host chosen in the drive list, newest line first,
// as a virtual list: rows are read from the host's EventLog when shown.
#include "core/model/host_data.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>

namespace kvl {

class THostLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit THostLogModel(QObject *parent = nullptr);

    // HostLogHost; null shows the single "no host" row.
    void SetHost(const THostData *host);
    const THostData *Host() const { return LiveHost(); }
    // The host's log grew or shrank: the view takes the new count.
    void Recount();
    void SetCaptions(const QStringList &captions);
    // Whether a host record still exists: a host removed elsewhere is not read again
    // before the list learns of it.
    void SetHostCheck(std::function<bool(const THostData *)> exists) { m_exists = std::move(exists); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const THostData *LiveHost() const { return m_host && (!m_exists || m_exists(m_host)) ? m_host : nullptr; }

    const THostData *m_host = nullptr;
    std::function<bool(const THostData *)> m_exists;
    int m_rows = 1;
    QStringList m_captions;
};

} // namespace kvl
