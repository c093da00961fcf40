#pragma once
// The PDF status report: a summary page with the fleet's figures and detail pages of 30
// drives each, painted with QPdfWriter. The document is written beside the target and
// renamed over it at the end, so a failed report leaves the old file as it was.
#include "console/status_report_data.h"
#include "foundation/result.h"

#include <QString>

namespace kvl {

inline constexpr char kReportWebAddress[] = "www.korvanel.example";
inline constexpr char kReportTitle[] = "Korvanel status report";

// Writes the collected report to the file; fails with the reason.
Status CreatePDFReport(const QString &fileName, const TStatusReportData &data);

} // namespace kvl
