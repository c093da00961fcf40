/*
 * Checks the form helpers: swapping an old dialog font and resizing the controls it affects,
 * scaling sizes and image lists by pixels per inch, sending a key with its modifiers as separate
 * key events, and finding a window's process figures by title or class. TKeyRecorder logs every
 * key event it receives as text, so the order of PressKey's events can be compared as a list.
 */
#include "foundation/widgets/form_tools.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

QFont Font(const QString &family, int points)
{
    QFont font(family);
    font.setPointSize(points);
    return font;
}

class TKeyRecorder : public QWidget {
public:
    QStringList Events;

protected:
    void keyPressEvent(QKeyEvent *event) override { Record(QStringLiteral("down"), event); }
    void keyReleaseEvent(QKeyEvent *event) override { Record(QStringLiteral("up"), event); }

private:
    void Record(const QString &what, QKeyEvent *event)
    {
        // Each entry is "down" or "up", then the key code and the modifier flags, both in hex. So
        // Qt::Key_Control shows as 1000021 and Qt::ControlModifier as 4000000.
        Events << QStringLiteral("%1 %2 %3").arg(what).arg(event->key(), 0, 16).arg(int(event->modifiers()), 0, 16);
    }
};

} // namespace

// The 8-point name matches despite its case and spaces, and the 7-point panel changes too, its
// child with it. The 12-point label keeps its font and its 13-pixel height. Changed labels grow to
// 16 pixels high, and the 3-pixel line keeps its height.
TEST(FormTools, FixFormFont)
{
    QWidget form;
    auto *small = new QLabel(QStringLiteral("small"), &form);
    small->setFont(Font(QStringLiteral(" ms sans serif "), 8));
    small->setGeometry(0, 0, 80, 13);
    auto *large = new QLabel(QStringLiteral("large"), &form);
    large->setFont(Font(QStringLiteral("MS Sans Serif"), 12));
    large->setGeometry(0, 20, 80, 13);
    auto *panel = new QWidget(&form);
    panel->setFont(Font(QStringLiteral("MS Sans Serif"), 7));
    panel->setGeometry(0, 40, 80, 30);
    auto *inherits = new QLabel(QStringLiteral("inherits"), panel);
    inherits->setGeometry(0, 0, 80, 10);
    auto *line = new QFrame(&form);
    line->setFrameShape(QFrame::HLine);
    line->setGeometry(0, 80, 80, 3);

    FixFormFont(&form, false);

    EXPECT_EQ(small->font().family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(small->font().pointSize(), 9);
    EXPECT_EQ(small->height(), 16);
    EXPECT_EQ(large->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(large->font().pointSize(), 12);
    EXPECT_EQ(large->height(), 13);
    EXPECT_EQ(panel->font().family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(inherits->font().family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(inherits->height(), 16);
    EXPECT_EQ(line->height(), 3);
}

TEST(FormTools, ScalingByPixelsPerInch)
{
    // Values scale by ppi / 96 and are rounded: 7 * 120 / 96 = 8.75 gives 9, and 10 * 144 / 96 =
    // 15.
    EXPECT_EQ(ScaleByDPI(7, 96), 7);
    EXPECT_EQ(ScaleByDPI(7, 120), 9);
    EXPECT_EQ(ScaleByDPI(10, 144), 15);
    EXPECT_GT(ScreenPixelsPerInch(), 0);

    QSize size(16, 16);
    QList<QPixmap> images(2, QPixmap(32, 32));
    // At 96 nothing changes and false is returned. At 144 the 16 by 16 size becomes 24, and the
    // 32-pixel images are scaled down to that size.
    EXPECT_FALSE(ScaleImageList(size, images, 96));
    EXPECT_EQ(images.first().size(), QSize(32, 32));
    EXPECT_TRUE(ScaleImageList(size, images, 144));
    EXPECT_EQ(size, QSize(24, 24));
    EXPECT_EQ(images.at(1).size(), QSize(24, 24));

    // The size stays 16 because it may not exceed the images' own 16 pixels. The call still
    // reports true, and the list of 300 is cut to 255.
    QSize small(16, 16);
    QList<QPixmap> own(300, QPixmap(16, 16));
    EXPECT_TRUE(ScaleImageList(small, own, 144));
    EXPECT_EQ(small, QSize(16, 16)); // never larger than the images themselves
    EXPECT_EQ(own.size(), 255);
}

TEST(FormTools, PressKeyOrdersTheModifiers)
{
    TKeyRecorder window;
    window.setFocusPolicy(Qt::StrongFocus);
    window.show();
    QApplication::setActiveWindow(&window);
    window.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &window);

    // PressKey sends Control down, then Shift, then Down, and releases them in reverse order.
    // 6000000 is both modifiers held.
    PressKey(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::processEvents();
    // A modifier key's own event reports the modifiers as they were before it.
    const QStringList expected = {
        QStringLiteral("down 1000021 0"),       QStringLiteral("down 1000020 4000000"),
        QStringLiteral("down 1000015 6000000"), QStringLiteral("up 1000015 6000000"),
        QStringLiteral("up 1000020 6000000"),   QStringLiteral("up 1000021 4000000"),
    };
    EXPECT_EQ(window.Events, expected);
}

TEST(FormTools, WindowProcessStats)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Korvanel stats"));
    qint64 workingSet = 0;
    int threads = 0;
    // The window is found by its title without being shown, or by "CLASS:" followed by its class
    // name. A failed lookup leaves workingSet at 0.
    EXPECT_TRUE(GetWindowProcessStats(QStringLiteral("Korvanel stats"), workingSet, threads));
    EXPECT_GT(workingSet, 0);
    EXPECT_GE(threads, 1);
    EXPECT_TRUE(GetWindowProcessStats(QStringLiteral("CLASS:QWidget"), workingSet, threads));
    EXPECT_FALSE(GetWindowProcessStats(QStringLiteral("CLASS:TFormNone"), workingSet, threads));
    EXPECT_FALSE(GetWindowProcessStats(QStringLiteral("Other"), workingSet, threads));
    EXPECT_EQ(workingSet, 0);
}
