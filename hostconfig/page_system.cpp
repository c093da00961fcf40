/*
 * Builds three upkeep pages. Update holds one periodic switch; Advanced Options holds detection
 * frequency, scandisk, atomic-clock, condition and XML settings; Disk Control holds drive switches
 * and exclusion fields. Most rows use the TConfigPage helpers, while the frequency slider and the
 * XML file label are bound by hand. In Advanced Options, UpdateEnabling asks ClockEnabling which
 * clock widgets may be used.
 */
#include "hostconfig/page_system.h"

#include "foundation/lang_text.h"
#include "hostconfig/model/editor_rules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace kvl {

TPageUpdate::TPageUpdate(TConfigEditorContext &context, QWidget *parent) : TConfigPage(context, parent)
{
    auto *layout = new QVBoxLayout(this);
    QGroupBox *group = Group(178, true);
    auto *inner = new QVBoxLayout(group);
    inner->addWidget(SwitchBox(179, "Update", "Periodic"));
    layout->addWidget(group);
    layout->addStretch(1);
}

TPageAdvanced::TPageAdvanced(TConfigEditorContext &context, QWidget *parent) : TConfigPage(context, parent)
{
    auto *layout = new QVBoxLayout(this);
    m_frequency = new QSlider(Qt::Horizontal, this);
    m_frequency->setObjectName(QStringLiteral("DetectionFrequency"));
    // Slider positions are steps 0 to FrequencyStepCount - 1. They are stored as they are in
    // KVL/UpdFreq and turned into text by FrequencyTextId.
    m_frequency->setRange(0, FrequencyStepCount - 1);
    m_frequencyText = new QLabel(this);
    m_frequencyText->setObjectName(QStringLiteral("FrequencyText"));
    Bind([this] { m_frequency->setValue(int(m_config.Number(QStringLiteral("KVL"), QStringLiteral("UpdFreq")))); });
    // Registered as a caption, so the frequency text is rebuilt from the current step whenever
    // captions are set.
    Caption([this] { ShowFrequency(m_frequency->value()); });
    connect(m_frequency, &QSlider::valueChanged, this, [this](int step) {
        // The text follows every move, including those made by the Bind lambda, while the value is
        // written only when not Showing().
        ShowFrequency(step);
        if (!Showing())
            m_config.SetNumber(QStringLiteral("KVL"), QStringLiteral("UpdFreq"), step);
    });
    auto *frequencyRow = new QHBoxLayout;
    frequencyRow->addWidget(Label(245));
    frequencyRow->addWidget(m_frequency, 1);
    frequencyRow->addWidget(m_frequencyText);
    layout->addLayout(frequencyRow);
    layout->addWidget(SwitchBox(256, "KVL", "EnableNotRespondWarning"));
    layout->addWidget(SwitchBox(277, "Adv", "DisableScandisk"));
    auto *delayRow = new QHBoxLayout;
    delayRow->addWidget(Label(326));
    delayRow->addWidget(TextField("Adv", "WaitBeforeScandisk"));
    layout->addLayout(delayRow);

    m_clock = SwitchBox(279, "Adv", "AtomicClock");
    m_startup = SwitchBox(280, "Adv", "AtomicClockStartup");
    m_at = SwitchBox(173, "Adv", "AtomicClockSched");
    m_time = TextField("Adv", "AtomicClockTime");
    // In a Qt input mask 9 requires a digit, so the time must be four digits around a colon, such
    // as 07:30.
    m_time->setInputMask(QStringLiteral("99:99"));
    layout->addWidget(m_clock);
    layout->addWidget(m_startup);
    auto *atRow = new QHBoxLayout;
    atRow->addWidget(m_at);
    atRow->addWidget(m_time);
    atRow->addStretch(1);
    layout->addLayout(atRow);

    auto *conditionRow = new QHBoxLayout;
    conditionRow->addWidget(Label(417));
    // The three entries are the captions of text ids 435, 418 and 419, in that order.
    conditionRow->addWidget(ChoiceBox("Adv", "Condition", std::vector<int>{435, 418, 419}), 1);
    layout->addLayout(conditionRow);

    QPushButton *xmlSelect = Button(30);
    xmlSelect->setObjectName(QStringLiteral("SelectXmlFile"));
    connect(xmlSelect, &QPushButton::clicked, this, &TPageAdvanced::SelectXmlFile);
    m_xmlFile = new QLabel(this);
    m_xmlFile->setObjectName(QStringLiteral("XmlFile"));
    Bind([this] { m_xmlFile->setText(m_config.XmlFileName); });
    auto *xmlRow = new QHBoxLayout;
    xmlRow->addWidget(SwitchBox(541, "Adv", "EnableXML"));
    xmlRow->addWidget(xmlSelect);
    xmlRow->addStretch(1);
    layout->addLayout(xmlRow);
    layout->addWidget(m_xmlFile);
    layout->addStretch(1);
}

void TPageAdvanced::ShowFrequency(int step)
{
    m_frequencyText->setText(LangText(FrequencyTextId(step)));
}

void TPageAdvanced::UpdateEnabling()
{
    // ClockEnabling decides from the clock and scheduled switches. The startup and scheduled
    // switches share one flag; the time field has its own.
    const TClockEnabling e = ClockEnabling(m_clock->isChecked(), m_at->isChecked());
    m_startup->setEnabled(e.StartupAndAt);
    m_at->setEnabled(e.StartupAndAt);
    m_time->setEnabled(e.TimeField);
}

void TPageAdvanced::SelectXmlFile()
{
    QString path = m_config.XmlFileName;
    // AskFileName works on a copy seeded with the current path. When it returns false, neither the
    // config nor the label changes.
    if (!AskFileName(path))
        return;
    m_config.XmlFileName = path;
    m_xmlFile->setText(path);
}

TPageDiskControl::TPageDiskControl(TConfigEditorContext &context, QWidget *parent) : TConfigPage(context, parent)
{
    auto *layout = new QVBoxLayout(this);
    // The page holds only switches, text fields and one choice box, each tied by the helpers to
    // its section and key.
    layout->addWidget(SwitchBox(302, "Adv", "NetworkDrive"));
    layout->addWidget(SwitchBox(307, "Adv", "NetworkDriveIcon"));
    layout->addWidget(SwitchBox(308, "Adv", "RemovableDrive"));
    layout->addWidget(SwitchBox(309, "Adv", "RemovableDriveIcon"));
    layout->addWidget(Label(310));
    layout->addWidget(TextField("Adv", "ExcludeDetect"));
    layout->addWidget(Label(311));
    layout->addWidget(TextField("Adv", "ExcludeIcon"));
    layout->addWidget(SwitchBox(287, "KVL", "DriveIconModify"));
    auto *iconRow = new QHBoxLayout;
    iconRow->addWidget(Label(511));
    iconRow->addWidget(ChoiceBox("Adv", "IconSet", std::vector<int>{512, 513}));
    iconRow->addStretch(1);
    layout->addLayout(iconRow);
    layout->addWidget(SwitchBox(546, "Adv", "DisableUSBSCSI"));
    layout->addStretch(1);
}

} // namespace kvl
