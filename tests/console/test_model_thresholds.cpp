// The per-model threshold lists as the model thresholds dialog edits them: loading,
// display in the chosen unit, editing, sorting and saving back without changing what the
// lookup finds.
#include "console/form_model_thresholds.h"
#include "console/model_thresholds.h"

#include "core/model/thresholds.h"
#include "foundation/lang_text.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

const QString kDegF = QStringLiteral("\u00B0F");

QStringList Cells(const TModelThresholdList &list)
{
    QStringList cells;
    for (int position = 0; position < list.Count(); ++position) {
        const int row = list.ViewRow(position);
        cells.append(list.CellText(row, 0) + QLatin1Char('|') + list.CellText(row, 1) + QLatin1Char('|')
                     + list.CellText(row, 2));
    }
    return cells;
}

} // namespace

TEST(ModelThresholdList, TemperaturesShowInFahrenheitAndSaveBackUnchanged)
{
    TModelThresholdList list(TModelListKind::Temperature, 1);
    const QString text = QStringLiteral("WDC*:45:55,ST*:50:60");
    list.LoadModelList(text);
    EXPECT_EQ(Cells(list), QStringList({"ST*|122 " + kDegF + "|140 " + kDegF, "WDC*|113 " + kDegF + "|131 " + kDegF}));
    EXPECT_EQ(list.SaveModelList(), text);
}

TEST(ModelThresholdList, HealthEntriesAndEntriesWithoutValues)
{
    TModelThresholdList health(TModelListKind::Health, 1);
    health.LoadModelList(QStringLiteral("SAMSUNG*:80:40"));
    EXPECT_EQ(Cells(health), QStringList({"SAMSUNG*|80 %|40 %"}));

    // An entry without a colon keeps no values, and is saved as it was.
    TModelThresholdList temp(TModelListKind::Temperature, 0);
    temp.LoadModelList(QStringLiteral("OLD MODEL,*::55"));
    EXPECT_EQ(Cells(temp), QStringList({"*||55 \u00B0C", "OLD MODEL||"}));
    EXPECT_EQ(temp.SaveModelList(), "OLD MODEL,*::55");
}

TEST(ModelThresholdList, EditingKeepsUntouchedValuesAndConvertsTypedOnes)
{
    TModelThresholdList list(TModelListKind::Temperature, 1);
    // 44 °C shows as 111 °F, which would come back as 44; 46 shows as 115, back 46. A
    // value typed in Fahrenheit is converted; a value left as shown keeps its stored form.
    list.LoadModelList(QStringLiteral("A*:44:46"));
    ASSERT_TRUE(list.EditModelEntry(0, QStringLiteral("A*"), QStringLiteral("111"), QStringLiteral("140")));
    EXPECT_EQ(list.SaveModelList(), "A*:44:60");

    // A new entry is refused with a blank mask or values that are no whole numbers.
    EXPECT_FALSE(list.EditModelEntry(-1, QStringLiteral("   "), QStringLiteral("100"), QStringLiteral("120")));
    EXPECT_FALSE(list.EditModelEntry(-1, QStringLiteral("B*"), QStringLiteral("1x"), QStringLiteral("120")));
    EXPECT_EQ(list.Count(), 1);
    ASSERT_TRUE(list.EditModelEntry(-1, QStringLiteral(" B* "), QString(), QStringLiteral("122")));
    EXPECT_EQ(list.SaveModelList(), "A*:44:60,B*::50");

    list.Delete({0, 1});
    EXPECT_EQ(list.SaveModelList(), QString());
}

TEST(ModelThresholdList, MasksWithSeparatorsAreQuotedAndFoundAgain)
{
    TModelThresholdList list(TModelListKind::Health, 0);
    const QString masks[] = {QStringLiteral("Disk, 2 TB"), QStringLiteral("NAS:RED*"), QStringLiteral("SSD \"Pro\"*")};
    for (const QString &mask : masks)
        ASSERT_TRUE(list.EditModelEntry(-1, mask, QStringLiteral("70"), QStringLiteral("30")));
    const QString saved = list.SaveModelList();
    EXPECT_EQ(LookupModelThreshold(saved, QStringLiteral("disk, 2 tb"), ThresholdWarning), 70);
    EXPECT_EQ(LookupModelThreshold(saved, QStringLiteral("NAS:RED 4TB"), ThresholdCritical), 30);
    EXPECT_EQ(LookupModelThreshold(saved, QStringLiteral("SSD \"Pro\" 1TB"), ThresholdWarning), 70);
    TModelThresholdList again(TModelListKind::Health, 0);
    again.LoadModelList(saved);
    EXPECT_EQ(again.SaveModelList(), saved);
    EXPECT_EQ(again.Count(), 3);
}

// Sorting the view must not reorder the list: the first matching entry counts.
TEST(ModelThresholdList, RoundTripGivesTheSameLookupForEveryModel)
{
    const QString text = QStringLiteral("WD1*:47:57,WD*:45:55,wd10ezex:,\"X,Y\":1:2,*::60,ST?000:41:51,bad:x:");
    const QStringList models = {"WD10EZEX", "WD20", "wd100", "ST1000", "ST10000", "X,Y", "Other", "bad", ""};
    for (const auto &[kind, unit] : {std::pair{TModelListKind::Temperature, 1}, std::pair{TModelListKind::Health, 0}}) {
        TModelThresholdList list(kind, unit);
        list.LoadModelList(text);
        for (int column : {1, 0, 2, 2})
            list.ColumnClick(column);
        // Every row opened and confirmed as shown.
        for (int row = 0; row < list.Count(); ++row) {
            const TModelThresholdRow r = list.Row(row);
            ASSERT_TRUE(list.EditModelEntry(row, r.Mask, list.ShownValue(r.Warning), list.ShownValue(r.Critical)))
                << row;
        }
        const QString saved = list.SaveModelList();
        for (const QString &model : models)
            for (int which : {ThresholdWarning, ThresholdCritical})
                EXPECT_EQ(LookupModelThreshold(saved, model, which), LookupModelThreshold(text, model, which))
                    << model.toStdString() << " " << which;
    }
}

TEST(ModelThresholdList, HeaderClicksSortTheViewAndFlipTheDirection)
{
    TModelThresholdList list(TModelListKind::Health, 0);
    list.LoadModelList(QStringLiteral("b*:70:20,A*:90:10,c*:80:30"));
    EXPECT_EQ(Cells(list).join(QLatin1Char(';')), "A*|90 %|10 %;b*|70 %|20 %;c*|80 %|30 %");
    list.ColumnClick(1); // direction becomes -1
    EXPECT_EQ(list.SortDirection(), -1);
    EXPECT_EQ(list.CellText(list.ViewRow(0), 0), "A*");
    list.ColumnClick(1);
    EXPECT_EQ(list.CellText(list.ViewRow(0), 0), "b*");
    list.ColumnClick(2);
    EXPECT_EQ(list.CellText(list.ViewRow(0), 0), "c*");
    EXPECT_EQ(list.SaveModelList(), "b*:70:20,A*:90:10,c*:80:30");
}

TEST(FormModelSpecificThresholds, NewModifyDeleteThroughTheEntryQuestion)
{
    TFormModelSpecificThresholds form;
    QAbstractItemModelTester tester(&form.Items(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    form.SetLanguage(TModelListKind::Temperature, 1);
    form.SetNewEntryDefaults(104, 122, 90, 50);
    form.LoadModelList(QStringLiteral("ST*:50:60"));
    EXPECT_EQ(form.windowTitle(), LangText(200239));

    QStringList asked;
    QString answer;
    form.QueryEntry = [&](const QString &, const QStringList &prompts, QString &mask, QString &warning,
                          QString &critical) {
        asked = QStringList{prompts.value(1), mask, warning, critical};
        if (answer.isNull())
            return false;
        mask = answer;
        return true;
    };
    // New starts from the program-wide limits, already in the display unit.
    answer = QStringLiteral("HGST*");
    form.NewClicked();
    EXPECT_EQ(asked, QStringList({LangText(12) + ": " + LangText(200095) + " [" + kDegF + "]", "", "104", "122"}));
    EXPECT_EQ(form.SaveModelList(), "ST*:50:60,HGST*:40:50");

    // A blank mask adds nothing; Cancel changes nothing.
    answer = QStringLiteral("  ");
    form.NewClicked();
    answer = QString();
    form.View()->setCurrentIndex(form.Items().index(1, 0)); // "ST*" after "HGST*"
    form.ModifyClicked();
    EXPECT_EQ(asked.mid(1), QStringList({"ST*", "122", "140"}));
    EXPECT_EQ(form.SaveModelList(), "ST*:50:60,HGST*:40:50");

    form.View()->selectAll();
    form.DeleteClicked();
    EXPECT_EQ(form.SaveModelList(), QString());
}

namespace {

// Whether the first pixels of a cell, where its picture goes, hold anything but the
// row's background.
bool CellShowsAPicture(QTreeView *view, const QImage &image, const QModelIndex &index)
{
    const QRect rect = view->visualRect(index);
    const QColor background = image.pixelColor(rect.right() - 2, rect.top() + 1);
    int drawn = 0;
    for (int x = rect.left(); x < rect.left() + 22 && x < image.width(); ++x)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            drawn += image.pixelColor(x, y) != background;
    return drawn > 20;
}

} // namespace

// Each row shows three pictures: the drive at its mask, the warning and the critical
// marks at the two values; each a picture of its own.
TEST(FormModelSpecificThresholds, RowsShowTheirThreePictures)
{
    TFormModelSpecificThresholds form;
    form.SetLanguage(TModelListKind::Temperature, 0);
    form.LoadModelList(QStringLiteral("ST*:50:60"));
    form.resize(700, 300);
    form.show();
    QApplication::processEvents();
    QTreeView *view = form.View();
    const QImage image = view->viewport()->grab().toImage().scaled(view->viewport()->size());
    QList<QImage> pictures;
    for (int column = 0; column < 3; ++column) {
        const QModelIndex index = form.Items().index(0, column);
        EXPECT_TRUE(CellShowsAPicture(view, image, index)) << column;
        pictures << index.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
    }
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]);
    EXPECT_NE(pictures[0], pictures[2]);
}
