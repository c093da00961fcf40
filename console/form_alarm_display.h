#pragma once
// The alert pop-up: a window above all others with its own task-bar button that collects
// every alert raised while it is open; the user can snooze it for some minutes.
#include "console/alarm_display_state.h"
#include "core/alerts/alert_channels.h"

#include <QDialog>
#include <QTimer>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTextEdit;

namespace kvl {

class TAlertSound;

class TFormAlarmDisplay : public QDialog, public IAlertPopup {
    Q_OBJECT
public:
    static constexpr int ShowTimerMs = 1000;
    static constexpr int DefaultSnoozeMinutes = 10;
    static constexpr int MaxSnoozeMinutes = 99999;
    static constexpr int FlashMs = 2000; // two flashes of 1000 ms

    TFormAlarmDisplay(TAlertSound &sound, const IClock &clock, QWidget *parent = nullptr);

    // The channel's hand-over: captions for the next count, then AddAlarm.
    void AddAlert(const QString &title, const QString &text, bool critical, const QString &timeText) override;
    void AddAlarm(const QString &title, const QString &text, bool critical, const QString &timeText);
    void ShowAndFlash();

    const TAlarmDisplayState &State() const { return m_state; }
    const TAlarmLog &Log() const { return m_log; }
    QTextEdit *RichEdit() const { return m_richEdit; }
    QTimer &TimerShowAlarm() { return m_timerShowAlarm; }
    void SetSnooze(bool on, int minutes);
    // Runs one tick of the show timer (tests call it instead of waiting).
    void TimerShowAlarmTimer();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void SetCaptions();

    TAlertSound &m_sound;
    TAlarmDisplayState m_state;
    QTextEdit *m_richEdit = nullptr;
    TAlarmLog m_log;
    QCheckBox *m_checkBox = nullptr;
    QSpinBox *m_spinEdit = nullptr;
    QLabel *m_label = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_ack = nullptr;
    QTimer m_timerShowAlarm;
};

} // namespace kvl
