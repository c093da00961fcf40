#pragma once
// The host configuration editor: one modal dialog over a host's agent configuration and
// actions file. A page list on the left chooses the page; OK saves both files, Cancel
// writes nothing, and the test buttons save and have the agent try the settings at once.
#include "hostconfig/config_page.h"
#include "hostconfig/config_prompts.h"
#include "hostconfig/host_config_snapshot.h"
#include "hostconfig/model/editor_rules.h"

#include <QDialog>
#include <array>
#include <memory>

class QDialogButtonBox;
class QLabel;
class QListWidget;
class QStackedWidget;

namespace kvl {

class IConfigSender;

class TFormHostConfig : public QDialog {
    Q_OBJECT
public:
    // `prompts` null: the standard boxes. The clock dates the actions file's suspend days.
    TFormHostConfig(THostConfigSnapshot snapshot, IConfigSender &sender, IConfigPrompts *prompts = nullptr,
                    QWidget *parent = nullptr, const IClock &clock = SystemClock());
    ~TFormHostConfig() override;

    // The opening steps after creation.
    void PrepareConfigWin();
    Status LoadINI(const QString &path);
    Status LoadKVLActions(const QString &path);
    void Prepare2();

    void SetLanguage();
    void SelectPage(int row);
    int CurrentPage() const;
    TConfigPage *Page(int row) const { return m_pages[size_t(row)]; }
    QListWidget *PageList() const { return m_pageList; }
    QLabel *PageHeader() const { return m_header; }

    // OK: saves both files and ends the dialog; a failed save keeps it open.
    void XiButton1Click();
    // Asks before a test and saves both files when the user agrees; false when not
    // agreed or not saved.
    bool ActualizeConfiguration();
    // Hands both files and the command to the agent's packet queue; true when handed over.
    bool SendCustomCommand(const QString &command);
    // A test button: save, then the command.
    void RunTest(const QString &command);

    TAgentConfig &Config() { return m_config; }
    TActionsFile &Actions() { return m_actions; }
    const THostConfigSnapshot &Snapshot() const { return m_snapshot; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void DisplayConfigHeader();
    void ShowAllValues();
    bool SaveFiles();

    THostConfigSnapshot m_snapshot;
    IConfigSender &m_sender;
    std::unique_ptr<IConfigPrompts> m_ownPrompts;
    IConfigPrompts &m_prompts;
    TAgentConfig m_config;
    TActionsFile m_actions;
    TConfigEditorContext m_context;
    QListWidget *m_pageList = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_header = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    std::array<TConfigPage *, ConfigPageCount> m_pages{};
};

// Opens the editor on a host's fetched files and runs it modally; the dialog's result
// (QDialog::Accepted after OK). Files that cannot be read are told and nothing opens.
int OpenHostConfigEditor(QWidget *parent, const THostConfigSnapshot &snapshot, const THostConfigFiles &files,
                         IConfigSender &sender, IConfigPrompts *prompts = nullptr);

} // namespace kvl
