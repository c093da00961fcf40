// The alert pop-up offscreen on a manual clock: the log's layout and formats, showing once,
// the snooze, the cap on kept alerts, the acknowledge button, and its place as the alert
// channel's pop-up.
#include "console/form_alarm_display.h"
#include "main_form_fixture.h"

#include "core/alerts/alert_sound.h"
#include "core/server/settings.h"
#include "foundation/clock.h"
#include "foundation/lang_text.h"
#include "foundation/widgets/drawing.h"
#include "support/temp_data_folder.h"

#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Lets TAlertSound run without playing anything: a file play reports success and tones do nothing.
class TSilentPlayer : public IAlertSoundPlayer {
public:
    Status PlayFile(const QString &, TSoundInfoHandler) override { return Status::Ok(); }
    void PlayTones(int, int, int, int) override {}
};

// Counts how often a window is shown.
class TShowCounter : public QObject {
public:
    int Shown = 0;
    // Returning false lets the Show event still reach the window.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++Shown;
        return false;
    }
};

QStringList Lines(const QTextDocument &document)
{
    // A document that ends in a line break gives a final empty entry, which the expected lists
    // include.
    return document.toPlainText().split(QChar::LineFeed);
}

// The character format at the start of a line.
QTextCharFormat FormatOfLine(const QTextDocument &document, int line)
{
    const QTextBlock block = document.findBlockByNumber(line);
    // The first fragment's format is the format of the line's first character.
    return block.begin().fragment().charFormat();
}

class AlarmDisplay : public ::testing::Test {
protected:
    TManualClock clock;
    TServerSettings settings;
    TSilentPlayer player;
    // Members are built in declaration order, so clock, settings and player exist before sound is
    // built with them, and sound before form.
    TAlertSound sound{player, settings, clock};
    TFormAlarmDisplay form{sound, clock};
    TShowCounter shows;

    // The filter is installed at construction, so every show of the pop-up is counted.
    AlarmDisplay() { form.installEventFilter(&shows); }
    void Alert(const QString &title, bool critical = false)
    {
        form.AddAlert(title, QStringLiteral("text of ") + title, critical, QStringLiteral("10:00:00"));
    }
    // For example, 3.9 minutes advances the clock by 234000 ms.
    void AdvanceMinutes(double minutes) { clock.AdvanceMs(qint64(minutes * 60000)); }
};

} // namespace

TEST_F(AlarmDisplay, TwoAlertsShowTheWindowOnceSeparatedByTheDashedLine)
{
    Alert(QStringLiteral("Host A"), true);
    Alert(QStringLiteral("Host B"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(shows.Shown, 1);
    EXPECT_EQ(form.State().AlertCount(), 2);
    EXPECT_EQ(form.windowTitle(), LangTextPlain(127) + QStringLiteral(" (2) - ") + LangText(200020));

    const QTextDocument &doc = *form.RichEdit()->document();
    const QStringList expected{"10:00:00   Host A", "text of Host A", "", QString(80, QLatin1Char('-')), "",
                               "10:00:00   Host B", "text of Host B", ""};
    EXPECT_EQ(Lines(doc), expected);
    const QTextCharFormat header = FormatOfLine(doc, 0);
    EXPECT_EQ(header.fontWeight(), QFont::Bold);
    EXPECT_EQ(header.foreground().color(), ColorFromWinRGB(AlarmHeaderColor));
    // A critical alert's text is bold in the critical colour; a normal one's is plain black.
    const QTextCharFormat critical = FormatOfLine(doc, 1);
    EXPECT_EQ(critical.fontWeight(), QFont::Bold);
    EXPECT_EQ(critical.foreground().color(), ColorFromWinRGB(AlarmCriticalColor));
    const QTextCharFormat normal = FormatOfLine(doc, 6);
    EXPECT_NE(normal.fontWeight(), QFont::Bold);
    EXPECT_EQ(normal.foreground().color(), QColor(Qt::black));

    // Closing empties the log and the count.
    form.close();
    EXPECT_TRUE(doc.isEmpty());
    EXPECT_EQ(form.State().AlertCount(), 0);
}

TEST_F(AlarmDisplay, AgentTextWithMarkupIsShownAsItStands)
{
    // The markup stays literal, and the CRLF splits the text into two lines.
    form.AddAlert(QStringLiteral("<i>Host</i>"), QStringLiteral("<b>x</b>\r\nsecond line"), false, QStringLiteral("t"));
    const QTextDocument &doc = *form.RichEdit()->document();
    EXPECT_EQ(Lines(doc), (QStringList{"t   <i>Host</i>", "<b>x</b>", "second line", ""}));
    EXPECT_NE(FormatOfLine(doc, 1).fontWeight(), QFont::Bold);
    EXPECT_FALSE(FormatOfLine(doc, 0).fontItalic());
}

TEST_F(AlarmDisplay, SnoozeCollectsAlertsUntilTheFirstTickAfterIt)
{
    // Closing clears the log, so "first" does not come back after the snooze.
    Alert(QStringLiteral("first"));
    form.SetSnooze(true, 10);
    form.close();
    ASSERT_FALSE(form.isVisible());

    AdvanceMinutes(1);
    Alert(QStringLiteral("second"));
    AdvanceMinutes(5);
    Alert(QStringLiteral("third"));
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.TimerShowAlarm().isActive());
    // The snooze was set at minute 0 for 10 minutes, and the alerts at minutes 1 and 6 wait. A
    // tick at 9.9 minutes still waits; one at 10.1 shows both.
    AdvanceMinutes(3.9);
    form.TimerShowAlarmTimer();
    EXPECT_FALSE(form.isVisible());

    AdvanceMinutes(0.2);
    form.TimerShowAlarmTimer();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.TimerShowAlarm().isActive());
    EXPECT_EQ(form.State().AlertCount(), 2);
    const QString text = form.RichEdit()->toPlainText();
    EXPECT_TRUE(text.contains(QLatin1String("second")) && text.contains(QLatin1String("third")));
    EXPECT_FALSE(text.contains(QLatin1String("first")));
    // Once for "first" and once after the snooze.
    EXPECT_EQ(shows.Shown, 2);
}

TEST_F(AlarmDisplay, SnoozeOfZeroMinutesOrUncheckedShowsTheNextAlertAtOnce)
{
    // A snooze of zero minutes and an unchecked snooze both show the next alert at once.
    for (const bool checked : {true, false}) {
        Alert(QStringLiteral("a"));
        form.SetSnooze(checked, checked ? 0 : 10);
        form.close();
        Alert(QStringLiteral("b"));
        EXPECT_TRUE(form.isVisible()) << checked;
        EXPECT_FALSE(form.TimerShowAlarm().isActive()) << checked;
        form.close();
    }
}

TEST(AlarmLog, KeepsTheLastThousandAlertsAndTellsHowManyWentWhileTheCountCountsAll)
{
    QTextDocument doc;
    TAlarmLog log(doc);
    // 1003 alerts, three more than the cap of 1000.
    const int total = TAlarmLog::MaxAlerts + 3;
    for (int i = 1; i <= total; ++i)
        log.Append(QStringLiteral("alert %1").arg(i), QStringLiteral("body %1").arg(i), false, QStringLiteral("t"));
    EXPECT_EQ(log.Kept(), TAlarmLog::MaxAlerts);
    EXPECT_EQ(log.Dropped(), 3);
    const QStringList lines = Lines(doc);
    EXPECT_EQ(lines[0], LangText(200166).replace(QLatin1String("%1"), QLatin1String("3")));
    EXPECT_EQ(lines[1], QString(80, QLatin1Char('-')));
    EXPECT_EQ(lines[3], QStringLiteral("t   alert 4"));
    EXPECT_EQ(lines.mid(lines.size() - 3), (QStringList{"t   alert 1003", "body 1003", ""}));
    // The newline keeps titles such as "alert 30" and "alert 300" from matching.
    EXPECT_FALSE(doc.toPlainText().contains(QLatin1String("alert 3\n")));
    log.Clear();
    EXPECT_TRUE(doc.isEmpty());
    // Clear also resets the dropped count.
    EXPECT_EQ(log.Dropped(), 0);
}

TEST_F(AlarmDisplay, AcknowledgeIsOfferedWhileTheSoundRepeats)
{
    auto *ack = form.findChild<QPushButton *>(QStringLiteral("XiButtonAck"));
    Alert(QStringLiteral("quiet"));
    // The button is enabled only when an alert arrives while the sound repeats; clicking it stops
    // the repeating and disables it again.
    EXPECT_FALSE(ack->isEnabled());
    sound.SetSoundRepeating(true);
    Alert(QStringLiteral("loud"));
    EXPECT_TRUE(ack->isEnabled());
    ack->click();
    EXPECT_FALSE(sound.SoundRepeating());
    EXPECT_FALSE(ack->isEnabled());
}

TEST(AlarmDisplayInMainForm, ThePopUpChannelReachesTheWindow)
{
    test::TTempDataFolder data;
    const auto owner = test::MakeMainForm(data);
    TFormKVLS &form = *owner;
    // The pop-up goes through the core's alert channels to the main form's alarm window.
    form.Core().Channels().ShowPopup(QStringLiteral("Drive : HOST-1"), QStringLiteral("too hot"), true,
                                     QStringLiteral("10:00"));
    EXPECT_TRUE(form.FormAlarmDisplay().isVisible());
    EXPECT_EQ(form.FormAlarmDisplay().State().AlertCount(), 1);
    EXPECT_TRUE(form.FormAlarmDisplay().RichEdit()->toPlainText().contains(QLatin1String("too hot")));
    form.FormAlarmDisplay().close();
}
