/*
 * Charts the history of one drive value for a TStatisticsRequest. The constructor builds every
 * widget and a single line series with two axes. Init then sets captions, restores the saved
 * window state, fills the disk line or volume list, sets m_initialised and builds the chart once.
 * After that, any change of period, day count, date or volume calls BuildChart, which asks
 * THistoryStatistics for new points and replaces the series' points and axis ranges. m_initialised
 * holds back rebuilds and state saving until Init has finished. The chart picture can be saved as
 * BMP or JPEG.
 */
#include "console/form_statistics.h"

#include "core/server/settings.h"
#include "foundation/lang_text.h"
#include "foundation/widgets/context_help.h"
#include "foundation/widgets/form_tools.h"
#include "foundation/save_file.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QPainter>
#include <QRadioButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QSplitter>
#include <QToolButton>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace kvl {

namespace {

// Starting height of the details panel in the splitter.
constexpr int kDetailsPanelHeight = 89;
// The volume list shows at most this many lines before it scrolls.
constexpr int kVolumeLines = 15;
const QColor kLineColor(0x00, 0x00, 0x80);  // navy
const QColor kPointColor(0x00, 0x00, 0xFF); // blue
const QColor kGridColor(160, 160, 160);
const QColor kBackgroundTop(0xC0, 0xC0, 0xC0); // silver
constexpr char kTimeFormat[] = "yyyy.MM.dd hh:mm";
// Twelve hours, added on each side of the time axis when it would otherwise have zero width.
constexpr qint64 kEmptyTimeSpanMs = 12LL * 3600 * 1000;

// The wheel does nothing in the chart: no zoom, no scrolling.
class TStatsChartView : public QChartView {
public:
    using QChartView::QChartView;

protected:
    // Accepting the event stops the wheel from reaching the view's scrolling and the parent
    // widgets.
    void wheelEvent(QWheelEvent *event) override { event->accept(); }
};

QString TitleLine(const QString &text)
{
    // The chart title is several lines joined with <br>, so it is read as markup; escaping keeps a
    // '<' or '&' in a host or disk name as plain text.
    return text.toHtmlEscaped();
}

} // namespace

TFormStatistics::TFormStatistics(const TStatisticsRequest &request, const QString &settingsPath, const IClock &clock,
                                 QWidget *parent)
    : QDialog(parent), m_request(request), m_settingsPath(settingsPath), m_clock(clock)
{
    setObjectName(QStringLiteral("FormStatistics"));
    SetHelpContext(this, 1015);
    resize(760, 520);
    BuildControls();
    FixFormFont(this, IsJapaneseUI());
}

TFormStatistics::~TFormStatistics() = default;

void TFormStatistics::BuildControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    layout->addWidget(splitter);

    // The chart view takes ownership of the chart when it is constructed with it.
    m_chart = new QChart;
    m_chart->legend()->hide();
    m_chart->setMargins(QMargins(2, 2, 2, 5));
    // In bounding-box mode, 0 to 1 spans the whole chart, so it is silver at the top and white at
    // the bottom whatever its size.
    QLinearGradient background(0, 0, 0, 1);
    background.setCoordinateMode(QGradient::ObjectBoundingMode);
    background.setColorAt(0, kBackgroundTop);
    background.setColorAt(1, Qt::white);
    m_chart->setBackgroundBrush(background);
    // BuildSeries adds the series and axes to m_chart, so m_chart must exist first.
    BuildSeries();
    m_chartView = new TStatsChartView(m_chart, splitter);
    m_chartView->setObjectName(QStringLiteral("Chart"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setFrameShape(QFrame::NoFrame);
    m_chartView->setRubberBand(QChartView::NoRubberBand);
    // A child widget of the view, placed over its top-left corner above the chart.
    m_bitBtn5 = new QToolButton(m_chartView);
    m_bitBtn5->setObjectName(QStringLiteral("BitBtn5"));
    m_bitBtn5->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    m_bitBtn5->setGeometry(0, 0, 24, 22);
    connect(m_bitBtn5, &QToolButton::clicked, this, &TFormStatistics::BitBtn5Click);

    auto *panel3 = new QWidget(splitter);
    panel3->setObjectName(QStringLiteral("Panel3"));
    auto *panelLayout = new QHBoxLayout(panel3);
    panelLayout->setContentsMargins(4, 0, 4, 4);
    splitter->setStretchFactor(0, 1);
    // height() is still the 520 set in the constructor here, so the chart starts at 431 pixels and
    // the panel at 89.
    splitter->setSizes({height() - kDetailsPanelHeight, kDetailsPanelHeight});

    m_groupDetails = new QGroupBox(panel3);
    m_groupDetails->setObjectName(QStringLiteral("GroupBoxDetails"));
    auto *details = new QGridLayout(m_groupDetails);
    m_labelHost = new QLabel(m_groupDetails);
    m_labelHostName = new QLabel(m_groupDetails);
    m_labelHostName->setObjectName(QStringLiteral("LabelHostName"));
    m_labelDisk = new QLabel(m_groupDetails);
    m_labelDisk->setObjectName(QStringLiteral("LabelDisk"));
    m_labelDiskName = new QLabel(m_groupDetails);
    m_labelDiskName->setObjectName(QStringLiteral("LabelDiskName"));
    m_comboLogicalDisks = new QComboBox(m_groupDetails);
    m_comboLogicalDisks->setObjectName(QStringLiteral("ComboBoxLogicalDisks"));
    m_comboLogicalDisks->setMaxVisibleItems(kVolumeLines);
    m_comboLogicalDisks->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_comboLogicalDisks->hide();
    details->addWidget(m_labelHost, 0, 0);
    details->addWidget(m_labelHostName, 0, 1);
    details->addWidget(m_labelDisk, 1, 0);
    details->addWidget(m_labelDiskName, 1, 1);
    // The combo shares the disk-name cell; Init shows one of the two, depending on the request
    // kind.
    details->addWidget(m_comboLogicalDisks, 1, 1);
    details->setColumnStretch(1, 1);
    panelLayout->addWidget(m_groupDetails, 1);

    m_groupView = new QGroupBox(panel3);
    m_groupView->setObjectName(QStringLiteral("GroupBoxView"));
    auto *view = new QGridLayout(m_groupView);
    m_radioMostRecent = new QRadioButton(m_groupView);
    m_radioMostRecent->setObjectName(QStringLiteral("radiobuttonMostRecent"));
    m_spinEdit1 = new QSpinBox(m_groupView);
    m_spinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    m_spinEdit1->setRange(DaysMin, DaysMax);
    // A starting value only; LoadStatsWindowState replaces it with the saved one.
    m_spinEdit1->setValue(2);
    m_labelDays = new QLabel(m_groupView);
    m_radioBetweenDates = new QRadioButton(m_groupView);
    m_radioBetweenDates->setObjectName(QStringLiteral("radiobuttonBetweenDates"));
    m_datePicker1 = new QDateEdit(m_groupView);
    m_datePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    m_datePicker1->setCalendarPopup(true);
    m_labelAnd = new QLabel(m_groupView);
    m_datePicker2 = new QDateEdit(m_groupView);
    m_datePicker2->setObjectName(QStringLiteral("DateTimePicker2"));
    m_datePicker2->setCalendarPopup(true);
    m_radioAll = new QRadioButton(m_groupView);
    m_radioAll->setObjectName(QStringLiteral("radiobuttonAll"));
    // Checked before the toggled connections below exist, so no PeriodChanged runs at
    // construction.
    m_radioAll->setChecked(true);
    m_checkBox1 = new QCheckBox(m_groupView);
    m_checkBox1->setObjectName(QStringLiteral("CheckBox1"));
    m_checkBox1->setChecked(true);
    view->addWidget(m_radioMostRecent, 0, 0);
    view->addWidget(m_spinEdit1, 0, 1);
    view->addWidget(m_labelDays, 0, 2);
    view->addWidget(m_radioBetweenDates, 1, 0);
    view->addWidget(m_datePicker1, 1, 1);
    view->addWidget(m_labelAnd, 1, 2);
    view->addWidget(m_datePicker2, 1, 3);
    view->addWidget(m_radioAll, 2, 0);
    view->addWidget(m_checkBox1, 2, 3);
    panelLayout->addWidget(m_groupView);

    for (QRadioButton *button : {m_radioMostRecent, m_radioBetweenDates, m_radioAll}) {
        // toggled fires for the button losing the check as well as the one gaining it; the filter
        // makes PeriodChanged run once per switch.
        connect(button, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                PeriodChanged();
        });
    }
    // Changes made before Init has finished do not build the chart.
    const auto rebuild = [this] {
        if (m_initialised)
            BuildChart();
    };
    connect(m_spinEdit1, &QSpinBox::valueChanged, this, rebuild);
    connect(m_datePicker1, &QDateEdit::dateChanged, this, rebuild);
    connect(m_datePicker2, &QDateEdit::dateChanged, this, rebuild);
    connect(m_comboLogicalDisks, &QComboBox::currentIndexChanged, this, rebuild);
    // The marks box only shows or hides point labels; the points are not rebuilt.
    connect(m_checkBox1, &QCheckBox::toggled, this, &TFormStatistics::ApplyMarks);
}

void TFormStatistics::SetCaptions()
{
    m_checkBox1->setText(LangText(77));
    setWindowTitle(LangText(200211));
    m_labelHost->setText(LangText(200015));
    m_groupDetails->setTitle(LangTextPlain(123));
    m_groupView->setTitle(LangTextPlain(428));
    m_labelDays->setText(LangText(319));
    m_labelAnd->setText(QStringLiteral("-"));
    m_radioMostRecent->setText(LangText(200214));
    m_radioBetweenDates->setText(LangText(100719));
    m_radioAll->setText(LangText(200215));
}

void TFormStatistics::Init()
{
    SetCaptions();
    LoadStatsWindowState();
    m_labelDisk->setText(StatsDiskLabel(m_request.Kind));
    m_labelHostName->setText(m_request.HostName);
    // For free space, each volume's TotalMB is stored as item data, and ChosenVolume reads it
    // back.
    if (m_request.Kind == StatsFreeSpace) {
        m_labelDiskName->hide();
        // Blocking the signals also stops a repeated Init from building once for every item added.
        const QSignalBlocker blocker(m_comboLogicalDisks);
        m_comboLogicalDisks->clear();
        for (const TStatsVolume &volume : m_request.Volumes)
            m_comboLogicalDisks->addItem(volume.Line, volume.TotalMB);
        // The first volume is chosen, or none when the list is empty; ChosenVolume then returns a
        // default TStatsVolume.
        m_comboLogicalDisks->setCurrentIndex(m_request.Volumes.isEmpty() ? -1 : 0);
        m_comboLogicalDisks->show();
    } else {
        m_labelDiskName->setText(StatsDiskName(m_request));
    }
    // Set only after the state has been restored, so the build below is the first one.
    m_initialised = true;
    BuildChart();
}

TStatsPeriod TFormStatistics::Period() const
{
    TStatsPeriod period;
    period.Choice = m_radioMostRecent->isChecked()     ? PeriodMostRecent
                    : m_radioBetweenDates->isChecked() ? PeriodBetweenDates
                    : m_radioAll->isChecked()          ? PeriodAll
                                                       : -1;
    period.Days = m_spinEdit1->value();
    period.From = m_datePicker1->date();
    period.To = m_datePicker2->date();
    return period;
}

TStatsVolume TFormStatistics::ChosenVolume() const
{
    const int chosen = m_comboLogicalDisks->currentIndex();
    if (chosen < 0)
        return TStatsVolume();
    return TStatsVolume{m_comboLogicalDisks->itemText(chosen), m_comboLogicalDisks->itemData(chosen).toLongLong()};
}

void TFormStatistics::BuildChart()
{
    // A new THistoryStatistics is built each time, from the request and the clock.
    m_chartData = THistoryStatistics(m_request, m_clock).BuildChart(Period(), ChosenVolume());

    // Free space takes the disk line from the chosen volume; the other kinds take it from the
    // label.
    const QString diskLine = m_request.Kind == StatsFreeSpace ? m_comboLogicalDisks->currentText()
                                                              : m_labelDiskName->text();
    // Four lines: the data title, the host, the disk, and a final line holding only a space.
    m_chart->setTitle(QStringList{TitleLine(m_chartData.Title),
                                  TitleLine(m_labelHost->text() + QLatin1Char(' ') + m_labelHostName->text()),
                                  TitleLine(m_labelDisk->text() + QLatin1Char(' ') + diskLine), QStringLiteral(" ")}
                          .join(QStringLiteral("<br>")));

    // One series and its axes live as long as the window; a build replaces the points.
    QList<QPointF> points;
    double low = 0;
    double high = 0;
    qint64 first = 0;
    qint64 last = 0;
    // One pass finds the lowest and highest value and time; the first point seeds all four. For
    // values 30, 25 and 41, low is 25 and high is 41.
    for (int i = 0; i < m_chartData.Points.size(); ++i) {
        const TStatsPoint &point = m_chartData.Points.at(i);
        const qint64 x = point.Time.toMSecsSinceEpoch();
        points.append(QPointF(double(x), point.Value));
        low = i == 0 ? point.Value : std::min(low, point.Value);
        high = i == 0 ? point.Value : std::max(high, point.Value);
        first = i == 0 ? x : std::min(first, x);
        last = i == 0 ? x : std::max(last, x);
    }
    // Point settings are keyed by index, so the old ones are cleared before the new points arrive.
    m_series->clearPointsConfiguration();
    m_series->replace(points);
    // Each point marker gets kPointColor, which is separate from the line's kLineColor.
    for (int i = 0; i < points.size(); ++i)
        m_series->setPointConfiguration(i, QXYSeries::PointConfiguration::Color, kPointColor);

    if (m_chartData.Points.isEmpty())
        first = last = m_clock.Now().toMSecsSinceEpoch();
    if (first == last) {
        // If there is a single point at 10:00, the axis runs from 22:00 the day before to 22:00.
        first -= kEmptyTimeSpanMs;
        last += kEmptyTimeSpanMs;
    }
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(last));

    m_valueAxis->setTitleText(m_chartData.AxisTitle);
    if (m_chartData.Axis.Automatic) {
        // Equal values are widened by one on each side: all values of 35 give 34 to 36 before nice
        // numbers are applied.
        if (low == high) {
            low -= 1;
            high += 1;
        }
        m_valueAxis->setRange(low, high);
        m_valueAxis->applyNiceNumbers();
    } else {
        // Fixed limits come from the chart data, whatever the points are.
        m_valueAxis->setRange(m_chartData.Axis.Min, m_chartData.Axis.Max);
    }
    // Label visibility is applied again after every rebuild.
    ApplyMarks();
}

void TFormStatistics::BuildSeries()
{
    // Created once; the chart takes ownership of the series and axes when they are added to it.
    m_series = new QLineSeries;
    QPen pen(kLineColor);
    pen.setWidth(2);
    m_series->setPen(pen);
    m_series->setPointsVisible(true);
    m_series->setMarkerSize(4);
    // Each point's label shows its y value.
    m_series->setPointLabelsFormat(QStringLiteral("@yPoint"));
    m_series->setPointLabelsClipping(false);
    m_series->setPointLabelsColor(Qt::black);
    m_chart->addSeries(m_series);

    m_timeAxis = new QDateTimeAxis;
    m_timeAxis->setFormat(QString::fromLatin1(kTimeFormat));
    // Time labels are drawn vertically.
    m_timeAxis->setLabelsAngle(-90);
    m_timeAxis->setGridLineColor(kGridColor);
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_series->attachAxis(m_timeAxis);

    m_valueAxis = new QValueAxis;
    m_valueAxis->setGridLineColor(kGridColor);
    m_chart->addAxis(m_valueAxis, Qt::AlignLeft);
    m_series->attachAxis(m_valueAxis);

    // The agent's time of a report shows while the pointer rests on its point.
    connect(m_series, &QLineSeries::hovered, this, [this](const QPointF &at, bool state) {
        // hovered also fires with state false when the pointer leaves; that case is ignored.
        if (!state || m_chartData.Points.isEmpty())
            return;
        // The nearest point is found by time alone, measured from the pointer's x; y is not
        // compared.
        const auto nearest = std::min_element(m_chartData.Points.begin(), m_chartData.Points.end(),
                                              [&at](const TStatsPoint &a, const TStatsPoint &b) {
                                                  return std::abs(a.Time.toMSecsSinceEpoch() - at.x())
                                                         < std::abs(b.Time.toMSecsSinceEpoch() - at.x());
                                              });
        // A point with an empty label shows no tooltip.
        if (!nearest->Label.isEmpty())
            QToolTip::showText(QCursor::pos(), nearest->Label, m_chartView);
    });
}

void TFormStatistics::ApplyMarks()
{
    m_series->setPointLabelsVisible(m_checkBox1->isChecked());
    // Unclipped labels stand outside the series' own area, which is all the chart repaints
    // when they go: the whole view is drawn again so that none is left on the screen.
    m_chartView->viewport()->update();
}

void TFormStatistics::EnablePeriodControls()
{
    // Disabled boxes take the button-face colour of the style on their own.
    m_spinEdit1->setEnabled(m_radioMostRecent->isChecked());
    m_datePicker1->setEnabled(m_radioBetweenDates->isChecked());
    m_datePicker2->setEnabled(m_radioBetweenDates->isChecked());
}

void TFormStatistics::PeriodChanged()
{
    EnablePeriodControls();
    // The enabled states are updated even before Init; the chart is not.
    if (m_initialised)
        BuildChart();
}

void TFormStatistics::LoadStatsWindowState()
{
    // The clock's current time is passed to the loader together with the settings path.
    m_state = TStatsWindowState::LoadFromFile(m_clock.Now(), m_settingsPath);
    const TStatsWindowState &s = m_state;
    // Position and size are each applied only when both of their values are set.
    if (s.StatsLeftPos != TStatsWindowState::UnsetGeometry && s.StatsTopPos != TStatsWindowState::UnsetGeometry)
        move(s.StatsLeftPos, s.StatsTopPos);
    if (s.StatsWidth != TStatsWindowState::UnsetGeometry && s.StatsHeight != TStatsWindowState::UnsetGeometry)
        resize(s.StatsWidth, s.StatsHeight);
    // One build at the end of Init, not one per restored control.
    const bool initialised = m_initialised;
    m_initialised = false;
    m_checkBox1->setChecked(s.StatsViewMarks);
    m_datePicker1->setDate(s.StatsViewOptDate1);
    m_datePicker2->setDate(s.StatsViewOptDate2);
    // A saved day count outside DaysMin to DaysMax is pulled to the nearer end.
    m_spinEdit1->setValue(std::clamp(s.StatsViewOptMostRecent, DaysMin, DaysMax));
    QRadioButton *choice = s.StatsViewOpt == TStatsWindowState::ViewMostRecent     ? m_radioMostRecent
                           : s.StatsViewOpt == TStatsWindowState::ViewBetweenDates ? m_radioBetweenDates
                                                                                   : m_radioAll;
    choice->setChecked(true);
    EnablePeriodControls();
    // Restoring the flag leaves Init in charge of setting it and of the single build.
    m_initialised = initialised;
}

void TFormStatistics::SaveStatsWindowState()
{
    TStatsWindowState &s = m_state;
    // Maximised, the window keeps the place it had before, as stored.
    if (!isMaximized()) {
        s.StatsLeftPos = x();
        s.StatsTopPos = y();
        s.StatsWidth = width();
        s.StatsHeight = height();
    }
    s.StatsViewOptMostRecent = m_spinEdit1->value();
    s.StatsViewOptDate1 = m_datePicker1->date();
    s.StatsViewOptDate2 = m_datePicker2->date();
    s.StatsViewMarks = m_checkBox1->isChecked();
    s.StatsViewOpt = m_radioMostRecent->isChecked()     ? PeriodMostRecent
                     : m_radioBetweenDates->isChecked() ? PeriodBetweenDates
                                                        : PeriodAll;
    // The state is written to the settings path on every close after Init.
    s.SaveToFile(m_settingsPath);
}

void TFormStatistics::done(int result)
{
    // A dialog closed before Init never overwrites the saved state with construction defaults.
    if (m_initialised)
        SaveStatsWindowState();
    QDialog::done(result);
}

bool TFormStatistics::SaveChartPicture(const QString &fileName)
{
    // Drawn straight into the picture: the user's clipboard is left alone.
    const QRect shown = m_chartView->viewport()->rect();
    // A white fill first, so any area the render leaves unpainted comes out white in the file.
    QImage picture(shown.size(), QImage::Format_RGB32);
    if (picture.isNull())
        return false;
    picture.fill(Qt::white);
    {
        // The scene as the view shows it; the save button is a widget, not part of it.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        // The source and target are the same size, so the picture is a one-to-one copy of what the
        // viewport shows.
        m_chartView->render(&painter, QRectF(picture.rect()), shown);
    }
    // Only a name ending in ".bmp", in any case, gives BMP; anything else gives JPEG data, so
    // "chart.png" would hold a JPEG.
    const bool bitmap = fileName.right(4).toUpper() == QLatin1String(".BMP");
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, bitmap ? QByteArrayLiteral("bmp") : QByteArrayLiteral("jpeg"));
    if (!bitmap)
        writer.setQuality(JpegQuality);
    if (!writer.write(picture)) {
        // QSaveFile writes to a temporary file; cancelling leaves any existing file at that name
        // untouched.
        file.cancelWriting();
        return false;
    }
    return CommitWhole(file).IsOk();
}

void TFormStatistics::BitBtn5Click()
{
    // The AskPictureFileName hook is used when it is set; otherwise a save dialog opens and
    // suggests chart.jpg.
    const QString fileName = AskPictureFileName ? AskPictureFileName() : [&] {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("jpg"));
        dialog.selectFile(QStringLiteral("chart.jpg"));
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                       : QString();
    }();
    // An empty name means the user cancelled, so no message is shown.
    if (fileName.isEmpty() || SaveChartPicture(fileName))
        return;
    // The ShowError hook is used when it is set; otherwise a critical message box is shown.
    if (ShowError)
        ShowError(LangText(1), LangText(345));
    else
        QMessageBox::critical(this, LangText(1), LangText(345));
}

void ShowDriveStatistics(QWidget *parent, const TStatisticsRequest &request)
{
    // Init must run before exec so that the captions, saved state and first chart are in place.
    TFormStatistics form(request, SettingsFilePath(), SystemClock(), parent);
    form.Init();
    form.exec();
}

void ShowDriveStatistics(QWidget *parent, int kind, const TDriveRecord &drive, int tempUnit)
{
    TStatisticsRequest request;
    QString error;
    // When no request can be made from the drive, the error is shown and the dialog never opens.
    if (!MakeStatisticsRequest(kind, drive, tempUnit, request, &error)) {
        QMessageBox::critical(parent, QStringLiteral("Error"), QStringLiteral("Statistics error: ") + error);
        return;
    }
    ShowDriveStatistics(parent, request);
}

} // namespace kvl
