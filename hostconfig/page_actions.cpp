/*
 * Builds the actions page's burn drive selector and self-test disk list, plus a sound section of
 * the alerts page. PreparePage refills both lists from the host snapshot on each visit while
 * m_filling is set. The list's Toggled signal writes each tick back into m_selfTestDisks, the
 * record the next refill starts from. On the alerts side, the PC speaker switch turns off the
 * sound file button, and the sound test goes out as a request.
 */
#include "hostconfig/page_actions.h"

#include "foundation/lang_text.h"
#include "hostconfig/config_sender.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

namespace kvl {

TPageActions::TPageActions(TConfigEditorContext &context, QWidget *parent) : TConfigPage(context, parent)
{
    auto *layout = new QVBoxLayout(this);
    m_burnDrive = new QComboBox(this);
    m_burnDrive->setObjectName(QStringLiteral("BurnDrive"));
    // Editable, so a drive text that the entries do not list can still be shown or typed.
    m_burnDrive->setEditable(true);
    layout->addWidget(m_burnDrive);
    m_selfTestView = new QTreeView(this);
    m_selfTestView->setObjectName(QStringLiteral("SelfTestDisks"));
    m_selfTestView->setRootIsDecorated(false);
    m_selfTestView->setHeaderHidden(true);
    m_selfTestView->setModel(&m_selfTestModel);
    connect(&m_selfTestModel, &TCheckRowsModel::Toggled, this, [this](int row, bool on) {
        // A row index outside m_selfTestDisks is dropped rather than written.
        if (row >= 0 && size_t(row) < m_selfTestDisks.size())
            m_selfTestDisks[size_t(row)].Checked = on;
    });
    layout->addWidget(m_selfTestView, 1);
}

void TPageActions::PreparePage()
{
    m_filling = true;
    // The shown text is taken before clear() so the user's drive survives the refill. An empty
    // text leaves the first entry selected, and with no entries nothing is selected.
    const QString kept = m_burnDrive->currentText();
    m_burnDrive->clear();
    const QIcon optical = style()->standardIcon(QStyle::SP_DriveCDIcon);
    for (const QString &entry : BurnDriveEntries(m_context.Snapshot.OpticalDriveLetters))
        m_burnDrive->addItem(optical, entry);
    m_burnDrive->setCurrentIndex(m_burnDrive->count() > 0 ? 0 : -1);
    if (!kept.isEmpty())
        m_burnDrive->setCurrentText(kept);

    // The previous list is passed in along with the host, and the rows are then built from the
    // result.
    m_selfTestDisks = RebuildSelfTestDisks(m_context.Snapshot.Host, m_selfTestDisks);
    std::vector<TCheckRow> rows;
    for (const TSelfTestDisk &disk : m_selfTestDisks) {
        TCheckRow row;
        row.Caption = disk.Caption;
        row.Checked = disk.Checked;
        rows.push_back(row);
    }
    m_selfTestModel.SetRows(std::move(rows));
    m_filling = false;
}

TPageAlerts::TPageAlerts(TConfigEditorContext &context, QWidget *parent) : TConfigPage(context, parent)
{
    auto *layout = new QVBoxLayout(this);
    m_pcSpeaker = SwitchBox(447, "Sound", "PCSpeaker");
    layout->addWidget(m_pcSpeaker);
    m_soundFile = Button(262);
    m_soundFile->setObjectName(QStringLiteral("SelectSoundFile"));
    connect(m_soundFile, &QPushButton::clicked, this, &TPageAlerts::SelectSoundFile);
    layout->addWidget(m_soundFile, 0, Qt::AlignLeft);
    QPushButton *test = Button(458);
    test->setObjectName(QStringLiteral("TestSound"));
    connect(test, &QPushButton::clicked, this, [this] { Q_EMIT TestRequested(QString::fromLatin1(CmCfgTestSound)); });
    layout->addWidget(test, 0, Qt::AlignLeft);
    layout->addStretch(1);
}


void TPageAlerts::UpdateEnabling()
{
    m_soundFile->setEnabled(!m_pcSpeaker->isChecked());
}

void TPageAlerts::SelectSoundFile()
{
    QString path = m_config.AlertSoundFile;
    // The stored file changes only when the dialog returns true; otherwise the old path stays.
    if (AskFileName(path))
        m_config.AlertSoundFile = path;
}

} // namespace kvl
