/*
 * Turns drive rows into comma-separated lines: a caption header only when there are two or more
 * rows, then one line per row made of TDriveCells texts in the order of the given column list.
 */
#include "core/model/host_list_export.h"

#include "foundation/fields.h"

namespace kvl {

namespace {

// Header and rows share this: text maps a column index to its field, and QuoteFieldIfNeeded quotes
// a field only when its content needs it.
QString Line(const QList<int> &columns, const std::function<QString(int)> &text)
{
    QStringList fields;
    fields.reserve(columns.size());
    for (const int column : columns)
        fields.append(QuoteFieldIfNeeded(text(column), QLatin1Char(',')));
    return fields.join(QLatin1Char(','));
}

} // namespace

QStringList HostListExport(const TDriveCells &cells, const QList<int> &columns, const QStringList &captions,
                           const QList<const TDriveRecord *> &drives)
{
    QStringList lines;
    if (drives.isEmpty())
        return lines;
    if (drives.size() > 1)
        lines.append(Line(columns, [&](int column) { return captions.value(column); }));
    for (const TDriveRecord *drive : drives)
        lines.append(Line(columns, [&](int column) { return cells.GetPDNodeText(drive, column); }));
    return lines;
}

QString JoinExportLines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

} // namespace kvl
