#pragma once
// The host list dialog: the rows of the poll list, the ways of adding hosts (by name,
// network browse, address range, directory domain, import), port and description edits,
// removal into the archive and delete lists, and test jobs. The rules live in
// THostListRows and THostListJobs; this window only presents them.
#include "console/host_list_jobs.h"
#include "console/host_list_rows.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace kvl {

class TCheckListView;
class TDomainQuery;
class TFormHostProcessing;
class TFormIPRange;
class TFormSingleHost;
struct TDomainComputers;

class THostListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit THostListModel(THostListRows &rows, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Reset();
    void RowChanged(int row);
    // Rows added or removed inside `change`; the view is told once.
    template <typename F>
    void Change(F &&change)
    {
        beginResetModel();
        change();
        endResetModel();
    }

private:
    THostListRows &m_rows;
};

class TFormHosts : public QDialog {
    Q_OBJECT
public:
    TFormHosts(THostProcessSettings jobSettings, QWidget *parent = nullptr);
    ~TFormHosts() override;

    // Fills and captions the dialog (0 host list, 1 deploy mode).
    void InitHostList(int mode, const QStringList &pollLines, const THostListRows::TDescribe &describe);
    TAddHost AddHost(const QString &name, int port, const QString &description);
    void UpdateHostCount();
    // Candidate lines through the selection window; the chosen ones added.
    void ShowFilterWindow(const QStringList &lines, int port, const QString &description);
    bool CheckSelected();
    void StartHostProcessing(const QString &operationText);
    void OrderHostList();
    void RemoveSelected();

    THostListRows &Rows() { return m_rows; }
    THostListModel &Model() { return m_model; }
    TCheckListView *ListView() const { return m_list; }
    THostListJobs &Jobs() { return m_jobs; }
    TFormHostProcessing *Processing() const { return m_processing; }
    int DialogMode = 0;
    QStringList RestoreList;

    // Seams for the questions the dialog asks; tests answer them.
    std::function<bool()> AskUseAll;               // no selection: use every row?
    std::function<int(bool &deleteData)> AskRemoval; // 1 OK, 2 Cancel

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // The list would take "+", "-" and Del for its own search: the dialog's keys come first.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // A listing still running when the dialog closes is given up with it.
    void hideEvent(QHideEvent *event) override;
    // The directory's progress window stays above the list.
    void changeEvent(QEvent *event) override;

private:
    bool HandleKey(QKeyEvent *event);
    QList<int> SelectedRows() const;
    void SelectRows(const QList<int> &rows);
    void AddSingleHost();
    void BrowseAndAdd();
    void AddRange();
    void AddDomain();
    void DomainFinished(const TDomainComputers &found, const QString &error, int port);
    void ShowDomainProgress();
    void ImportHosts();
    void AddFound(const QList<TImportedHost> &hosts, int port, const QString &description);
    void ReportRefused(int unsafe);
    void EditCell(const QModelIndex &index);
    void BatchEnded(const QList<int> &failed);

    THostListRows m_rows;
    THostListModel m_model;
    THostListJobs m_jobs;
    TCheckListView *m_list = nullptr;
    QLabel *m_label1 = nullptr;
    QLabel *m_usedHosts = nullptr;
    QList<QPushButton *> m_addButtons;
    QList<QPushButton *> m_deployButtons;
    TFormSingleHost *m_singleHost = nullptr;
    TFormIPRange *m_range = nullptr;
    TFormHostProcessing *m_processing = nullptr;
    TDomainQuery *m_domainQuery = nullptr;
    QDialog *m_domainProgress = nullptr;
    QString m_domainAsked; // the domain of the running listing, as the user named it
    QString m_lastPortText;
};

} // namespace kvl
