/*
 * Writes a table of comma lines into a new .xlsx workbook through libxlsxwriter. ExportToExcel
 * checks the size against the worksheet limits and builds the workbook in a temporary folder
 * beside the target. It writes each non-empty field as a string cell, then renames the finished
 * file over the target. Any failure returns a Status with the reason.
 */
#include "foundation/excel_export.h"

#include "foundation/fields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <cstdio>
#include <memory>

namespace kvl {

namespace {

// Lets the unique_ptr free the workbook on every early return taken before the workbook is closed.
struct TWorkbookFree {
    void operator()(lxw_workbook *workbook) const { lxw_workbook_free(workbook); }
};

QString LibraryError(lxw_error error)
{
    return QString::fromUtf8(lxw_strerror(error));
}

} // namespace

QString CellName(int row, int column)
{
    // The code 64 + column maps 1 to 'A' and 26 to 'Z'; row 3, column 2 gives "B3".
    return QChar(char16_t(64 + column)) + QString::number(row);
}

Status ExportToExcel(const QStringList &lines, const QString &sheetName, const QString &fileName)
{
    const qsizetype rows = lines.size();
    // Lines with more fields than the first lose the extra ones, and shorter lines leave their
    // missing cells blank. An empty list still yields a workbook with one empty sheet.
    const int columns = lines.isEmpty() ? 0 : CountFields(lines.first());
    if (rows > LXW_ROW_MAX)
        return Status::Fail(QStringLiteral("Too many rows for a worksheet: %1").arg(rows));
    if (columns > LXW_COL_MAX)
        return Status::Fail(QStringLiteral("Too many columns for a worksheet: %1").arg(columns));

    // Written beside the target and renamed over it, so a failed export never leaves half a file.
    const QFileInfo target(fileName);
    // The temporary folder lies in the target's own folder, so the final rename stays on one file
    // system. QTemporaryDir removes the folder, with any half-written workbook, when the function
    // returns.
    QTemporaryDir work(target.absolutePath() + QStringLiteral("/.kvl-export-XXXXXX"));
    if (!work.isValid())
        return Status::Fail(QStringLiteral("Cannot write in %1").arg(target.absolutePath()));
    const QString workFile = work.filePath(QStringLiteral("export.xlsx"));
    const QByteArray workName = QFile::encodeName(workFile);

    std::unique_ptr<lxw_workbook, TWorkbookFree> workbook(workbook_new(workName.constData()));
    if (!workbook)
        return Status::Fail(QStringLiteral("Cannot create the workbook"));
    const QByteArray sheet = sheetName.toUtf8();
    if (const lxw_error error = workbook_validate_sheet_name(workbook.get(), sheet.constData()); error != LXW_NO_ERROR)
        return Status::Fail(QStringLiteral("Sheet name \"%1\": %2").arg(sheetName, LibraryError(error)));
    lxw_worksheet *worksheet = workbook_add_worksheet(workbook.get(), sheet.constData());
    if (!worksheet)
        return Status::Fail(QStringLiteral("Cannot add the sheet \"%1\"").arg(sheetName));

    for (qsizetype i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            // Fields are numbered from 1 while the library counts rows and columns from 0, hence j
            // + 1 here and the 1-based numbers in the error.
            const QString value = GetField(lines.at(i), j + 1);
            if (value.isEmpty())
                continue;
            const QByteArray text = value.toUtf8();
            const lxw_error error = worksheet_write_string(worksheet, lxw_row_t(i), lxw_col_t(j), text.constData(), nullptr);
            if (error != LXW_NO_ERROR)
                return Status::Fail(QStringLiteral("Cell %1 of row %2: %3").arg(j + 1).arg(i + 1).arg(LibraryError(error)));
        }
    }

    // workbook_close frees the workbook whatever it returns.
    const lxw_error error = workbook_close(workbook.release());
    if (error != LXW_NO_ERROR)
        return Status::Fail(QStringLiteral("Cannot save %1: %2").arg(fileName, LibraryError(error)));
    if (std::rename(workName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return Status::Fail(QStringLiteral("Cannot save %1").arg(fileName));
    return Status::Ok();
}

} // namespace kvl
