// The host list dialog and the selection window offscreen: models checked by the item
// model tester, the removal flow through the confirmation stand-in, the check list's
// Space key and the row band.
#include "console/form_hosts.h"
#include "console/form_hosts_filter.h"

#include "foundation/widgets/check_list.h"
#include "support/temp_data_folder.h"

#include <QAbstractItemModelTester>
#include <QKeyEvent>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace kvl;

TEST(FormHosts, FillRemoveWithConfirmationAndBand)
{
    test::TTempDataFolder folder;
    TFormHosts dialog{THostProcessSettings()};
    QAbstractItemModelTester tester(&dialog.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    dialog.InitHostList(0, {QStringLiteral("b,61230,"), QStringLiteral("a,61230,")}, {});
    dialog.AddHost(QStringLiteral("new"), 5, QString());
    ASSERT_EQ(dialog.Model().rowCount(), 3);
    EXPECT_EQ(dialog.Model().index(0, 0).data().toString(), QStringLiteral("a")); // sorted ascending at opening
    EXPECT_EQ(dialog.Model().index(2, 3).data().toString(), QStringLiteral("-"));

    int asked = 0;
    dialog.AskRemoval = [&](bool &deleteData) {
        ++asked;
        deleteData = true;
        return 2; // cancelled
    };
    dialog.ListView()->selectAll();
    dialog.RemoveSelected();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dialog.Rows().Count(), 3);

    // Only an added row: no question.
    dialog.ListView()->selectionModel()->select(dialog.Model().index(2, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    dialog.RemoveSelected();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dialog.Rows().Count(), 2);

    dialog.AskRemoval = [](bool &deleteData) {
        deleteData = false;
        return 1;
    };
    dialog.ListView()->selectAll();
    dialog.RemoveSelected();
    EXPECT_EQ(dialog.Rows().Count(), 0);
    EXPECT_EQ(dialog.Rows().ArchiveList, (QStringList{"a*61230", "b*61230"}));

    EXPECT_EQ(RowBandColor(2), QColor(Qt::white));
    EXPECT_EQ(RowBandColor(3), QColor(0xF3, 0xF3, 0xF3));
    EXPECT_EQ(RowBandColor(6), QColor(Qt::white));
}

TEST(FormHostsFilter, SpaceTogglesAndMovesDown)
{
    test::TTempDataFolder folder;
    TFormHostsFilter filter{THostProcessSettings()};
    QAbstractItemModelTester tester(&filter.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    filter.DisplayLangItems();
    filter.SetHostLines({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    filter.LoadHostList();
    filter.show();
    TCheckListView *list = filter.ListView();
    list->setCurrentIndex(filter.Model().index(0, 0));
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(list, &space);
    EXPECT_EQ(filter.Lines().Field(0, FieldChecked), QStringLiteral("0"));
    EXPECT_EQ(list->currentIndex().row(), 1);
    QApplication::sendEvent(list, &space);
    EXPECT_EQ(filter.Lines().SelectedCount(), 1);
    EXPECT_EQ(filter.Model().index(1, 2).data().toString(), QStringLiteral("-"));

    // OK before the scan ran: it waits for the scan, then ends with the checked lines.
    filter.OkClicked();
    for (int i = 0; i < 200 && filter.isVisible(); ++i)
        QTest::qWait(20);
    EXPECT_EQ(filter.result(), 1);
    EXPECT_EQ(filter.ChosenHosts().size(), 1);
}
