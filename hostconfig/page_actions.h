#pragma once
// The pages whose full content comes with the action projects, the schedule and panic
// lists, the alert matrix and the tray icons. What the dialog's frame relies on is here
// already: the lists the actions page refills on every visit, and the sound test.
#include "hostconfig/check_rows_model.h"
#include "hostconfig/config_page.h"
#include "hostconfig/model/editor_rules.h"

class QTreeView;

namespace kvl {

class TPageActions : public TConfigPage {
    Q_OBJECT
public:
    explicit TPageActions(TConfigEditorContext &context, QWidget *parent = nullptr);
    // The burning project's drive selector and the disk-test project's disks, refilled
    // from the host's drives; the user's choices survive the refill.
    void PreparePage() override;
    QComboBox *BurnDrive() const { return m_burnDrive; }
    TCheckRowsModel &SelfTestDisks() { return m_selfTestModel; }

private:
    QComboBox *m_burnDrive = nullptr;
    QTreeView *m_selfTestView = nullptr;
    TCheckRowsModel m_selfTestModel{1};
    std::vector<TSelfTestDisk> m_selfTestDisks;
    // While the lists are refilled, their changes are not the user's.
    bool m_filling = false;
};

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
