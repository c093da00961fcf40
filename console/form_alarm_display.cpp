/*
 * Builds the alert pop-up and feeds each alert into its log and its display state. AddAlert
 * refreshes the captions and the acknowledge button, then calls AddAlarm. AddAlarm appends the
 * alert to the log, which is kept in the text edit's document, and asks the state whether to show
 * the window now, later or not at all. For "later" it starts the one-second show timer, and each
 * tick asks the state again until the state says to stop. Closing, by the button or by Escape,
 * empties the log and hands the snooze choice to the state.
 */
#include "console/form_alarm_display.h"

#include "console/small_dialogs.h"
#include "core/alerts/alert_sound.h"
#include "foundation/lang_text.h"
#include "foundation/widgets/form_tools.h"
#include "foundation/widgets/context_help.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

namespace kvl {

namespace {

constexpr int kTextAcknowledge = 200153;
constexpr int kTextClose = 19;
constexpr int kTextSnooze = 200165;
constexpr int kTextMinutes = 321;

QTextDocument &DocumentOf(QTextEdit *edit)
{
    return *edit->document();
}

} // namespace

TFormAlarmDisplay::TFormAlarmDisplay(TAlertSound &sound, const IClock &clock, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_sound(sound), m_state(clock),
      m_richEdit(new QTextEdit(this)), m_log(DocumentOf(m_richEdit))
{
    setObjectName(QStringLiteral("FormAlarmDisplay"));
    SetHelpContext(this, 1021);
    // Appearing must not take the keyboard from whatever the user is typing into.
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_richEdit->setObjectName(QStringLiteral("RichEdit1"));
    m_richEdit->setReadOnly(true);
    m_richEdit->setAcceptRichText(false);
    m_checkBox = new QCheckBox(this);
    m_checkBox->setObjectName(QStringLiteral("CheckBox1"));
    m_spinEdit = new QSpinBox(this);
    m_spinEdit->setObjectName(QStringLiteral("SpinEdit1"));
    m_spinEdit->setRange(0, MaxSnoozeMinutes);
    m_spinEdit->setValue(DefaultSnoozeMinutes);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("XiButton1"));
    m_ack = new QPushButton(this);
    m_ack->setObjectName(QStringLiteral("XiButtonAck"));
    // Starts disabled. AddAlert enables it only while the sound repeats, and the sound's
    // Acknowledged signal disables it again.
    m_ack->setEnabled(false);

    auto *snooze = new QHBoxLayout;
    snooze->setSpacing(8);
    snooze->addWidget(m_checkBox);
    snooze->addWidget(m_spinEdit);
    snooze->addWidget(m_label);
    snooze->addStretch();
    snooze->addWidget(m_ack);
    snooze->addWidget(m_close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_richEdit);
    layout->addLayout(snooze);
    resize(640, 360);

    m_timerShowAlarm.setInterval(ShowTimerMs);
    connect(&m_timerShowAlarm, &QTimer::timeout, this, &TFormAlarmDisplay::TimerShowAlarmTimer);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    // The button acknowledges through the sound object. The window hears of it only through the
    // Acknowledged connection on the next line.
    connect(m_ack, &QPushButton::clicked, &m_sound, &TAlertSound::AcknowledgeSoundAlerts);
    connect(&m_sound, &TAlertSound::Acknowledged, m_ack, [this] { m_ack->setEnabled(false); });
    SetCaptions();
    FixFormFont(this, IsJapaneseUI());
}

void TFormAlarmDisplay::SetCaptions()
{
    m_ack->setText(LangText(kTextAcknowledge));
    m_close->setText(LangTextPlain(kTextClose));
    m_checkBox->setText(LangText(kTextSnooze));
    m_label->setText(LangText(kTextMinutes));
}

void TFormAlarmDisplay::AddAlert(const QString &title, const QString &text, bool critical, const QString &timeText)
{
    // Captions are read from the language texts again at every alert, not only when the window is
    // built.
    SetCaptions();
    m_ack->setEnabled(m_sound.SoundRepeating());
    AddAlarm(title, text, critical, timeText);
}

void TFormAlarmDisplay::AddAlarm(const QString &title, const QString &text, bool critical, const QString &timeText)
{
    m_log.Append(title, text, critical, timeText);
    // The state is told whether the window is already visible; its answer and its caption both
    // depend on the alert just counted.
    const TAlarmDisplayState::TShow show = m_state.AddAlarm(isVisible());
    setWindowTitle(m_state.Caption());
    // Scrolled to the bottom after the append, so the end of the log is in view.
    if (QScrollBar *bar = m_richEdit->verticalScrollBar())
        bar->setValue(bar->maximum());
    if (show == TAlarmDisplayState::TShow::Now)
        ShowAndFlash();
    else if (show == TAlarmDisplayState::TShow::Later)
        m_timerShowAlarm.start();
}

void TFormAlarmDisplay::ShowAndFlash()
{
    show();
    raise();
    // Asks the platform to draw attention to the window for FlashMs. Because of
    // WA_ShowWithoutActivating, showing it does not take the keyboard focus.
    QApplication::alert(this, FlashMs);
}

void TFormAlarmDisplay::SetSnooze(bool on, int minutes)
{
    m_checkBox->setChecked(on);
    m_spinEdit->setValue(minutes);
}

void TFormAlarmDisplay::TimerShowAlarmTimer()
{
    switch (m_state.Tick()) {
    case TAlarmDisplayState::TTick::Keep:
        return;
    case TAlarmDisplayState::TTick::Stop:
        m_timerShowAlarm.stop();
        return;
    case TAlarmDisplayState::TTick::StopAndShow:
        m_timerShowAlarm.stop();
        // The visibility check keeps a window that is already on screen from being shown, raised
        // and flashed again.
        if (!isVisible())
            ShowAndFlash();
        return;
    }
}

void TFormAlarmDisplay::closeEvent(QCloseEvent *event)
{
    // The log is emptied before the state learns of the close and of the snooze check box and
    // minutes.
    m_log.Clear();
    m_state.Close(m_checkBox->isChecked(), m_spinEdit->value());
    QDialog::closeEvent(event);
}

void TFormAlarmDisplay::keyPressEvent(QKeyEvent *event)
{
    // Escape closes as the close button does, so that the log is emptied alike.
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kvl
