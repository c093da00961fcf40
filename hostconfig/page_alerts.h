#pragma once
// Page "Alerts": the alert matrix (which conditions make the agent sound, send a message,
// start its panic projects or shut down), the free-space limits behind its last row, the
// daily status e-mail and the sound options.
#include "hostconfig/alert_matrix_view.h"
#include "hostconfig/config_page.h"
#include "hostconfig/tray_icon_drawing.h"

class QLabel;

namespace kvl {

class TPageAlerts : public TConfigPage {
    Q_OBJECT
public:
    explicit TPageAlerts(TConfigEditorContext &context, QWidget *parent = nullptr);

    // The thresholds may have changed on the tray page since the last visit.
    void PreparePage() override;
    TAlertMatrixModel &Matrix() { return m_matrixModel; }
    TAlertMatrixView *MatrixView() const { return m_matrix; }
    const TTemperatureIconCache &TemperatureIcons() const { return m_icons; }

protected:
    // The sound file matters only while the PC speaker is not used instead; the time of
    // the daily e-mail only while it is sent.
    void UpdateEnabling() override;
    void ShowOwnValues() override;

private:
    void SelectSoundFile();
    void SetFreeSpaceThresholds();
    // The threshold rows' captions and the temperature rows' sample icons.
    void UpdateThresholdRows();
    QIcon TemperatureIcon(int temperature);

    TAlertMatrixModel m_matrixModel;
    TAlertMatrixView *m_matrix = nullptr;
    QLabel *m_captionsTitle = nullptr;
    TTemperatureIconCache m_icons;
    QCheckBox *m_daily = nullptr;
    QLabel *m_dailyAt = nullptr;
    QLineEdit *m_dailyTime = nullptr;
    QCheckBox *m_pcSpeaker = nullptr;
    QPushButton *m_soundFile = nullptr;
};

} // namespace kvl
