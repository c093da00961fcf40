// The host details window offscreen: the tree over a fixture report, find and find
// again, the copies and the save with its failure.
#include "console/form_xml_show.h"
#include "foundation/lang_text.h"
#include "foundation/widgets/error_box.h"
#include "support/file_bytes.h"
#include "support/modal_answer.h"
#include "support/temp_data_folder.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Tests the host details window over fixture reports. The checks cover the tree it builds and its
// popup menu, finding forward and find again, copying one value or the whole page, and saving the
// page text with its failure box. They also cover what a damaged report gives. Every dialog goes
// through a hook the fixture replaces: the find box records the text it offered and answers with a
// preset text, and error boxes are collected as "title|text". The last search text is kept in
// XMLSearchText(), which the fixture clears before each test.
QString Fixture(const char *name)
{
    return QStringLiteral(KVL_FIXTURES_DIR "/reports/") + QString::fromLatin1(name);
}

} // namespace

class XMLShowWindow : public ::testing::Test {
protected:
    test::TTempDataFolder data;
    TFormXMLShow form;
    QStringList searched;  // what each find box offered
    QString answer;        // what the user types into it
    QStringList errors;

    void SetUp() override
    {
        // The last search text is kept outside the window, so it is cleared here; otherwise a find
        // box would offer a text left over from an earlier test.
        XMLSearchText().clear();
        // Stands in for the find box: it records the offered text, puts the preset answer in its
        // place and returns true, as if OK were pressed.
        form.AskFindText = [this](const QString &, const QString &, QString &text) {
            searched << text;
            text = answer;
            return true;
        };
        form.ShowError = [this](const QString &title, const QString &text) { errors << title + QLatin1Char('|') + text; };
        form.SetTexts(QStringLiteral("Accounting - WS-ALPHA"));
        // Init returns a Status; the tests need the loaded tree, so a failed load stops the test.
        ASSERT_TRUE(form.Init(Fixture("three_disks.xml")));
        form.show();
    }

    // Reads the name and value columns of the selected row, whatever column the current index is
    // in.
    QString CurrentName() const { return form.Tree()->currentIndex().siblingAtColumn(0).data().toString(); }
    QString CurrentValue() const { return form.Tree()->currentIndex().siblingAtColumn(1).data().toString(); }
};

TEST_F(XMLShowWindow, OpensExpandedWithTheFirstRowSelected)
{
    // Fatal mode fails the test on the first inconsistency the tester finds in the model.
    QAbstractItemModelTester tester(&form.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Accounting - WS-ALPHA"));
    EXPECT_EQ(CurrentName(), QStringLiteral("General Information"));
    EXPECT_TRUE(form.Tree()->isExpanded(form.Tree()->currentIndex()));
    EXPECT_EQ(form.Tree()->columnWidth(0), TFormXMLShow::NameColumnWidth);
    EXPECT_GE(form.Tree()->columnWidth(1), TFormXMLShow::ValueColumnWidth);
    QStringList items;
    for (QAction *action : form.PopupMenu()->actions())
        items << action->text() + QLatin1Char('=') + action->shortcut().toString();
    // The popup menu has exactly these four entries in this order, each with its shortcut.
    EXPECT_EQ(items, (QStringList{LangText(200042) + QStringLiteral("=Ctrl+F"), LangText(200169) + QStringLiteral("=F3"),
                                  LangText(200170) + QStringLiteral("=Ctrl+X"), LangText(95) + QStringLiteral("=Ctrl+C")}));
}

TEST_F(XMLShowWindow, FindsForwardWithoutWrapping)
{
    answer = QStringLiteral("serial");
    form.Find1Click();
    // The match is not case sensitive and is found in the value column; the three matches are the
    // first disk's serial and then the two that follow.
    EXPECT_EQ(CurrentValue(), QStringLiteral("NV5A00123456"));
    form.FindAgain1Click();
    EXPECT_EQ(CurrentValue(), QStringLiteral("TW1K9ZB4"));
    form.FindAgain1Click();
    EXPECT_EQ(CurrentValue(), QStringLiteral("TW1K9ZC7"));
    // The last match stays selected: the search does not start over.
    form.FindAgain1Click();
    EXPECT_EQ(CurrentValue(), QStringLiteral("TW1K9ZC7"));

    // The next box offers the last text; a new search includes the selected row.
    answer = QStringLiteral("tw1k9zc7");
    form.Find1Click();
    // The box offered "serial", the text of the last search, before the answer replaced it.
    EXPECT_EQ(searched.last(), QStringLiteral("serial"));
    EXPECT_EQ(CurrentValue(), QStringLiteral("TW1K9ZC7"));

    // Find again reaches the children of a matching row and what is written with blanks.
    form.Tree()->setCurrentIndex(form.Model().index(0, 0));
    answer = QStringLiteral("hard disk");
    form.Find1Click();
    EXPECT_EQ(CurrentName(), QStringLiteral("Hard Disk Summary"));
    form.FindAgain1Click();
    EXPECT_EQ(CurrentName(), QStringLiteral("Hard Disk Number"));
}

TEST_F(XMLShowWindow, CopiesAValueOrTheWholePage)
{
    answer = QStringLiteral("Serial");
    form.Find1Click();
    // Copies the value column of the row the search selected.
    form.CopyThisValueToClipboard1Click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("NV5A00123456"));
    form.CopyToClipboard1Click();
    // The whole-page copy is the same text as ExportText and ends with a CRLF.
    EXPECT_EQ(QApplication::clipboard()->text(), form.ExportText());
    EXPECT_TRUE(form.ExportText().endsWith(QStringLiteral("\r\n")));
}

TEST_F(XMLShowWindow, SavesTheTextOrSaysWhyNot)
{
    const QString good = data.File(QStringLiteral("details.txt"));
    form.AskSaveFileName = [&good](const QString &) { return good; };
    form.ButtonSaveClick();
    EXPECT_TRUE(errors.isEmpty());
    // The file holds exactly the page text as UTF-8, and no error was raised.
    EXPECT_EQ(test::ReadBytes(good), form.ExportText().toUtf8());

    const QString bad = data.File(QStringLiteral("missing/folder/details.txt"));
    form.AskSaveFileName = [&bad](const QString &) { return bad; };
    form.ButtonSaveClick();
    // The error box names the path that could not be written, and the window stays open.
    EXPECT_EQ(errors, QStringList{QStringLiteral("Error|Unable to write file ") + bad});
    EXPECT_TRUE(form.isVisible());
}

TEST(XMLShowOpening, ADamagedReportGivesTheParseError)
{
    test::TTempDataFolder data;
    TFormXMLShow form;
    // A report with mismatched tags makes Init fail with a non-empty message and leaves the model
    // with no rows.
    const Status opened = form.Init(Fixture("broken_mismatched.xml"));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(opened.Error().isEmpty());
    EXPECT_EQ(form.Model().rowCount(), 0);
}

// A damaged report written on one line: the parser's message quotes that line, the whole
// report. The box keeps to a box's size with a short excerpt; the whole message is in its
// details part.
TEST(XMLShowOpening, ADamagedOneLineReportGivesABoxWithTheMessageInItsDetails)
{
    test::TTempDataFolder data;
    // Builds one line with 400 closed elements and one unclosed element at its end, so the parser
    // fails and its message quotes that whole line.
    QByteArray report = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Korvanel><General_Information>";
    for (int i = 0; i < 400; ++i)
        report += "<Value_" + QByteArray::number(i) + ">some value text</Value_" + QByteArray::number(i) + ">";
    report += "<Unclosed>";
    const QString file = data.File(QStringLiteral("oneline.xml"));
    test::WriteBytes(file, report);
    QString text, details;
    QSize size;
    // Runs for each modal window that opens; a message box has its text, details and size recorded
    // and is then closed so ShowHostDetails returns.
    test::TModalAnswerer answer([&](QWidget *window) {
        if (auto *box = qobject_cast<QMessageBox *>(window)) {
            text = box->text();
            details = box->detailedText();
            size = box->size();
            box->close();
        }
    });
    // Opens with no parent window, the way a caller would show host details.
    ShowHostDetails(nullptr, file, QStringLiteral("WS-1"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Error while opening details: "))) << text.toStdString();
    // The main text is held to a bounded length around the excerpt, while the details keep more
    // than half the report, up to the last element.
    EXPECT_LE(text.size(), 200 + kErrorExcerptChars);
    EXPECT_GT(details.size(), report.size() / 2);
    EXPECT_TRUE(details.contains(QStringLiteral("<Value_399>")));
    EXPECT_LT(size.height(), 600);
    EXPECT_LT(size.width(), 1200);
}
