/*
 * Drives TResListview's header with synthetic mouse input and records its begin, track and end
 * column-resize signals as Notice values, so each test compares the recorded sequence with the one
 * it expects. SetUp fills the model, sets every column to 100 pixels and waits for the window to
 * be exposed before it connects the signals, so the setup's own width changes are never recorded.
 * Drag presses, moves once and releases on the header viewport, always at half the header's
 * height.
 */
#include "foundation/widgets/res_listview.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

struct Notice {
    char kind; // 'B'egin, 'T'rack, 'E'nd
    int column;
    // Width carried by the signal; the double-click test expects -1 on the end notice.
    int width;
    // Defaulted equality lets EXPECT_EQ compare whole vectors of notices.
    bool operator==(const Notice &) const = default;
};

// Lets gtest print a failed vector as entries such as B(0,100) instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Notice &n)
{
    return out << n.kind << "(" << n.column << "," << n.width << ")";
}

class ResListviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.setHorizontalHeaderLabels({QStringLiteral("Host"), QStringLiteral("Disk"), QStringLiteral("Health")});
        // The long first cell gives the double-click test text wider than 100 pixels to fit the
        // column to.
        model.appendRow({new QStandardItem(QStringLiteral("SRV-DB01 with a rather long name")),
                         new QStandardItem(QStringLiteral("0")), new QStandardItem(QStringLiteral("100 %"))});
        view.setModel(&model);
        // With every column 100 wide, the divider after the first shown column sits at x = 100,
        // where the drag tests press.
        for (int column = 0; column < 3; ++column)
            view.setColumnWidth(column, 100);
        view.resize(500, 200);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // Builds one slot per signal kind; each slot also checks that the sender is this view.
        auto record = [this](char kind) {
            return [this, kind](TResListview *sender, int column, int width) {
                EXPECT_EQ(sender, &view);
                notices.push_back({kind, column, width});
            };
        };
        QObject::connect(&view, &TResListview::OnBeginColumnResize, record('B'));
        QObject::connect(&view, &TResListview::OnColumnResize, record('T'));
        QObject::connect(&view, &TResListview::OnEndColumnResize, record('E'));
    }

    QWidget *HeaderArea() { return view.header()->viewport(); }
    // Half the header height keeps each point inside the header strip, so x alone decides between
    // a divider and a section body.
    QPoint At(int x) { return QPoint(x, view.header()->height() / 2); }

    void Drag(int fromX, int toX)
    {
        QTest::mousePress(HeaderArea(), Qt::LeftButton, {}, At(fromX));
        // Exactly one move with the left button held is sent, so the test can expect exactly one T
        // notice: press at 100, move to 130.
        QMouseEvent move(QEvent::MouseMove, At(toX), HeaderArea()->mapToGlobal(At(toX)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(HeaderArea(), &move);
        QTest::mouseRelease(HeaderArea(), Qt::LeftButton, {}, At(toX));
    }

    QStandardItemModel model;
    TResListview view;
    std::vector<Notice> notices;
};

} // namespace

TEST_F(ResListviewTest, DraggingADividerReportsBeginTrackAndEnd)
{
    // Moving the divider 30 pixels to the right makes column 0 100 + 30 = 130 wide.
    Drag(100, 130);
    EXPECT_EQ(view.columnWidth(0), 130);
    const std::vector<Notice> expected{{'B', 0, 100}, {'T', 0, 130}, {'E', 0, 130}};
    EXPECT_EQ(notices, expected);
}

TEST_F(ResListviewTest, ColumnIsTheOneUnderTheDividerWhereverItWasMoved)
{
    // After the move the first shown section, x 0 to 100, is Disk (model column 1), so the divider
    // at 100 reports logical column 1.
    view.header()->moveSection(0, 2); // shown order: Disk, Health, Host
    Drag(100, 80);
    const std::vector<Notice> expected{{'B', 1, 100}, {'T', 1, 80}, {'E', 1, 80}};
    EXPECT_EQ(notices, expected);
}

TEST_F(ResListviewTest, OnlyAUserResizeOnADividerIsReported)
{
    // Neither a width set in code nor a click at x = 50, inside a section and away from any
    // divider, may produce a notice.
    view.setColumnWidth(1, 60);
    QTest::mouseClick(HeaderArea(), Qt::LeftButton, {}, At(50));
    EXPECT_TRUE(notices.empty());
}

TEST_F(ResListviewTest, DividerDoubleClickEndsWithoutAWidth)
{
    // A double-click on the divider fits the column to its text; only the last notice is checked:
    // an end with width -1.
    QTest::mouseDClick(HeaderArea(), Qt::LeftButton, {}, At(100));
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), (Notice{'E', 0, -1}));
    // The view fitted the column to its text before the owner heard of it.
    EXPECT_GT(view.columnWidth(0), 100);
}
