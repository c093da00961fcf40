#pragma once
// The action page: the Projects tab (one project at a time on its type's parameter page),
// the weekday schedule and the panic lists, Save and Reset. The state lives in
// TProjectEditor; the widgets only show it and hand every change to it.
#include "hostconfig/check_rows_model.h"
#include "hostconfig/config_page.h"
#include "hostconfig/model/program_runner.h"
#include "hostconfig/model/project_editor.h"
#include "hostconfig/schedule_grid_view.h"

#include <array>
#include <functional>

class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTreeView;
class QTreeWidget;

namespace kvl {

class TFormAddReg;

// Shown on the Settings buttons where the agent product's action program is not installed.
inline constexpr char kActionProgramMissing[] = "The action program is not available on this system";
inline constexpr char ActionProgramName[] = "KVLAction.exe";

class TPageActions : public TConfigPage {
    Q_OBJECT
public:
    enum TTab { TabProjects, TabSchedule, TabPanic };
    static constexpr int SettingsButtonCount = 4;

    explicit TPageActions(TConfigEditorContext &context, QWidget *parent = nullptr);
    ~TPageActions() override;

    // Each visit: the burn drives and the self-test disks refilled, the first project shown.
    void PreparePage() override;
    void FormShown() override;
    bool HasUnsavedChanges() const override { return m_editor.ProjectsModified; }
    // Save; false when the user chose to look at a schedule or panic entry first.
    bool StoreChanges() override;
    void DiscardChanges() override { XiButton18Click(); }

    TProjectEditor &Editor() { return m_editor; }
    QTabWidget *Tabs() const { return m_tabs; }
    QComboBox *ProjectSelector() const { return m_projectSelector; }
    QComboBox *TypeSelector() const { return m_typeSelector; }
    QStackedWidget *ParameterPages() const { return m_parameterPages; }
    QComboBox *BurnDrive() const { return m_burnDrive; }
    TCheckRowsModel &SelfTestDisks() { return m_selfTestModel; }
    QTreeWidget *TransferFolders() const { return m_transferFolders; }
    QTreeWidget *RegistryItems() const { return m_registryItems; }
    QComboBox *DaySelector() const { return m_daySelector; }
    QCheckBox *SuspendBox() const { return m_suspend; }
    QComboBox *PanicSelector() const { return m_panicSelector; }
    TScheduleGridModel &ScheduleModel() { return m_scheduleModel; }
    TScheduleGridModel &PanicModel() { return m_panicModel; }
    TScheduleGridView *ScheduleView() const { return m_scheduleView; }
    TScheduleGridView *PanicView() const { return m_panicView; }
    QPushButton *SettingsButton(int i) const { return m_settings[size_t(i)]; }
    TProgramRunner &Runner() { return m_runner; }
    // The action program and the temporary file beside it.
    QString ActionProgram() const;
    QString SettingsFile() const;

    void XiButton15Click();  // New
    void XiButton16Click();  // Delete
    void XiButton17Click();  // Save
    void XiButton18Click();  // Reset
    void SettingsClick();
    void AddRegistryItem();
    void EditRegistryItem();
    void RemoveRegistryItem();

    // Runs the registry item dialog; tests answer it. Default: modal, true on OK.
    std::function<bool(TFormAddReg &)> RunRegistryDialog;

private:
    QWidget *BuildProjectsTab();
    QWidget *BuildScheduleTab(bool panic);
    void BuildParameterPages();
    QWidget *NewPage();
    QLineEdit *PairEdit(QWidget *page, int pageIndex, const char *key, bool masked = false);
    QCheckBox *PairBox(QWidget *page, int pageIndex, const char *key, int textId);
    QSpinBox *PairSpin(QWidget *page, int pageIndex, const char *key, int maximum);
    QComboBox *PairChoice(QWidget *page, int pageIndex, const char *key, const std::vector<int> &textIds);
    void PairRadios(QWidget *page, int pageIndex);
    QPushButton *SettingsButtonOn(QWidget *page, int i);
    void Fill(std::function<void()> fill) { m_fills.push_back(std::move(fill)); }

    void UpdateActionConfig(int index);
    void ShowProjectControls();
    // The pages open only while they show the selected project.
    void ShowEditable();
    void ShowDay(int index);
    void ShowPanicList(int index);
    void CaptionRegistryDialog(TFormAddReg &dialog);
    void RunFinished(int exitCode);
    void SetBusy(bool busy);
    bool Filling() const { return m_filling || m_editor.ProjectLoading || m_editor.PageFilling; }

    TProjectEditor m_editor;
    TScheduleGridModel m_scheduleModel;
    TScheduleGridModel m_panicModel;
    TProgramRunner m_runner;
    std::vector<std::function<void()>> m_fills;
    bool m_filling = false;
    QTabWidget *m_tabs = nullptr;
    QWidget *m_content = nullptr;
    QComboBox *m_projectSelector = nullptr;
    QPushButton *m_new = nullptr;
    QPushButton *m_delete = nullptr;
    QComboBox *m_typeSelector = nullptr;
    QLineEdit *m_comment = nullptr;
    QLineEdit *m_command = nullptr;
    QCheckBox *m_hide = nullptr;
    QCheckBox *m_alertOnError = nullptr;
    QStackedWidget *m_parameterPages = nullptr;
    QWidget *m_noParameters = nullptr; // shown for a project the pages cannot show
    QComboBox *m_burnDrive = nullptr;
    QTreeView *m_selfTestView = nullptr;
    TCheckRowsModel m_selfTestModel{1};
    QTreeWidget *m_transferFolders = nullptr;
    QTreeWidget *m_registryItems = nullptr;
    std::array<QPushButton *, SettingsButtonCount> m_settings{};
    QComboBox *m_daySelector = nullptr;
    QCheckBox *m_suspend = nullptr;
    QComboBox *m_panicSelector = nullptr;
    TScheduleGridView *m_scheduleView = nullptr;
    TScheduleGridView *m_panicView = nullptr;
};

} // namespace kvl
