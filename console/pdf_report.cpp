/*
 * Paints the status report into a PDF through a QSaveFile, on A4 portrait pages without margins,
 * at 72 units to the inch so that each unit is a point. CreatePDFReport draws the summary page,
 * then one detail page for each of DetailPageCount. Page p shows the drives from p times
 * ReportRowsPerPage on. TReportPainter keeps the painter and the report data for every page, and
 * each page method saves and restores the painter, so the translations of one page never carry
 * into the next. The writer lives in an inner scope and finishes the document before the file is
 * committed; a painter that cannot begin cancels the write and leaves the target untouched.
 */
#include "console/pdf_report.h"

#include "foundation/lang_text.h"
#include "foundation/save_file.h"

#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>

namespace kvl {

namespace {

// The report is laid out in points: 72 device units to the inch.
constexpr int kResolution = 72;
constexpr qreal kSummaryMargin = 32;
constexpr qreal kDetailMarginTop = 32;
constexpr qreal kDetailMarginSide = 24;
constexpr qreal kDetailMarginBottom = 32;
constexpr qreal kSummaryPanelWidth = 534;
constexpr qreal kDetailWidth = 550;
// The title and heading bands: DetailPage moves down by each before the next band and takes both
// from the page height to find the grid's height.
constexpr qreal kTitlePanelHeight = 34;
constexpr qreal kHeadingPanelHeight = 25;
const QColor kNavy(0, 0, 0x80);
const QColor kDottedRule(210, 210, 210);
// The table's rows are set in 7 points; a cell may go this small before it is cut.
constexpr qreal kSmallestCellPoints = 5.5;
// A cell's text ends this far before the next column, so that a full cell ("RAID: 232.88
// GB") never reads as one with the next ("42 °C").
constexpr qreal kCellGap = 4;

// A detail column in points from the left edge of the detail area; the cell text gets Width minus
// kCellGap.
struct TReportColumn {
    qreal Left;
    qreal Width;
};
// The Free column is wide enough for "RAID: 232.88 GB" with the gap after it.
constexpr TReportColumn kColumns[ReportColumnCount] = {{0, 80},   {80, 120},  {200, 84}, {284, 50},
                                                       {334, 66}, {400, 40}, {440, 40}, {480, 70}};

// The style hint lets a system without the family fall back to a face of the same kind.
QFont ReportFont(const char *family, QFont::StyleHint hint, qreal size, bool bold = false, bool italic = false)
{
    QFont font(QString::fromLatin1(family));
    font.setStyleHint(hint);
    font.setPointSizeF(size);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

QFont Arial(qreal size, bool bold = false) { return ReportFont("Arial", QFont::SansSerif, size, bold); }

void Text(QPainter &painter, const QRectF &box, const QString &text)
{
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

// The product's logo: a drive seen from above, its platter and head arm.
void DrawLogo(QPainter &painter, const QRectF &box)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kNavy);
    painter.drawRoundedRect(box, 5, 5);
    // The platter's centre lies four points below the middle of the box's top square: for the 44
    // by 61 logo box it is (22, 26), with a radius of 17.
    const QPointF centre(box.center().x(), box.top() + box.width() / 2 + 4);
    const qreal radius = box.width() / 2 - 5;
    painter.setBrush(QColor(0xC8, 0xD4, 0xF0));
    painter.drawEllipse(centre, radius, radius);
    painter.setBrush(kNavy);
    painter.drawEllipse(centre, 4, 4);
    painter.setPen(QPen(QColor(0xF0, 0xB0, 0x30), 3, Qt::SolidLine, Qt::RoundCap));
    // The head arm runs from seven points inside the bottom right corner to a point below the
    // centre, at 0.55 of the radius.
    painter.drawLine(QPointF(box.right() - 7, box.bottom() - 7), QPointF(centre.x() + 6, centre.y() + radius * 0.55));
    painter.restore();
}

// The watermark behind the summary figures: pale rings of a platter.
void DrawWatermark(QPainter &painter, const QRectF &box)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QPointF centre = box.center();
    // Six rings step 22 points inward, with pens from 10 down to 5 points wide: for the 309-point
    // box the radii run 148.5, 126.5 and on down to 38.5.
    for (int ring = 0; ring < 6; ++ring) {
        painter.setPen(QPen(QColor(0xEE, 0xF1, 0xF8), 10 - ring));
        const qreal radius = box.height() / 2 - 6 - ring * 22;
        painter.drawEllipse(centre, radius, radius);
    }
    painter.restore();
}

class TReportPainter {
public:
    TReportPainter(QPainter &painter, const TStatusReportData &data) : m_painter(painter), m_data(data) {}

    void SummaryPage()
    {
        m_painter.save();
        m_painter.translate(kSummaryMargin, kSummaryMargin);
        DrawLogo(m_painter, QRectF(0, 0, 44, 61));
        m_painter.setPen(Qt::black);
        m_painter.setFont(Arial(20, true));
        Text(m_painter, QRectF(52, 7, 441, 22), LangText(200020));
        m_painter.setPen(Qt::blue);
        m_painter.setFont(Arial(19));
        Text(m_painter, QRectF(52, 35, 253, 22), QString::fromLatin1(kReportWebAddress));
        m_painter.fillRect(QRectF(0, 72, kSummaryPanelWidth, 36), kNavy);
        m_painter.setPen(Qt::white);
        m_painter.setFont(Arial(24, true));
        Text(m_painter, QRectF(16, 76, 500, 30), LangText(200211));
        DrawWatermark(m_painter, QRectF(0, 168, kSummaryPanelWidth, 309));

        const qreal third = kSummaryPanelWidth / 3;
        const QFont plain = Arial(12);
        const QFont bold = Arial(12, true);
        m_painter.setPen(Qt::black);
        // A line with an empty value is a heading, set bold at 10 points from the left; any other
        // line is indented to 20, with its value fitted 30 points after the first third (178
        // points) of the panel.
        for (const TSummaryLine &line : m_data.SummaryLines()) {
            const bool title = line.Value.isEmpty();
            m_painter.setFont(title ? bold : plain);
            const qreal left = title ? 10 : 20;
            Text(m_painter, QRectF(left, line.Top, third, 17), line.Label);
            if (!title)
                FittedText(QRectF(third + 30, line.Top, kSummaryPanelWidth - third - 30, 17), line.Value, plain);
        }
        m_painter.setFont(Arial(9));
        Text(m_painter, QRectF(183, 620, 171, 12),
             QStringLiteral("Korvanel - ") + QString::fromLatin1(kReportWebAddress));
        m_painter.restore();
    }

    // Rows first..first+29 of the report; rows without a drive print only their rule.
    void DetailPage(int first, qreal pageHeight)
    {
        m_painter.save();
        m_painter.translate(kDetailMarginSide, kDetailMarginTop);
        m_painter.setPen(Qt::black);
        m_painter.setFont(Arial(24, true));
        Text(m_painter, QRectF(0, 0, kDetailWidth, 30), LangText(37));
        m_painter.fillRect(QRectF(0, 29, kDetailWidth, 2), Qt::black);

        // Each translate below moves the origin past a band, so the headings and the rows are
        // placed from the top of their own band.
        m_painter.translate(0, kTitlePanelHeight);
        m_painter.setPen(kNavy);
        m_painter.setFont(ReportFont("Times New Roman", QFont::Serif, 8, true, true));
        for (int column = 0; column < ReportColumnCount; ++column)
            Text(m_painter, QRectF(kColumns[column].Left, 8, kColumns[column].Width, 15), m_headings[size_t(column)]);
        m_painter.fillRect(QRectF(0, 23, kDetailWidth, 2), Qt::black);

        m_painter.translate(0, kHeadingPanelHeight);
        const qreal gridHeight =
            pageHeight - kDetailMarginTop - kDetailMarginBottom - kTitlePanelHeight - kHeadingPanelHeight;
        // On A4, 841.89 points high, the grid is 841.89 - 32 - 32 - 34 - 25 = 718.89 points; over
        // 30 rows each row is about 23.96 points.
        const qreal rowHeight = gridHeight / ReportRowsPerPage;
        const QPen dotted(kDottedRule, 1, Qt::DotLine);
        m_painter.setFont(m_rowFont);
        const QList<PDriveRecord> &drives = m_data.ReportDrives();
        for (int row = 0; row < ReportRowsPerPage; ++row) {
            const qreal top = row * rowHeight;
            const int index = first + row;
            // Rows past the last drive draw no text but keep their rule, so the last page shows
            // the whole grid.
            if (index < drives.size()) {
                const auto texts = m_data.RowTexts(*drives[index]);
                m_painter.setPen(Qt::black);
                for (int column = 0; column < ReportColumnCount; ++column)
                    FittedText(QRectF(kColumns[column].Left, top + 5, kColumns[column].Width - kCellGap, 15),
                               texts[size_t(column)], m_rowFont, kSmallestCellPoints);
            }
            m_painter.setPen(dotted);
            // The rule stands 17.5 points below the row's top whatever the row height, just under
            // the 15-point text box that starts at 5.
            m_painter.drawLine(QPointF(0, top + 17.5), QPointF(kDetailWidth, top + 17.5));
        }
        m_painter.restore();
    }

private:
    // A value wider than its room (a worst drive's host and model, a volume's "RAID: "
    // size in its column) is set smaller, down to a floor that stays readable, and cut
    // with "..." below that: it never runs off the page or into the next column.
    void FittedText(const QRectF &box, const QString &text, QFont font, qreal smallestPoints = 7)
    {
        m_painter.setFont(font);
        const qreal width = m_painter.fontMetrics().horizontalAdvance(text);
        if (width > box.width()) {
            // The size shrinks in proportion to the overflow: a 120-point text in a 76-point box
            // at 7 points gives 7 * 76 / 120 = 4.43, raised to the floor, and whatever still
            // overflows at that size is elided.
            font.setPointSizeF(std::max(smallestPoints, font.pointSizeF() * box.width() / width));
            m_painter.setFont(font);
        }
        Text(m_painter, box, m_painter.fontMetrics().elidedText(text, Qt::ElideRight, int(box.width())));
    }

    QPainter &m_painter;
    const TStatusReportData &m_data;
    // The headings are built once for the painter and used on every detail page.
    const std::array<QString, ReportColumnCount> m_headings = TStatusReportData::ColumnHeadings();
    const QFont m_rowFont = Arial(7);
};

} // namespace

Status CreatePDFReport(const QString &fileName, const TStatusReportData &data)
{
    // The save file writes aside; the target is replaced only when the file is committed.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return Status::Fail(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
    {
        QPdfWriter writer(&file);
        writer.setResolution(kResolution);
        // Without page margins the painter's origin is the page corner, so the margins drawn are
        // only those of the constants above.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        writer.setTitle(QString::fromLatin1(kReportTitle));
        writer.setCreator(QStringLiteral("Korvanel"));
        QPainter painter;
        if (!painter.begin(&writer)) {
            file.cancelWriting();
            return Status::Fail(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
        }
        // The full page height in points sizes the detail grid.
        const qreal pageHeight = writer.pageLayout().fullRectPoints().height();
        TReportPainter report(painter, data);
        report.SummaryPage();
        // The summary fills the first page, so each detail page starts with newPage.
        for (int page = 0; page < data.DetailPageCount(); ++page) {
            writer.newPage();
            report.DetailPage(page * ReportRowsPerPage, pageHeight);
        }
        painter.end();
    }
    return CommitWhole(file);
}

} // namespace kvl
