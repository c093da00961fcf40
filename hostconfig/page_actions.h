#pragma once
// The pages whose full content comes with the alert matrix and the tray icons. What the
// dialog's frame relies on is here already: the sound test.
#include "hostconfig/config_page.h"
#include "hostconfig/page_action_projects.h"

namespace kvl {

class TPageAlerts : public TConfigPage {
    Q_OBJECT
public:
    explicit TPageAlerts(TConfigEditorContext &context, QWidget *parent = nullptr);

protected:
    // The sound file matters only while the PC speaker is not used instead.
    void UpdateEnabling() override;

private:
    void SelectSoundFile();

    QCheckBox *m_pcSpeaker = nullptr;
    QPushButton *m_soundFile = nullptr;
};

// A row whose page has no content yet.
class TPagePlaceholder : public TConfigPage {
    Q_OBJECT
public:
    using TConfigPage::TConfigPage;
};

} // namespace kvl
