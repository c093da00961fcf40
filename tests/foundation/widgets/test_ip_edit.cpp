/*
 * Checks the four-octet address edit: how SetText fills the octets, the packed numeric value,
 * typing and focus moves between octets, the tidying done on leaving an octet, the enter, exit,
 * click and double-click signals, and the layout. The IPEditTest fixture shows a window holding
 * the edit and one other line edit, makes it active, and puts the focus on that other edit, so
 * each test enters the address control from outside. Type sends each character to whichever widget
 * has the focus at that moment, so it follows moves between octets.
 */
#include "foundation/widgets/ip_edit.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// A shown, active window with the address edit and one other edit to take the focus away.
class IPEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        edit = new TIPEdit(&window);
        layout->addWidget(other);
        layout->addWidget(edit);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        other->setFocus();
    }

    void Type(const QString &keys)
    {
        for (QChar key : keys)
            QTest::keyClick(QApplication::focusWidget(), key.toLatin1());
    }

    QWidget window;
    QLineEdit *other = nullptr;
    TIPEdit *edit = nullptr;
};

struct TextCase {
    const char *before;
    const char *set;
    const char *shown;
    bool valid;
};

class IPEditTextTest : public ::testing::TestWithParam<TextCase> {};

} // namespace

// Each case first sets before and then set, so octets that set does not reach keep their earlier
// value.
TEST_P(IPEditTextTest, TextGoesToTheOctetsInTurn)
{
    TIPEdit edit;
    EXPECT_EQ(edit.Text(), QStringLiteral("0.0.0.0"));
    edit.SetText(QString::fromUtf8(GetParam().before));
    edit.SetText(QString::fromUtf8(GetParam().set));
    EXPECT_EQ(edit.Text(), QString::fromUtf8(GetParam().shown));
    EXPECT_EQ(edit.IsValid(), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IPEditTextTest,
    ::testing::Values(
        TextCase{"0.0.0.0", "192.168.1.1", "192.168.1.1", true},
        // An octet above 255 is shown as it is and marked, never wrapped to another host.
        TextCase{"0.0.0.0", "192.168.1.300", "192.168.1.300", false},
        TextCase{"0.0.0.0", "1.2.3.12345", "1.2.3.999", false},
        TextCase{"1.2.3.4", " 10.1 ", "10.1.3.4", true},
        TextCase{"9.9.9.9", "1..3", "1.0.3.9", true},
        TextCase{"9.9.9.9", "a.-1.+2.4", "0.0.0.4", true},
        TextCase{"0.0.0.0", "007.0.0.1.5", "7.0.0.1", true}));

TEST(IPEdit, ValueHoldsTheFirstOctetInTheHighByte)
{
    TIPEdit edit;
    edit.SetText(QStringLiteral("1.2.3.4"));
    EXPECT_EQ(edit.Value(), 0x01020304u);
    edit.SetValue(0xC0A80101u);
    EXPECT_EQ(edit.Text(), QStringLiteral("192.168.1.1"));
    // An address with an invalid octet has no value at all, not the 0 of another host.
    edit.SetText(QStringLiteral("192.168.1.300"));
    EXPECT_FALSE(edit.IsValid());
    EXPECT_EQ(edit.Value(), std::nullopt);
    edit.SetText(QStringLiteral("10.0.0.256"));
    EXPECT_EQ(edit.Value(), std::nullopt);
    // With the third octet cleared, "10.0" replaces only the first two octets. The third stays
    // empty and the fourth keeps 256 from before.
    edit.Octet(2)->clear();
    edit.SetText(QStringLiteral("10.0"));
    EXPECT_EQ(edit.Text(), QStringLiteral("10.0..256"));
}

TEST_F(IPEditTest, TypedPointMovesToTheNextOctet)
{
    QSignalSpy changed(edit, &TIPEdit::OnChange);
    edit->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), edit->Octet(0));
    // The letter and the minus are refused, and the point moves the focus to the next octet.
    Type(QStringLiteral("1a-2."));
    EXPECT_EQ(edit->Octet(0)->text(), QStringLiteral("12"));
    EXPECT_EQ(QApplication::focusWidget(), edit->Octet(1));
    EXPECT_FALSE(changed.isEmpty());

    // The next octet's text was selected: typing replaces it.
    Type(QStringLiteral("5."));
    Type(QStringLiteral("7."));
    Type(QStringLiteral("9"));
    // Backspace removes the 9 just typed in the last octet. The point after the 8 has no octet to
    // move to, so the focus stays there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    Type(QStringLiteral("8."));
    EXPECT_EQ(QApplication::focusWidget(), edit->Octet(3));
    EXPECT_EQ(edit->Text(), QStringLiteral("12.5.7.8"));
}

TEST_F(IPEditTest, LeavingAnOctetTidiesItsNumber)
{
    edit->setFocus(Qt::TabFocusReason);
    // Leaving an octet drops its leading zeros (007 becomes 7). Backspace then clears the selected
    // 0 in the second octet, and leaving it empty puts 0 back. 300 stays as typed, and its octet
    // gets the invalid property.
    Type(QStringLiteral("007."));
    EXPECT_EQ(edit->Octet(0)->text(), QStringLiteral("7"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    Type(QStringLiteral("."));
    EXPECT_EQ(edit->Octet(1)->text(), QStringLiteral("0"));
    Type(QStringLiteral("300."));
    EXPECT_EQ(edit->Octet(2)->text(), QStringLiteral("300"));
    EXPECT_TRUE(edit->Octet(2)->property("invalid").toBool());
    EXPECT_FALSE(edit->IsValid());
    EXPECT_EQ(edit->Text(), QStringLiteral("7.0.300.0"));
}

TEST_F(IPEditTest, EnteringFocusesTheFirstOctetAndLeavingIsReported)
{
    QSignalSpy entered(edit, &TIPEdit::OnEnter);
    QSignalSpy left(edit, &TIPEdit::OnExit);
    // Shift+Tab from the next control lands on the last octet: the control starts at the first.
    edit->Octet(3)->setFocus(Qt::BacktabFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), edit->Octet(0));
    EXPECT_EQ(entered.size(), 1);

    // Moving between octets stays inside the control.
    edit->Octet(3)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), edit->Octet(3));
    EXPECT_EQ(entered.size(), 1);
    EXPECT_TRUE(left.isEmpty());

    other->setFocus();
    EXPECT_EQ(left.size(), 1);
}

TEST_F(IPEditTest, ClicksAfterAnAutomaticMoveAreSkippedOnce)
{
    QSignalSpy clicked(edit, &TIPEdit::OnClick);
    QSignalSpy doubleClicked(edit, &TIPEdit::OnDblClick);
    // A click on an octet and a click on a dot label each emit OnClick.
    QTest::mouseClick(edit->Octet(1), Qt::LeftButton);
    QLabel *dot = edit->findChild<QLabel *>();
    ASSERT_NE(dot, nullptr);
    QTest::mouseClick(dot, Qt::LeftButton);
    EXPECT_EQ(clicked.size(), 2);

    edit->Octet(0)->setFocus();
    // The typed point moves the focus automatically, so the next click, here on the third octet,
    // is not reported; the click after it is.
    Type(QStringLiteral("."));
    QTest::mouseClick(edit->Octet(2), Qt::LeftButton);
    EXPECT_EQ(clicked.size(), 2);
    QTest::mouseClick(edit->Octet(2), Qt::LeftButton);
    EXPECT_EQ(clicked.size(), 3);

    // A double click emits exactly one OnDblClick.
    QTest::mouseDClick(edit->Octet(3), Qt::LeftButton);
    EXPECT_EQ(doubleClicked.size(), 1);
}

TEST(IPEdit, LayoutKeepsTheOctetsWholeAndInOrder)
{
    TIPEdit edit;
    edit.show();
    // A size below the minimum size hint is not kept; the edit stays at least that large.
    edit.resize(10, 5);
    EXPECT_GE(edit.width(), edit.minimumSizeHint().width());
    EXPECT_GE(edit.height(), edit.minimumSizeHint().height());

    edit.resize(300, 40);
    ASSERT_EQ(edit.size(), QSize(300, 40));
    const QRect client = edit.contentsRect();
    int previousRight = client.left();
    // At 300 by 40 the octets run left to right without overlap. Each lies within the contents
    // rectangle, is vertically centred to within a pixel, and is at least as wide as three zeros
    // in the edit's font.
    for (int i = 0; i < 4; ++i) {
        const QRect octet = edit.Octet(i)->geometry();
        EXPECT_GE(octet.left(), previousRight);
        EXPECT_TRUE(client.contains(octet)) << i;
        EXPECT_LE(qAbs((octet.top() - client.top()) - (client.bottom() - octet.bottom())), 1) << i;
        EXPECT_GE(octet.width(), edit.fontMetrics().horizontalAdvance(QStringLiteral("000")));
        previousRight = octet.right() + 1;
    }
}
