/*
 * Builds the Tray Icon page: two temperature thresholds that split the range into below, between
 * and above bands, a sample image with background and foreground colour buttons for each band, and
 * three health-flash switches with two percent thresholds. Each field change writes m_config, then
 * recomputes every field's limits through ApplyLimits, because TrayLimits derives each range from
 * all four current values. It also refreshes the between captions. ShowOwnValues runs the same
 * steps for the shown values, and UnacceptableValue reports the first field left outside its
 * limits.
 */
#include "hostconfig/page_tray_icon.h"

#include "foundation/lang_text.h"
#include "foundation/widgets/drawing.h"
#include "foundation/widgets/form_tools.h"
#include "foundation/widgets/limit_spin_box.h"
#include "hostconfig/model/alert_rules.h"
#include "hostconfig/tray_icon_drawing.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kvl {

namespace {

const QString kTrayIcon = QStringLiteral("TrayIcon");
const QString kEmail = QStringLiteral("Email");
const QString kAboveCond = QStringLiteral("AboveCond");
const QString kCondThreshold = QStringLiteral("CondThreshold");

constexpr int kSampleWidth = 65, kSampleHeight = 21;
// Background and foreground buttons of the bands below, between and above.
constexpr const char *kBandButtons[3][2] = {{"XiButton26", "XiButton25"}, {"XiButton27", "XiButton28"},
                                            {"XiButton29", "XiButton30"}};

// Joins the band's key prefix with "Back" or "Front". Sample drawing and colour choice both read
// the band colours under TrayIcon with these keys.
QString BandKey(int band, bool foreground)
{
    return QString::fromLatin1(TrayBandKeyPrefix(TTrayBand(band)))
           + (foreground ? QStringLiteral("Front") : QStringLiteral("Back"));
}

} // namespace

TPageTrayIcon::TPageTrayIcon(TConfigEditorContext &context, QWidget *parent) : TConfigPage(context, parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(SwitchBox(347, "TrayIcon", "DisplayTemp"));

    auto *bands = new QGridLayout;
    layout->addLayout(bands);
    // These are start-up limits only, 0 or 1 up to the maximum; ApplyLimits narrows them once
    // values are shown.
    m_belowTemp = Field("SpinEdit7", 0, MaxTrayTemperature);
    m_redThreshold = Field("SpinEdit1", 1, MaxTrayTemperature);
    m_between = new QLabel(this);
    m_between->setObjectName(QStringLiteral("BetweenLabel"));
    // A threshold's row: its word, its field and the unit label, which is returned.
    const auto thresholdRow = [this, bands](int row, QLabel *word, TLimitSpinBox *field, const char *unitName) {
        auto *line = new QHBoxLayout;
        line->addWidget(word);
        line->addWidget(field);
        auto *unit = new QLabel(this);
        unit->setObjectName(QString::fromLatin1(unitName));
        line->addWidget(unit);
        line->addStretch(1);
        bands->addLayout(line, row, 0);
        return unit;
    };
    m_belowWord = Label(348);
    m_aboveWord = Label(351);
    m_belowUnit = thresholdRow(0, m_belowWord, m_belowTemp, "BelowUnit");
    bands->addWidget(m_between, 1, 0);
    m_aboveUnit = thresholdRow(2, m_aboveWord, m_redThreshold, "AboveUnit");

    for (int band = 0; band < 3; ++band) {
        auto *sample = new QLabel(this);
        sample->setObjectName(QStringLiteral("Image%1").arg(band + 1));
        sample->setFixedSize(ScaleByDPI(kSampleWidth), ScaleByDPI(kSampleHeight));
        m_samples[size_t(band)] = sample;
        bands->addWidget(sample, band, 1);
        // Each band's background button goes in column 2 and its foreground button in column 3,
        // beside the sample in column 1 and the threshold row in column 0.
        for (const bool foreground : {false, true}) {
            QPushButton *button = Button(foreground ? 354 : 353);
            button->setObjectName(QString::fromLatin1(kBandButtons[band][foreground ? 1 : 0]));
            connect(button, &QPushButton::clicked, this, [this, band, foreground] { ChooseBandColour(band, foreground); });
            bands->addWidget(button, band, foreground ? 3 : 2);
        }
    }
    layout->addWidget(SwitchBox(352, "TrayIcon", "UseClassic"));

    layout->addSpacing(ScaleByDPI(8));
    layout->addWidget(Label(356));
    auto *health = new QGridLayout;
    layout->addLayout(health);
    m_excellent = SwitchBox(116, "TrayIcon", "FlashIconAbove");
    // The caption joins the switch's own text with the same word used for the red threshold row.
    Caption([this] { m_excellent->setText(LangText(116) + QStringLiteral(": ") + LangText(351)); });
    m_aboveCond = Field("SpinEdit8", 0, MaxTrayHealth);
    health->addWidget(m_excellent, 0, 0);
    health->addWidget(m_aboveCond, 0, 1);
    health->addWidget(new QLabel(QStringLiteral("%"), this), 0, 2);
    m_fair = SwitchBox(118, "TrayIcon", "FlashIconBetw");
    Caption([this] { ShowFairCaption(); });
    health->addWidget(m_fair, 1, 0, 1, 3);
    m_bad = SwitchBox(120, "TrayIcon", "FlashIconBelow");
    Caption([this] { m_bad->setText(LangText(120) + QStringLiteral(": ") + LangText(348)); });
    m_condThreshold = Field("SpinEditLowCondThreshold", 0, MaxTrayHealth);
    health->addWidget(m_bad, 2, 0);
    health->addWidget(m_condThreshold, 2, 1);
    health->addWidget(new QLabel(QStringLiteral("%"), this), 2, 2);
    health->setColumnStretch(3, 1);
    layout->addStretch(1);

    Bind([this] {
        m_belowTemp->setValue(m_config.BelowTemp);
        m_redThreshold->setValue(m_config.RedThreshold);
        // AboveCond lives in the TrayIcon section but CondThreshold in the Email section, and each
        // is read and written under its own section.
        m_aboveCond->setValue(int(m_config.Number(kTrayIcon, kAboveCond)));
        m_condThreshold->setValue(int(m_config.Number(kEmail, kCondThreshold)));
    });
    // Each handler does nothing while Showing() holds, so filling fields from Bind neither writes
    // back nor reapplies limits; ShowOwnValues applies the limits for the shown values.
    connect(m_belowTemp, &QSpinBox::valueChanged, this, [this](int value) {
        if (Showing())
            return;
        m_config.BelowTemp = value;
        TemperatureChanged();
    });
    connect(m_redThreshold, &QSpinBox::valueChanged, this, [this](int value) {
        if (Showing())
            return;
        m_config.RedThreshold = value;
        TemperatureChanged();
    });
    connect(m_aboveCond, &QSpinBox::valueChanged, this, [this](int value) {
        if (Showing())
            return;
        m_config.SetNumber(kTrayIcon, kAboveCond, value);
        HealthChanged();
    });
    connect(m_condThreshold, &QSpinBox::valueChanged, this, [this](int value) {
        if (Showing())
            return;
        m_config.SetNumber(kEmail, kCondThreshold, value);
        HealthChanged();
    });
}

TLimitSpinBox *TPageTrayIcon::Field(const char *name, int minimum, int maximum)
{
    auto *field = new TLimitSpinBox(this);
    field->setObjectName(QString::fromLatin1(name));
    field->SetLimits(minimum, maximum);
    return field;
}

void TPageTrayIcon::ShowOwnValues()
{
    // Limits come first, from the values now in the fields; the unit, captions and samples follow.
    ApplyLimits();
    UpdateTemperatureUnit();
    HealthChanged();
    DisplayTrayExampleImages();
}

void TPageTrayIcon::ApplyLimits()
{
    // All four values feed one call, so changing one threshold can move the allowed range of the
    // others. That is why every change handler reapplies all four limits.
    const TTrayLimits limits = TrayLimits(m_belowTemp->value(), m_redThreshold->value(), m_aboveCond->value(),
                                          m_condThreshold->value());
    m_belowTemp->SetLimits(limits.BelowTemp.Minimum, limits.BelowTemp.Maximum);
    m_redThreshold->SetLimits(limits.RedThreshold.Minimum, limits.RedThreshold.Maximum);
    m_aboveCond->SetLimits(limits.AboveCond.Minimum, limits.AboveCond.Maximum);
    m_condThreshold->SetLimits(limits.CondThreshold.Minimum, limits.CondThreshold.Maximum);
}

QWidget *TPageTrayIcon::UnacceptableValue(QString &why) const
{
    const QString percent = QStringLiteral("%");
    // Each field is paired with the caption and unit shown beside it, so the message uses the
    // words on screen. The temperature units come from the labels set by UpdateTemperatureUnit.
    const struct {
        TLimitSpinBox *Field;
        QString Caption, Unit;
    } fields[] = {
        {m_belowTemp, m_belowWord->text(), m_belowUnit->text()},
        {m_redThreshold, m_aboveWord->text(), m_aboveUnit->text()},
        {m_aboveCond, m_excellent->text(), percent},
        {m_condThreshold, m_bad->text(), percent},
    };
    // Fields are checked in this order, and the first one outside its limits is returned with the
    // reason in why. A nullptr result, with why untouched, means every field is within its limits.
    for (const auto &[field, caption, unit] : fields)
        if (!field->WithinLimits()) {
            why = OutsideLimitsText(caption, *field, unit);
            return field;
        }
    return nullptr;
}

void TPageTrayIcon::UpdateTemperatureUnit()
{
    const QString unit = m_config.TemperatureUnit();
    m_belowUnit->setText(unit);
    m_aboveUnit->setText(unit);
    TemperatureChanged();
}

void TPageTrayIcon::TemperatureChanged()
{
    // The sample icons of the alert matrix follow these values when that page is shown.
    ApplyLimits();
    // The middle band's caption takes the below and red thresholds, in that order, with the
    // current unit.
    m_between->setText(
        BetweenCaption(LangText(349), m_belowTemp->value(), m_redThreshold->value(), m_config.TemperatureUnit()));
}

void TPageTrayIcon::HealthChanged()
{
    ApplyLimits();
    ShowFairCaption();
}

void TPageTrayIcon::ShowFairCaption()
{
    // The fair caption uses the low threshold as its lower bound and AboveCond as its upper bound,
    // in percent.
    m_fair->setText(LangText(118) + QStringLiteral(": ")
                    + BetweenCaption(LangText(349), m_condThreshold->value(), m_aboveCond->value(), QStringLiteral("%")));
}

void TPageTrayIcon::DisplayTrayExampleImages()
{
    // All three samples share the bold label font and the text of id 355.
    QFont font = m_samples[0]->font();
    font.setBold(true);
    const QString text = LangText(355);
    const QSize size = m_samples[0]->size();
    // One place for all three, measured on the first.
    const QPoint at = BandSampleTextOrigin(size, text, font);
    for (int band = 0; band < 3; ++band) {
        QImage image(size, QImage::Format_RGB32);
        // Colours are stored as Windows RGB numbers and are converted to QRgb for drawing.
        const QRgb back = ColorFromWinRGB(quint32(m_config.Number(kTrayIcon, BandKey(band, false)))).rgb();
        const QRgb front = ColorFromWinRGB(quint32(m_config.Number(kTrayIcon, BandKey(band, true)))).rgb();
        DrawBandSample(image, back, front, text, font, at);
        m_samples[size_t(band)]->setPixmap(QPixmap::fromImage(image));
    }
}

void TPageTrayIcon::ChooseBandColour(int band, bool foreground)
{
    const QString key = BandKey(band, foreground);
    QColor colour = ColorFromWinRGB(quint32(m_config.Number(kTrayIcon, key)));
    if (!m_context.Prompts.ChooseColor(this, colour))
        return;
    // The new colour is stored as a Windows RGB number. The samples are then redrawn and
    // TemperatureChanged rerun, which also reapplies the limits.
    m_config.SetNumber(kTrayIcon, key, WinRGBFromColor(colour));
    DisplayTrayExampleImages();
    TemperatureChanged();
}

} // namespace kvl
