#pragma once
// The Reports menu: the drive list, every row or the selected ones, saved as a
// comma-separated file, a workbook or the PDF status report. The chosen file name decides
// the format; the folder of the last export is proposed next time. Every file is written
// beside its target and renamed over it at the end, so a failure leaves the old file.
#include "console/status_report_data.h"
#include "foundation/result.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace kvl {

class TDriveListView;

// The drives of the list's rows a mode takes, in display order: every row, or exactly the
// selected ones.
QList<PDriveRecord> ExportRowsOf(TDriveListView &list, int mode);
// The HostListExport lines of the drives: the list's visible columns in their displayed
// order.
QStringList ExportLinesOf(TDriveListView &list, const QList<PDriveRecord> &rows);

// The dialogs of an export; tests answer them.
class IExportDialogs {
public:
    virtual ~IExportDialogs() = default;
    // The save dialog (asks before overwriting); empty when cancelled.
    virtual QString AskSaveFileName(const QString &proposed, const QString &defaultSuffix, const QString &filter) = 0;
    virtual void ShowError(const QString &text) = 0;
    // A written workbook is opened with the desktop's program for it.
    virtual void OpenFile(const QString &fileName) = 0;
};

// The dialogs of the window.
class TWidgetExportDialogs : public IExportDialogs {
public:
    explicit TWidgetExportDialogs(QWidget *owner) : m_owner(owner) {}
    QString AskSaveFileName(const QString &proposed, const QString &defaultSuffix, const QString &filter) override;
    void ShowError(const QString &text) override;
    void OpenFile(const QString &fileName) override;

private:
    QWidget *m_owner;
};

inline constexpr char kExportXLS[] = "XLS";
inline constexpr char kExportCSV[] = "CSV";
inline constexpr char kExportPDF[] = "PDF";

// "yyyymmdd-hhnn" of the export's names.
QString ExportTimeStamp(const QDateTime &time);
// The extension an export kind proposes: a workbook is xlsx.
QString ExportExtension(const QString &kind);

// The export commands over what the window supplies.
class TDriveListExport {
public:
    struct TSources {
        // The drives of the rows the mode takes, in display order.
        std::function<QList<PDriveRecord>(int mode)> Rows;
        // The HostListExport lines of those drives.
        std::function<QStringList(const QList<PDriveRecord> &rows)> Lines;
        // The report's collection: model, cells and host counts.
        std::function<bool(TStatusReportData &data, const QList<PDriveRecord> &rows, int mode)> Collect;
        std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    };

    TDriveListExport(IExportDialogs &dialogs, TSources sources) : m_dialogs(&dialogs), m_sources(std::move(sources)) {}
    void SetDialogs(IExportDialogs &dialogs) { m_dialogs = &dialogs; }

    // The save dialog and the export of the kind ("XLS", "CSV", "PDF").
    void ExportData(const QString &kind, int mode);
    // The lines written by the file's extension: ".csv" comma-separated text, anything
    // else a workbook, which is opened when written.
    Status ExportListToFile(const QString &fileName, int mode);
    Status CreatePDFReport(const QString &fileName, int mode);

private:
    IExportDialogs *m_dialogs;
    TSources m_sources;
};

// The lines as a comma-separated file: CR LF after each line, UTF-8.
Status SaveExportLines(const QStringList &lines, const QString &fileName);

} // namespace kvl
