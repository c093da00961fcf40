#pragma once
// Four small windows that others fill and show: the wait window of the shutdown, the about
// window with its translator line, the first-run choice and the acoustic level of a drive.
// The rules they follow are plain functions beside them.
#include <QDialog>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <utility>

class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;

namespace kvl {

// The wait bar after one tick: position plus step, at most the maximum.
int WaitBarStep(int position, int step, int maximum);

// A translator line is shown unless the name is blank or starts with "_" (the built-in
// English placeholder).
bool HasTranslatorLine(const QString &translatorName);
// Left edges of the two translator labels (widths w7 and w4) centred over a picture of the
// given width, 10 pixels apart.
std::pair<int, int> TranslatorLefts(int w7, int w4, int pictureWidth);
// The address to open for a text from a language file or the settings: "mailto:" put in
// front when it holds "@"; only http, https and mailto are opened (invalid otherwise).
QUrl OpenableAddress(const QString &text);

// "<text> (<hh>h)" for an acoustic level: minimum (128), maximum (254) or balanced.
QString AcousticLevelText(int position);

class TFormWait : public QDialog {
    Q_OBJECT
public:
    static constexpr int TickMs = 100;
    static constexpr int BarMaximum = 100;

    explicit TFormWait(QWidget *parent = nullptr);
    // Shows the text with the bar at 0 and the timer on, painted at once.
    void Start(const QString &text);
    void Stop();
    // One step of the bar, painted at once so the window stays alive while the thread is busy.
    void Timer1Timer();
    QProgressBar *ProgressBar() const { return m_bar; }
    QTimer &Timer() { return m_timer; }
    // The bar's step per tick.
    int Step = 1;

private:
    QWidget *m_panel = nullptr;
    QLabel *m_label = nullptr;
    QProgressBar *m_bar = nullptr;
    QTimer m_timer;
};

class TFormAbout : public QDialog {
    Q_OBJECT
public:
    TFormAbout(const QString &versionText, const QString &productAddress, QWidget *parent = nullptr);
    // The translator line from texts 237 to 239.
    void DisplayTranslator();
    // Opens an address; the desktop's handler unless replaced (tests).
    std::function<bool(const QUrl &)> OpenUrl;
    void Label4Click();
    void Label3Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_image = nullptr;
    QLabel *m_label7 = nullptr;
    QLabel *m_label4 = nullptr;
    QLabel *m_label3 = nullptr;
    QWidget *m_translatorRow = nullptr;
};

class TFormIntro : public QDialog {
    Q_OBJECT
public:
    enum TResult { HostList = 6, Configuration = 7, Cancel = 2 };

    explicit TFormIntro(QWidget *parent = nullptr);
    // The caption, the label texts and the button captions of the first run.
    void SetStandardTexts();
    void reject() override { done(Cancel); }
};

class TFormAcousticConfig : public QDialog {
    Q_OBJECT
public:
    static constexpr int LevelMin = 128;
    static constexpr int LevelMax = 254;
    enum TResult { Set = 1, Cancel = 2 };

    explicit TFormAcousticConfig(QWidget *parent = nullptr);
    // Moves the bar to the maximum and then to the level, so that the label is always set.
    void SetLevel(int level);
    int Level() const;
    QSlider *TrackBar() const { return m_trackBar; }
    void reject() override { done(Cancel); }

private:
    QSlider *m_trackBar = nullptr;
    QLabel *m_label7 = nullptr;
};

} // namespace kvl
