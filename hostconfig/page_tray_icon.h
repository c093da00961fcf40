#pragma once
// Page "Thresholds / Tray Icon": the temperatures that split the agent's tray icon into
// three colour bands, the health levels at which it flashes, the colours of each band
// with a live sample, and the classic-digits option.
#include "hostconfig/config_page.h"

#include <array>

namespace kvl {

class TLimitSpinBox;

class TPageTrayIcon : public TConfigPage {
    Q_OBJECT
public:
    explicit TPageTrayIcon(TConfigEditorContext &context, QWidget *parent = nullptr);

    TLimitSpinBox *SpinEdit7() const { return m_belowTemp; }
    TLimitSpinBox *SpinEdit1() const { return m_redThreshold; }
    TLimitSpinBox *SpinEdit8() const { return m_aboveCond; }
    TLimitSpinBox *SpinEditLowCondThreshold() const { return m_condThreshold; }
    // The band samples: below, between, above.
    QLabel *BandSample(int band) const { return m_samples[size_t(band)]; }

    // Draws "Example" on the three band samples in their colours.
    void DisplayTrayExampleImages();
    // The unit labels beside the temperatures, then the tray update.
    void UpdateTemperatureUnit();

    QWidget *UnacceptableValue(QString &why) const override;

protected:
    void ShowOwnValues() override;

private:
    TLimitSpinBox *Field(const char *name, int minimum, int maximum);
    void TemperatureChanged();
    void HealthChanged();
    void ShowFairCaption();
    // The ranges the thresholds put on each other.
    void ApplyLimits();
    void ChooseBandColour(int band, bool foreground);

    TLimitSpinBox *m_belowTemp = nullptr;
    TLimitSpinBox *m_redThreshold = nullptr;
    TLimitSpinBox *m_aboveCond = nullptr;
    TLimitSpinBox *m_condThreshold = nullptr;
    QLabel *m_belowWord = nullptr;
    QLabel *m_aboveWord = nullptr;
    QLabel *m_belowUnit = nullptr;
    QLabel *m_aboveUnit = nullptr;
    QLabel *m_between = nullptr;
    QCheckBox *m_excellent = nullptr;
    QCheckBox *m_fair = nullptr;
    QCheckBox *m_bad = nullptr;
    std::array<QLabel *, 3> m_samples{};
};

} // namespace kvl
