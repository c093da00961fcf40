#pragma once
// Page "Hot Keys": the agent's system hot keys. The modifiers and key of each command are
// shown as stored; they are not edited here and go back to the agent as loaded.
#include "hostconfig/config_page.h"

namespace kvl {

class TPageHotKeys : public TConfigPage {
    Q_OBJECT
public:
    static constexpr int CommandCount = 7;
    explicit TPageHotKeys(TConfigEditorContext &context, QWidget *parent = nullptr);
    // Shows the stored values of command i (1 to 7).
    void SelectCommand(int command);
    void PreparePage() override { SelectCommand(1); }
    void FormShown() override;
    QComboBox *KeyList() const { return m_keys; }

protected:
    void UpdateEnabling() override;

private:
    QCheckBox *m_enable = nullptr;
    QComboBox *m_commands = nullptr;
    QCheckBox *m_ctrl = nullptr, *m_alt = nullptr, *m_shift = nullptr, *m_win = nullptr;
    QComboBox *m_keys = nullptr;
};

} // namespace kvl
