#pragma once
// Spreadsheet export: a table given as comma lines written as a new .xlsx workbook.
#include "foundation/result.h"

#include <QString>
#include <QStringList>

namespace kvl {

// The name of a cell of the first 26 columns: the column letter (1 = "A" .. 26 = "Z")
// followed by the row number.
QString CellName(int row, int column);

// Writes the lines as one worksheet named `sheetName` into a new workbook `fileName`
// (.xlsx whatever the name's extension). Each line is a row; its comma fields (quoted where
// needed) are the cells; the column count is the field count of the first line. Every cell
// is written as a text, so nothing from outside ever becomes a formula or a number. The file
// is replaced whole or left as it was. Fails with the reason when the sheet name is not one
// a workbook accepts, a cell is too long or the file cannot be written.
Status ExportToExcel(const QStringList &lines, const QString &sheetName, const QString &fileName);

} // namespace kvl
