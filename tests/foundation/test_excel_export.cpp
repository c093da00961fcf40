/*
 * Checks that ExportToExcel writes a list of comma-separated lines as a one-sheet workbook. The
 * file is read back through Python's openpyxl, and the sheet names, cell values and cell types are
 * compared. Every field must come out as a text cell, and the first line fixes the column count. A
 * failed export must leave an existing file and its folder untouched.
 */
#include "foundation/excel_export.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// The workbook as the reading library sees it: sheet titles, and per row the cells as
// [value, type] pairs ("s" text, "n" number, "f" formula), empty cells as null.
QJsonObject ReadBack(const QString &path)
{
    static const char *kScript = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
rows = [[None if c.value is None else [c.value, c.data_type] for c in row] for row in ws.iter_rows()]
print(json.dumps({"sheets": wb.sheetnames, "rows": rows}))
)";
    QProcess python;
    // KVL_PYTHON names the interpreter to run; the script receives the workbook path as its first
    // argument.
    python.start(QStringLiteral(KVL_PYTHON), {QStringLiteral("-c"), QString::fromLatin1(kScript), path});
    EXPECT_TRUE(python.waitForFinished(60000));
    // On failure the interpreter's error output is shown with the test.
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The expected form of one text cell: its value paired with the type "s".
QJsonArray Cell(const QString &value)
{
    return QJsonArray{value, QStringLiteral("s")};
}

} // namespace

TEST(ExcelExport, CellNames)
{
    // The row comes first and the column second, so row 3, column 4 is D3.
    EXPECT_EQ(CellName(1, 1), QStringLiteral("A1"));
    EXPECT_EQ(CellName(3, 4), QStringLiteral("D3"));
    EXPECT_EQ(CellName(120, 26), QStringLiteral("Z120"));
}

TEST(ExcelExport, LinesBecomeTextCells)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("KVLServer-details-20260131-0905.xlsx"));
    const QStringList lines = {
        QStringLiteral("Host,Model,Temp,Note"),
        QStringLiteral("SRV-DB01,\"ACME 2TB, SATA\",41,=1+1"),
        QStringLiteral("\u00c1rv\u00edzt\u0171r\u0151,0123,,@SUM(A1)"),
    };
    const Status status = ExportToExcel(lines, QStringLiteral("Hosts-20260131-0905"), path);
    ASSERT_TRUE(status.IsOk()) << qPrintable(status.Error());

    const QJsonObject book = ReadBack(path);
    EXPECT_EQ(book.value(QStringLiteral("sheets")).toArray(), QJsonArray{QStringLiteral("Hosts-20260131-0905")});
    const QJsonArray expected = {
        QJsonArray{Cell("Host"), Cell("Model"), Cell("Temp"), Cell("Note")},
        QJsonArray{Cell("SRV-DB01"), Cell("ACME 2TB, SATA"), Cell("41"), Cell("=1+1")},
        QJsonArray{Cell(QStringLiteral("\u00c1rv\u00edzt\u0171r\u0151")), Cell("0123"), QJsonValue(), Cell("@SUM(A1)")},
    };
    // Numbers, leading zeros and text that looks like a formula all stay text. The quoted field
    // loses its quotes but keeps its comma, and the empty field becomes an empty cell.
    EXPECT_EQ(book.value(QStringLiteral("rows")).toArray(), expected);
}

TEST(ExcelExport, ColumnsFollowTheFirstLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cols.xlsx"));
    // Fields beyond the first line's count are dropped, and missing ones become empty cells.
    ASSERT_TRUE(ExportToExcel({QStringLiteral("a,b"), QStringLiteral("c,d,e"), QStringLiteral("f")}, QStringLiteral("S"), path).IsOk());
    const QJsonArray expected = {
        QJsonArray{Cell("a"), Cell("b")},
        QJsonArray{Cell("c"), Cell("d")},
        QJsonArray{Cell("f"), QJsonValue()},
    };
    EXPECT_EQ(ReadBack(path).value(QStringLiteral("rows")).toArray(), expected);

    const QString empty = dir.filePath(QStringLiteral("empty.xlsx"));
    // An empty list still gives a workbook with the named sheet.
    ASSERT_TRUE(ExportToExcel({}, QStringLiteral("Empty"), empty).IsOk());
    EXPECT_EQ(ReadBack(empty).value(QStringLiteral("sheets")).toArray(), QJsonArray{QStringLiteral("Empty")});
}

TEST(ExcelExport, FailuresLeaveTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.xlsx"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    const QStringList lines = {QStringLiteral("a,b")};
    // Each name is one Excel rejects: it holds a slash, holds brackets, or has more than 31
    // characters.
    for (const QString &sheet : {QStringLiteral("bad/name"), QStringLiteral("[x]"), QString(40, QLatin1Char('x'))}) {
        const Status status = ExportToExcel(lines, sheet, path);
        EXPECT_FALSE(status.IsOk()) << qPrintable(sheet);
        EXPECT_FALSE(status.Error().isEmpty());
    }
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
    // Only the old file remains, so a failed export leaves no temporary file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("old.xlsx")});

    EXPECT_FALSE(ExportToExcel(lines, QStringLiteral("S"), dir.filePath(QStringLiteral("no/such/folder/x.xlsx"))).IsOk());
}
