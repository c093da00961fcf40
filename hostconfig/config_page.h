#pragma once
// One page of the configuration editor. A page's controls are bound to the values of the
// agent configuration it edits: showing a page reads them, working a control writes them
// at once, so the dialog's OK has one place to save from and Cancel only drops them.
// Pages are separate classes; the dialog asks MakeConfigPage for each row of its list.
#include "hostconfig/config_prompts.h"
#include "hostconfig/host_config_snapshot.h"
#include "hostconfig/model/actions_file.h"
#include "hostconfig/model/agent_config.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kvl {

class IConfigSender;

// What every page works on; owned by the dialog and alive as long as it.
struct TConfigEditorContext {
    TAgentConfig &Config;
    TActionsFile &Actions;
    const THostConfigSnapshot &Snapshot;
    IConfigPrompts &Prompts;
};

class TConfigPage : public QWidget {
    Q_OBJECT
public:
    TConfigPage(TConfigEditorContext &context, QWidget *parent = nullptr);

    // Every caption from the numbered texts.
    void SetLanguage();
    // Every control from the values (after loading, or after another page changed them).
    void ShowValues();
    // Each time the page becomes the current one.
    virtual void PreparePage() {}
    // Each time the dialog is shown.
    virtual void FormShown() {}

    // The action projects' protocol for OK: unsaved changes, storing them (false when the
    // user must look at an entry first and the dialog stays open) and dropping them.
    virtual bool HasUnsavedChanges() const { return false; }
    virtual bool StoreChanges() { return true; }
    virtual void DiscardChanges() {}
    // A value that cannot be saved as it stands (a threshold beyond its partner): the
    // control that holds it, and in `why` what it must be; null when every value may go.
    virtual QWidget *UnacceptableValue(QString &why) const
    {
        Q_UNUSED(why);
        return nullptr;
    }

Q_SIGNALS:
    // The page changed values that other pages show (the temperature unit and with it the
    // thresholds, the status-window font): every page shows its values again.
    void ValuesChanged();
    // A page asks the dialog to run a test command (the command word).
    void TestRequested(const QString &command);
    // An outside program works on the page's values: OK and Cancel wait for its end.
    void Busy(bool busy);

protected:
    // Called after the bound controls were filled and whenever a bound switch changed.
    virtual void UpdateEnabling() {}
    // Extra work of ShowValues for controls that are not bound.
    virtual void ShowOwnValues() {}

    // Caption helpers: the text of an id, set again by SetLanguage.
    QLabel *Label(int textId);
    QPushButton *Button(int textId);
    QGroupBox *Group(int textId, bool plain = false);
    void Caption(std::function<void()> setter);

    // Bound controls.
    QCheckBox *SwitchBox(int textId, const char *section, const char *key);
    QLineEdit *TextField(const char *section, const char *key, bool masked = false);
    QComboBox *ChoiceBox(const char *section, const char *key, const std::vector<int> &textIds);
    QComboBox *ChoiceBox(const char *section, const char *key, const QStringList &entries);
    void Bind(std::function<void()> show);

    // A file name on the agent's computer, changed through the one-line input box.
    bool AskFileName(QString &value);
    // The same for a text key, shown again in the label.
    void AskFileName(const char *section, const char *key, QLabel *shown);
    void ShowError(const QString &text);
    // While ShowValues fills the controls: their change signals must not write back.
    bool Showing() const { return m_showing; }

    TConfigEditorContext &m_context;
    TAgentConfig &m_config;

private:
    std::vector<std::function<void()>> m_captions;
    std::vector<std::function<void()>> m_shows;
    bool m_showing = false;
};

// The page of a row of the page list.
std::unique_ptr<TConfigPage> MakeConfigPage(int row, TConfigEditorContext &context);

} // namespace kvl
