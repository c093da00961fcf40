// The three-text input dialog: its layout in dialog units, the edits' limits, and what OK
// and Cancel leave in the values.
#include "foundation/widgets/input_query.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Runs `act` on the input dialog once it is shown modally.
void WhenShown(const std::function<void(TInputQueryDialog &)> &act)
{
    // The zero timer is queued before the modal dialog starts, so it fires inside the dialog's own
    // event loop. It acts only on a visible TInputQueryDialog among the top-level windows and does
    // nothing if none is found.
    QTimer::singleShot(0, [act] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<TInputQueryDialog *>(widget); dialog && dialog->isVisible())
                return act(*dialog);
    });
}

} // namespace

TEST(InputQuery, LayoutFollowsTheDialogUnitsOfItsFont)
{
    TInputQueryDialog dialog(QStringLiteral("Entry"), {QStringLiteral("Mask"), QStringLiteral("Warning"),
                                                       QStringLiteral("Critical")},
                             {QString(), QString(), QString()});
    const QSize units = dialog.DialogUnits();
    ASSERT_GT(units.width(), 0);
    ASSERT_GT(units.height(), 0);
    // Across, a dialog unit is a quarter of the unit width; down, it is an eighth of the unit
    // height. For example, with units of 6 by 13, h(180) is 270 pixels and v(14) is 22.
    const auto h = [&](int n) { return n * units.width() / 4; };
    const auto v = [&](int n) { return n * units.height() / 8; };

    EXPECT_EQ(dialog.width(), h(180));
    const int tops[3] = {8, 40, 72};
    for (int k = 0; k < 3; ++k) {
        // Prompts sit 32 units apart. Each edit starts 5 pixels below its prompt's last row, since
        // QRect::bottom is inclusive.
        EXPECT_EQ(dialog.Prompt(k)->geometry().topLeft(), QPoint(h(8), v(tops[k]))) << k;
        EXPECT_EQ(dialog.Edit(k)->x(), h(8)) << k;
        EXPECT_EQ(dialog.Edit(k)->width(), h(164)) << k;
        EXPECT_EQ(dialog.Edit(k)->y(), dialog.Prompt(k)->geometry().bottom() + 1 + 5) << k;
    }
    const QRect ok = dialog.OkButton()->geometry();
    const QRect cancel = dialog.CancelButton()->geometry();
    EXPECT_EQ(ok.size(), QSize(h(50), v(14)));
    EXPECT_EQ(cancel.size(), QSize(h(50), v(14)));
    // Cancel's left edge at 92 units is OK's 38, plus its 50 width, plus a 4-unit gap. The buttons
    // sit 15 pixels below the last edit, and the dialog ends 13 pixels below them.
    EXPECT_EQ(ok.x(), h(38));
    EXPECT_EQ(cancel.x(), h(92));
    EXPECT_EQ(ok.y(), dialog.Edit(2)->geometry().bottom() + 1 + 15);
    EXPECT_EQ(dialog.height(), ok.bottom() + 1 + 13);
    EXPECT_TRUE(dialog.OkButton()->isDefault());
}

TEST(InputQuery, LongPromptWrapsAndPushesOnlyItsOwnEdit)
{
    const QString longPrompt = QStringLiteral("A prompt long enough to need several lines inside the width "
                                              "that the dialog gives to its prompts, and then some more words");
    TInputQueryDialog shortOne(QString(), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, {});
    TInputQueryDialog longOne(QString(), {longPrompt, QStringLiteral("b"), QStringLiteral("c")}, {});
    // A long prompt wraps within the 164-unit width, so it grows downward and pushes its own edit
    // lower. The second prompt keeps the position it has in the short dialog.
    EXPECT_LE(longOne.Prompt(0)->width(), longOne.HorzUnits(164));
    EXPECT_GT(longOne.Edit(0)->y(), shortOne.Edit(0)->y());
    EXPECT_EQ(longOne.Prompt(1)->y(), shortOne.Prompt(1)->y());
}

TEST(InputQuery, EditsCutAt255AndIntegerEditsRefuseText)
{
    TInputQueryOptions options;
    options.IntegersOnly = {false, true, false};
    TInputQueryDialog dialog(QString(), {QString(), QString(), QString()},
                             {QString(300, QLatin1Char('x')), QStringLiteral("12"), QString()}, options);
    EXPECT_EQ(dialog.Edit(0)->text().size(), 255);
    EXPECT_TRUE(dialog.Edit(1)->hasAcceptableInput());
    dialog.Edit(1)->setText(QStringLiteral("4a"));
    EXPECT_FALSE(dialog.Edit(1)->hasAcceptableInput());
    dialog.Edit(1)->setText(QStringLiteral("-5"));
    EXPECT_TRUE(dialog.Edit(1)->hasAcceptableInput());
}

TEST(InputQuery, OkCopiesTheTextsAndCancelKeepsTheValues)
{
    QString a = QStringLiteral("one"), b = QStringLiteral("two"), c = QStringLiteral("three");
    WhenShown([](TInputQueryDialog &dialog) {
        dialog.Edit(0)->setText(QStringLiteral("changed"));
        dialog.CancelButton()->click();
    });
    // Cancel returns false and leaves all three values as they came in, even though the first edit
    // had been changed.
    EXPECT_FALSE(InputQueryEx(QStringLiteral("T"), QString(), QString(), QString(), a, b, c));
    EXPECT_EQ(QStringList({a, b, c}), QStringList({"one", "two", "three"}));

    WhenShown([](TInputQueryDialog &dialog) {
        dialog.Edit(0)->setText(QStringLiteral("ST*"));
        dialog.Edit(2)->setText(QString(300, QLatin1Char('9')));
        dialog.OkButton()->click();
    });
    // OK returns true and copies every edit back. The untouched edit returns its own start text,
    // and the 300 nines come back as 255.
    EXPECT_TRUE(InputQueryEx(QStringLiteral("T"), QString(), QString(), QString(), a, b, c));
    EXPECT_EQ(a, "ST*");
    EXPECT_EQ(b, "two");
    EXPECT_EQ(c, QString(255, QLatin1Char('9')));
}
