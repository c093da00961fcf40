/*
 * Builds the Preferences page: start-up switches, the agent's language, the temperature unit,
 * three size-unit choices and a button that resets the status-window font. Most widgets come from
 * the TConfigPage helpers. The language and unit boxes are wired by hand: a Bind lambda fills each
 * box from m_config, and a change handler writes the choice back. Choosing the other temperature
 * unit also converts the stored thresholds, and the font reset rewrites the font fields and emits
 * ValuesChanged.
 */
#include "hostconfig/page_preferences.h"

#include "foundation/lang_text.h"
#include "foundation/text_routines.h"
#include "hostconfig/model/config_routines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvl {

TPagePreferences::TPagePreferences(TConfigEditorContext &context, QWidget *parent) : TConfigPage(context, parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(SwitchBox(15, "KVL", "Display"));
    layout->addWidget(SwitchBox(16, "KVL", "Load"));
    layout->addWidget(SwitchBox(104, "KVL", "Splash"));
    layout->addWidget(SwitchBox(232, "KVL", "Tray"));

    auto *form = new QFormLayout;
    layout->addLayout(form);
    m_language = new QComboBox(this);
    m_language->setObjectName(QStringLiteral("Language"));
    // The agent's language names are shown as the agent shows them, untranslated.
    m_language->addItems(AgentLanguageNames());
    Bind([this] { m_language->setCurrentIndex(m_config.LanguagePosition); });
    connect(m_language, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Skipped while Showing() holds, so the Bind lambda filling the box does not write back.
        // Also skipped for index -1, which QComboBox reports when it has no current item.
        if (!Showing() && index >= 0)
            m_config.LanguagePosition = index;
    });
    form->addRow(Label(18), m_language);

    m_unit = new QComboBox(this);
    m_unit->setObjectName(QStringLiteral("TemperatureUnit"));
    m_unit->addItems({QStringLiteral("Celsius (°C)"), QStringLiteral("Fahrenheit (°F)")});
    Bind([this] { m_unit->setCurrentIndex(int(m_config.Number(QStringLiteral("KVL"), QStringLiteral("Unit")))); });
    connect(m_unit, &QComboBox::currentIndexChanged, this, &TPagePreferences::UnitChosen);
    form->addRow(Label(146), m_unit);

    const QStringList sizes = {QStringLiteral("MB"), QStringLiteral("GB"), QStringLiteral("TB")};
    form->addRow(Label(151), ChoiceBox("KVL", "TransferUnit", sizes));
    form->addRow(Label(559), ChoiceBox("KVL", "DiskSizeUnit", sizes));
    form->addRow(Label(560), ChoiceBox("KVL", "PartSizeUnit", sizes));

    QPushButton *defaultFont = Button(139);
    defaultFont->setObjectName(QStringLiteral("DefaultFont"));
    connect(defaultFont, &QPushButton::clicked, this, &TPagePreferences::DefaultFont);
    layout->addWidget(defaultFont, 0, Qt::AlignLeft);
    layout->addStretch(1);
}

void TPagePreferences::UnitChosen(int index)
{
    if (Showing() || index < 0)
        return;
    // Fahrenheit() is read before and after SetNumber, so the thresholds are converted only when
    // the unit really flips; picking the unit already in force leaves them alone.
    const bool wasFahrenheit = m_config.Fahrenheit();
    m_config.SetNumber(QStringLiteral("KVL"), QStringLiteral("Unit"), index);
    const bool fahrenheit = m_config.Fahrenheit();
    // The thresholds are kept in the file's unit, so they follow the unit.
    if (!wasFahrenheit && fahrenheit) {
        m_config.RedThreshold = CelsiusToFahrenheit(m_config.RedThreshold);
        m_config.BelowTemp = CelsiusToFahrenheit(m_config.BelowTemp);
    } else if (wasFahrenheit && !fahrenheit) {
        m_config.RedThreshold = FahrenheitToCelsius(m_config.RedThreshold);
        m_config.BelowTemp = FahrenheitToCelsius(m_config.BelowTemp);
    }
    Q_EMIT ValuesChanged();
}

void TPagePreferences::DefaultFont()
{
    // The font name and size are picked for the host's Windows version taken from the snapshot.
    // Colour value 0 and no bold, italic or underline complete the reset.
    const QString &version = m_context.Snapshot.Host.WindowsVersion;
    m_config.FontName = GlobalFontName(version);
    m_config.FontSize = GlobalFontSize(version);
    m_config.FontColor = 0;
    m_config.FontBold = m_config.FontItalic = m_config.FontUnderline = false;
    Q_EMIT ValuesChanged();
}

} // namespace kvl
