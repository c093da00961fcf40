#include "hostconfig/page_actions.h"

#include "foundation/lang_text.h"
#include "hostconfig/config_sender.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvl {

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
    if (AskFileName(path))
        m_config.AlertSoundFile = path;
}

} // namespace kvl
