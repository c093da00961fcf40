/*
 * Carries out the exports of the drive list through sources and dialogs handed in by the window.
 * ExportData proposes a timestamped name in the remembered folder, asks for a file, remembers the
 * chosen folder, and then writes a PDF report or passes the name to ExportListToFile.
 * ExportListToFile writes comma-separated text or a workbook, depending on the chosen extension.
 * ExportRowsOf and ExportLinesOf read the drive list view to supply the rows and lines, and
 * TWidgetExportDialogs answers the questions with Qt dialogs.
 */
#include "console/drive_list_export.h"

#include "console/drive_list_view.h"
#include "console/pdf_report.h"
#include "core/model/host_list_export.h"
#include "foundation/data_folder.h"
#include "foundation/excel_export.h"
#include "foundation/lang_text.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/save_file.h"
#include "foundation/settings_store.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QSaveFile>
#include <QUrl>

namespace kvl {

namespace {

// Numbers of language texts passed to LangText for the captions of the file type filter.
constexpr int kTextFilesFilter = 241;
constexpr int kTextAllFiles = 242;
const QString kProposedPrefix = QStringLiteral("KVLServer-details-");
const QString kSheetPrefix = QStringLiteral("Hosts-");

} // namespace

QString TWidgetExportDialogs::AskSaveFileName(const QString &proposed, const QString &defaultSuffix,
                                              const QString &filter)
{
    QFileDialog dialog(m_owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setNameFilter(filter);
    dialog.selectFile(proposed);
    // The dialog opens in the proposed file's folder with its name already filled in.
    dialog.setDirectory(QFileInfo(proposed).absolutePath());
    // A cancelled dialog or one with no file gives an empty name, which ExportData takes as a
    // cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void TWidgetExportDialogs::ShowError(const QString &text)
{
    QMessageBox::critical(m_owner, QStringLiteral("Error"), text);
}

void TWidgetExportDialogs::OpenFile(const QString &fileName)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}

QList<PDriveRecord> ExportRowsOf(TDriveListView &list, int mode)
{
    // The selected mode returns the view's selection as it is; any other mode walks every row of
    // the model's index list and skips rows that have no drive record.
    if (mode == ExportSelectedRows)
        return list.SelectedDrives();
    TDriveListDisplay &display = list.Display();
    QList<PDriveRecord> rows;
    rows.reserve(display.Model().DriveIndexList.size());
    for (int row = 0; row < display.Model().DriveIndexList.size(); ++row)
        if (const PDriveRecord drive = display.GetPDriveRecordForNode(row))
            rows.append(drive);
    return rows;
}

QStringList ExportLinesOf(TDriveListView &list, const QList<PDriveRecord> &rows)
{
    const QHeaderView &header = *list.header();
    QList<int> columns;
    // Positions run in on-screen order, and logicalIndex maps each to its model column; hidden
    // columns are skipped. Example: column 3 dragged to the front and column 1 hidden give 3, 0,
    // 2, and so on.
    for (int position = 0; position < header.count(); ++position)
        if (const int column = header.logicalIndex(position); !header.isSectionHidden(column))
            columns.append(column);
    QStringList captions;
    // Captions are listed for every column by its number, because the column list above holds
    // logical numbers.
    for (int column = 0; column < TDriveListDisplay::ColumnCount; ++column)
        captions.append(list.ListModel().Caption(column));
    return HostListExport(list.Display().Cells(), columns, captions, QList<const TDriveRecord *>(rows.cbegin(), rows.cend()));
}

QString ExportTimeStamp(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyyMMdd-HHmm"));
}

QString ExportExtension(const QString &kind)
{
    // Any case of "xls" proposes "xlsx"; other kinds are lowercased, so "CSV" gives "csv" and
    // "PDF" gives "pdf".
    return kind.compare(QLatin1String(kExportXLS), Qt::CaseInsensitive) == 0 ? QStringLiteral("xlsx") : kind.toLower();
}

void TDriveListExport::ExportData(const QString &kind, int mode)
{
    QString folder = ReadSetting(ServerSettingsKey, SettingXLSFolder);
    // With no remembered folder, the data folder is proposed.
    if (folder.isEmpty())
        folder = GetDataFolder();
    const QString extension = ExportExtension(kind);
    const QString proposed =
        IncludePath(folder, kProposedPrefix + ExportTimeStamp(m_sources.Now()) + QLatin1Char('.') + extension);
    // The kind in capitals replaces "TXT" in the filter caption. Example for "CSV": that caption "
    // (*.csv)", then ";;", then the all-files caption " (*)".
    const QString filter = LangText(kTextFilesFilter).replace(QLatin1String("TXT"), kind.toUpper())
        + QStringLiteral(" (*.") + extension + QStringLiteral(");;") + LangText(kTextAllFiles) + QStringLiteral(" (*)");
    const QString chosen = m_dialogs->AskSaveFileName(proposed, extension, filter);

    // The folder is remembered also when the dialog was cancelled.
    const QString remembered = QFileInfo(chosen.isEmpty() ? proposed : chosen).absolutePath();
    // A failure to remember the folder is only logged; the export still goes ahead.
    if (const Status saved = WriteSetting(ServerSettingsKey, SettingXLSFolder, remembered); !saved)
        WriteLog(QStringLiteral("Export folder not kept: ") + saved.Error());
    if (chosen.isEmpty())
        return;

    // Only the kind decides on PDF; for the other kinds the chosen file's extension decides, so a
    // ".csv" name in a workbook export writes comma-separated text.
    const bool pdf = kind.compare(QLatin1String(kExportPDF), Qt::CaseInsensitive) == 0;
    const Status written = pdf ? CreatePDFReport(chosen, mode) : ExportListToFile(chosen, mode);
    if (!written)
        m_dialogs->ShowError(written.Error());
}

Status TDriveListExport::ExportListToFile(const QString &fileName, int mode)
{
    const QStringList lines = m_sources.Lines(m_sources.Rows(mode));
    if (QFileInfo(fileName).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0)
        return SaveExportLines(lines, fileName);
    // The sheet name carries the same timestamp as the proposed file name; the workbook is opened
    // only when it was written.
    const Status written = ExportToExcel(lines, kSheetPrefix + ExportTimeStamp(m_sources.Now()), fileName);
    if (written)
        m_dialogs->OpenFile(fileName);
    return written;
}

Status TDriveListExport::CreatePDFReport(const QString &fileName, int mode)
{
    TStatusReportData data;
    // When the figures cannot be collected, no file is written.
    if (!m_sources.Collect(data, m_sources.Rows(mode), mode))
        return Status::Fail(QStringLiteral("The report's figures could not be collected."));
    return kvl::CreatePDFReport(fileName, data);
}

Status SaveExportLines(const QStringList &lines, const QString &fileName)
{
    const QByteArray bytes = JoinExportLines(lines).toUtf8();
    // QSaveFile writes to a temporary file and replaces the target only when committed;
    // CommitWhole's status is returned whether or not the open succeeded.
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return CommitWhole(file);
}

} // namespace kvl
