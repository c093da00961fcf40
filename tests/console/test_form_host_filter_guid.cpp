// The pushed-host filter dialog offscreen: texts and filters shown, the check box and
// description areas of a row, the keys of the list, the menu command applying OK.
#include "console/form_host_filter_guid.h"
#include "console/main_form.h"
#include "main_form_fixture.h"
#include "core/model/containers.h"
#include "core/server/settings.h"
#include "foundation/lang_text.h"
#include "support/temp_data_folder.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace kvl {
namespace {

// Builds a pushed host whose key is ".GUID-" plus the upper-cased name, so "alpha" becomes
// ".GUID-ALPHA". The description is left empty unless one is given.
void AddPushed(THostList &hosts, const QString &name, const QString &description = QString())
{
    auto host = std::make_unique<THostData>();
    host->HostKey = QStringLiteral(".GUID-") + name.toUpper();
    host->HostName = name;
    host->WindowsVersion = QStringLiteral("10.0");
    host->Description = description;
    hosts.Append(std::move(host));
}

class HostFilterDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Six hosts are added in this order. Only "alpha" starts with 'a', so it alone gets the
        // description "first".
        for (const char *name : {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"})
            AddPushed(hosts, QString::fromLatin1(name), name[0] == 'a' ? QStringLiteral("first") : QString());
        settings.FilterOut = true;
        settings.FilterOutValues = QStringLiteral("TEST,LAB");
        dialog.DisplayLangItems(settings);
        // The key is passed in lower case, yet the first test expects bravo's row to be shown
        // checked, so the match does not depend on case.
        dialog.LoadGUIDList(hosts, QStringLiteral(".guid-bravo"));
        // Replaces the prompt for a description. It records the text offered to the user and
        // returns Answer. While Answer is empty, the tests treat the prompt as cancelled and
        // expect the description to stay unchanged.
        dialog.AskText = [this](const QString &, const QString &, const QString &value) -> std::optional<QString> {
            Offered.append(value);
            return Answer;
        };
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    // Gives a viewport point at the vertical middle of a row; x is also in viewport coordinates.
    QPoint RowPoint(int row, int x) const
    {
        return QPoint(x, dialog.ListView1->rowViewportPosition(row) + dialog.ListView1->rowHeight(row) / 2);
    }

    test::TTempDataFolder folder;
    THostList hosts;
    TServerSettings settings;
    TFormHostFilterGUID dialog;
    QStringList Offered;
    std::optional<QString> Answer;
};

TEST_F(HostFilterDialog, ShowsTextsFiltersAndHosts)
{
    EXPECT_EQ(dialog.windowTitle(), "Pushed Host Filters");
    EXPECT_EQ(dialog.CheckBoxFilterOutGUID->text(), LangText(200251));
    EXPECT_TRUE(dialog.CheckBoxFilterOutGUID->text().contains("report"));
    EXPECT_TRUE(dialog.CheckBoxFilterOutGUID->isChecked());
    EXPECT_EQ(dialog.EditFilterOutGUID->text(), "TEST,LAB");
    EXPECT_FALSE(dialog.CheckBoxFilterOnlyGUID->isChecked());
    EXPECT_EQ(dialog.Model().headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), LangText(200016));
    ASSERT_EQ(dialog.Model().rowCount(), 6);
    EXPECT_EQ(dialog.List().RowImage(1), GUIDImageChecked);
    // The first row starts as current and the list has focus, so the key test acts on alpha first.
    EXPECT_EQ(dialog.ListView1->currentIndex().row(), 0);
    EXPECT_TRUE(dialog.ListView1->hasFocus());
}

TEST_F(HostFilterDialog, RowsAreTintedInBandsOfThree)
{
    const QImage image = dialog.ListView1->viewport()->grab().toImage();
    // Takes x 10 pixels inside the right edge of the description column, clear of any text, so
    // only the row tint is sampled.
    const int x = dialog.ListView1->columnViewportPosition(2) + dialog.ListView1->columnWidth(2) - 10;
    // Rows 0–2 form a white band and rows 3–5 a grey band, so row 2 is white and rows 3 and 5 are
    // grey.
    EXPECT_EQ(QColor(image.pixel(RowPoint(2, x))), QColor(255, 255, 255));
    EXPECT_EQ(QColor(image.pixel(RowPoint(3, x))), QColor(0xF3, 0xF3, 0xF3));
    EXPECT_EQ(QColor(image.pixel(RowPoint(5, x))), QColor(0xF3, 0xF3, 0xF3));
}

TEST_F(HostFilterDialog, PressOnTheBoxTogglesAndOnTheDescriptionEdits)
{
    QWidget *viewport = dialog.ListView1->viewport();
    // x = 8 lies within the 22-pixel picture area of column 0. Pressing there adds charlie to the
    // exclusions, and the keys are joined in row order.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, RowPoint(2, 8));
    EXPECT_EQ(dialog.List().GetSelectedGUIDs(), ".GUID-BRAVO,.GUID-CHARLIE");
    EXPECT_TRUE(Offered.isEmpty());

    Answer = QStringLiteral("rack 4, row 2");
    const int description = dialog.ListView1->columnViewportPosition(2) + 20;
    // A right press on the description column offers alpha's current description "first" and
    // stores the answer.
    QTest::mouseClick(viewport, Qt::RightButton, {}, RowPoint(0, description));
    EXPECT_EQ(Offered, QStringList({"first"}));
    EXPECT_EQ(dialog.List().GetGUIDDescription(".GUID-ALPHA"), "rack 4, row 2");
    // A press on the name column does neither.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, RowPoint(3, 60));
    EXPECT_EQ(dialog.List().GetSelectedGUIDs(), ".GUID-BRAVO,.GUID-CHARLIE");
    EXPECT_EQ(Offered.size(), 1);
}

// The box column as painted: an excluded host's box must look unlike an included one's,
// and a click must change what is painted.
TEST_F(HostFilterDialog, PaintedBoxShowsTheExclusionAndFollowsAClick)
{
    QTableView *list = dialog.ListView1;
    const auto box = [list](int row) {
        // Grabs the viewport again on each call, so a repaint after the click is seen.
        const QRect cell = list->visualRect(list->model()->index(row, 0));
        const QImage shot = list->viewport()->grab().toImage();
        // The picture's room only, left of the text.
        return shot.copy(QRect(cell.left(), cell.top(), 22, cell.height()));
    };
    // Rows 1 and 2 share a band: bravo is excluded, charlie is not.
    const QImage checked = box(1);
    const QImage unchecked = box(2);
    ASSERT_NE(checked, unchecked);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowPoint(2, 8));
    ASSERT_EQ(dialog.List().RowImage(2), GUIDImageChecked);
    // Clears the selection so that row 2's highlight, left by the click, does not enter the pixel
    // comparison.
    list->clearSelection();
    EXPECT_NE(box(2), unchecked);
    // Rows 1 and 2 share a tint band, so equal pixels mean the same checked picture.
    EXPECT_EQ(box(2), box(1));
}

TEST_F(HostFilterDialog, SpaceTogglesAndMovesDownTypingStartsTheDescription)
{
    // Space toggles the current row, alpha, adding it to bravo.
    QTest::keyClick(dialog.ListView1, Qt::Key_Space);
    EXPECT_EQ(dialog.List().GetSelectedGUIDs(), ".GUID-ALPHA,.GUID-BRAVO");
    // Events are processed before the row is checked, so any queued move to the next row has
    // already run.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.ListView1->currentIndex().row(), 1);

    // Bravo has no description, so the typed letter itself is offered as the start of the text.
    QTest::keyClick(dialog.ListView1, Qt::Key_A);
    EXPECT_EQ(Offered, QStringList({"a"})); // bravo has no description
    EXPECT_EQ(dialog.List().GetGUIDDescription(".GUID-BRAVO"), ""); // cancelled
    dialog.ListView1->setCurrentIndex(dialog.Model().index(0, 0));
    Answer = QStringLiteral("kept");
    // Alpha already has a description, so that description is offered instead of the typed "z".
    QTest::keyClick(dialog.ListView1, Qt::Key_Z);
    EXPECT_EQ(Offered.last(), "first");
    EXPECT_EQ(dialog.List().GetGUIDDescription(".GUID-ALPHA"), "kept");
}

TEST_F(HostFilterDialog, ButtonsHeaderAndChoice)
{
    QTest::mouseClick(dialog.XiButtonSelectAll, Qt::LeftButton);
    EXPECT_EQ(dialog.List().SelectedKeys().size(), 6);
    QTest::mouseClick(dialog.XiButtonIUnselectAll, Qt::LeftButton);
    EXPECT_TRUE(dialog.List().SelectedKeys().isEmpty());

    // Emits the header signal directly. The test expects foxtrot first, which is descending order
    // by name.
    emit dialog.ListView1->horizontalHeader()->sectionClicked(0);
    EXPECT_EQ(dialog.Model().data(dialog.Model().index(0, 0), Qt::DisplayRole).toString(), "foxtrot");

    dialog.CheckBoxFilterOnlyGUID->setChecked(true);
    dialog.EditFilterOnlyGUID->setText(QStringLiteral("SITE-A"));
    // After the sort, row 0 is foxtrot; with everything unselected just before, it becomes the
    // only exclusion.
    dialog.List().ToggleItemSelected(0);
    const TPushedHostFilterChoice choice = dialog.Choice();
    EXPECT_EQ(choice.ExcludedKeys, QStringList({".GUID-FOXTROT"}));
    // ListedKeys covers all six rows, whether excluded or not.
    EXPECT_EQ(choice.ListedKeys.size(), 6);
    // FilterOut is still true from the settings loaded in SetUp.
    EXPECT_TRUE(choice.FilterOut);
    EXPECT_TRUE(choice.FilterOnly);
    EXPECT_EQ(choice.FilterOnlyValues, "SITE-A");
    EXPECT_EQ(choice.Descriptions.value(".GUID-ALPHA"), "first");

    QTest::mouseClick(dialog.XiButtonOk, Qt::LeftButton);
    // Pressing OK closes the dialog with result 1.
    EXPECT_EQ(dialog.result(), 1);
}

TEST(HostFilterMenu, OkAppliesTheChoiceAndCancelNothing)
{
    test::TTempDataFolder data;
    const std::unique_ptr<TFormKVLS> owned = test::MakeMainForm(data);
    TFormKVLS &form = *owned;
    AddPushed(form.Core().Model().HostList, QStringLiteral("road"));
    // Seeds the settings with a key that matches no host, to show what happens to keys the dialog
    // does not list.
    form.Core().Settings().GUIDs = QStringLiteral(".GUID-GONE");
    int refreshed = 0;
    form.RefreshFiltersAndSummary = [&] { ++refreshed; };
    QAction *command = form.findChild<QAction *>(QStringLiteral("PushedHostsFilters1"));
    ASSERT_TRUE(command);

    // Stands in for running the dialog modally. A result of 2 counts as not OK: nothing is saved
    // and nothing is refreshed, even though the stub selected every row.
    form.RunPushedHostFilterDialog = [](TFormHostFilterGUID &dialog) {
        dialog.List().SelectAll(true);
        return 2;
    };
    command->trigger();
    EXPECT_EQ(form.Core().Settings().GUIDs, ".GUID-GONE");
    EXPECT_EQ(refreshed, 0);

    // Returns 1 as OK. The only listed host is road, since the stored ".GUID-GONE" has no host.
    form.RunPushedHostFilterDialog = [](TFormHostFilterGUID &dialog) {
        EXPECT_EQ(dialog.List().Count(), 1);
        dialog.List().SelectAll(true);
        return 1;
    };
    command->trigger();
    // The newly chosen key comes first and the unlisted stored key is kept after it. The chosen
    // host is also marked Archived.
    EXPECT_EQ(form.Core().Settings().GUIDs, ".GUID-ROAD,.GUID-GONE");
    EXPECT_TRUE(form.Core().Model().HostList.At(0)->Archived);
    EXPECT_EQ(refreshed, 1);
    // Reloads the settings file to show the choice was written to disk, not only kept in memory.
    EXPECT_EQ(TServerSettings::LoadFromFile(SettingsFilePath()).GUIDs, ".GUID-ROAD,.GUID-GONE");
}

} // namespace
} // namespace kvl
