#pragma once
// The host selection window between a bulk source of hosts and the host list: every
// candidate with a check mark, probed in the background, checked by hand, all at once or
// by mask, exported, and on OK known clients dropped. The rules live in
// THostsFilterLines; this window only presents them.
#include "console/host_list_rows.h"
#include "console/hosts_filter_lines.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QTimer>

class QCheckBox;
class QLabel;
class QStatusBar;

namespace kvl {

class TCheckListView;

class THostsFilterModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit THostsFilterModel(THostsFilterLines &lines, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Reset();
    void Redraw();

private:
    THostsFilterLines &m_lines;
};

class TFormHostsFilter : public QDialog {
    Q_OBJECT
public:
    TFormHostsFilter(const THostProcessSettings &settings, QWidget *parent = nullptr);
    ~TFormHostsFilter() override;

    void DisplayLangItems();
    void SetHostLines(const QStringList &lines) { m_raw = lines; }
    void LoadHostList();
    // Fires once after 1000 ms: the known-client scan, then the probes.
    void StartTimer();
    void UpdateStats();
    THostsFilterLines &Lines() { return m_lines; }
    THostsFilterModel &Model() { return m_model; }
    THostsFilterProbes &Probes() { return m_probes; }
    TKnownClientScan &Scan() { return m_scan; }
    QCheckBox *PreventDuplicates() const { return m_preventDups; }
    TCheckListView *ListView() const { return m_list; }
    // The checked candidates once the window ended with OK.
    QList<TImportedHost> ChosenHosts() const;

    // OK: waits for the known-client scan, then drops known clients and ends with 1.
    void OkClicked();

protected:
    void done(int result) override;

private:
    void FinishOk();
    void SelectByMask(bool value);
    void Export(bool onlySelected);

    THostsFilterLines m_lines;
    THostsFilterModel m_model;
    THostsFilterProbes m_probes;
    TKnownClientScan m_scan;
    QStringList m_raw;
    QTimer m_timer;
    bool m_okWaiting = false;
    TCheckListView *m_list = nullptr;
    QLabel *m_label1 = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_selected = nullptr;
    QCheckBox *m_preventDups = nullptr;
    QStatusBar *m_status = nullptr;
};

} // namespace kvl
