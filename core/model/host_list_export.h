#pragma once
// The line form of the drive list shared by the exports and the clipboard copy: a header
// of the visible columns' captions, then one line per row with each visible column's
// cell text, comma-separated, a field quoted only when it needs it.
#include "core/model/drive_cells.h"

#include <QList>
#include <QStringList>
#include <functional>

namespace kvl {

// columns: the visible columns in display order; captions: by column index. No row gives
// no line; exactly one row gives that row without the header.
QStringList HostListExport(const TDriveCells &cells, const QList<int> &columns, const QStringList &captions,
                           const QList<const TDriveRecord *> &drives);

// The lines as one text, each ended by CR LF: the form of a file and of the clipboard.
QString JoinExportLines(const QStringList &lines);

} // namespace kvl
