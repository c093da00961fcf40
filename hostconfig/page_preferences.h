#pragma once
// Page "Preferences": start-up behaviour, the agent's language and its units.
#include "hostconfig/config_page.h"

namespace kvl {

class TPagePreferences : public TConfigPage {
    Q_OBJECT
public:
    explicit TPagePreferences(TConfigEditorContext &context, QWidget *parent = nullptr);

private:
    void UnitChosen(int index);
    void DefaultFont();

    QComboBox *m_language = nullptr;
    QComboBox *m_unit = nullptr;
};

} // namespace kvl
