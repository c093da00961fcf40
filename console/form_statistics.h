#pragma once
// The history statistics window: one value of a disk, a volume or a host drawn as a line
// over time from the host's stored reports, for the most recent days, between two dates
// or over the whole history; the chart can be saved as a picture. The period, the value
// marks and the window's place persist in the settings file.
#include "core/model/statistics_data.h"
#include "core/server/window_state.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSpinBox;
class QToolButton;

QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;
class QDateTimeAxis;
QT_END_NAMESPACE

namespace kvl {

class TFormStatistics : public QDialog {
    Q_OBJECT
public:
    static constexpr int DaysMin = 1;
    static constexpr int DaysMax = 9999;
    static constexpr int JpegQuality = 90;

    // settingsPath: the program settings file holding the window state.
    TFormStatistics(const TStatisticsRequest &request, const QString &settingsPath, const IClock &clock = SystemClock(),
                    QWidget *parent = nullptr);
    ~TFormStatistics() override;

    // Captions, the stored view, the details lines, then the chart.
    void Init();
    // Titles, axes and the line from the stored reports of the chosen period.
    void BuildChart();
    // A name ending in ".bmp" (any case) gives a Windows bitmap, any other a JPEG picture
    // under that name. The chart is drawn straight into the picture; false when the file
    // could not be written.
    bool SaveChartPicture(const QString &fileName);
    void LoadStatsWindowState();
    void SaveStatsWindowState();
    void BitBtn5Click();

    // Seams for the dialogs the window opens; each asks the user when left empty.
    std::function<QString()> AskPictureFileName;
    std::function<void(const QString &title, const QString &text)> ShowError;

    const TStatsChart &ChartData() const { return m_chartData; }
    QChart *Chart() const { return m_chart; }
    QChartView *ChartView() const { return m_chartView; }
    QLineSeries *Series() const { return m_series; }
    QValueAxis *ValueAxis() const { return m_valueAxis; }
    QRadioButton *MostRecentButton() const { return m_radioMostRecent; }
    QRadioButton *BetweenDatesButton() const { return m_radioBetweenDates; }
    QRadioButton *AllButton() const { return m_radioAll; }
    QSpinBox *DaysBox() const { return m_spinEdit1; }
    QDateEdit *FromDate() const { return m_datePicker1; }
    QDateEdit *ToDate() const { return m_datePicker2; }
    QCheckBox *MarksBox() const { return m_checkBox1; }
    QComboBox *VolumeBox() const { return m_comboLogicalDisks; }
    QLabel *DiskNameLabel() const { return m_labelDiskName; }
    QLabel *DiskLabel() const { return m_labelDisk; }

protected:
    void done(int result) override;

private:
    void BuildControls();
    void BuildSeries();
    void SetCaptions();
    void PeriodChanged();
    void EnablePeriodControls();
    void ApplyMarks();
    TStatsPeriod Period() const;
    TStatsVolume ChosenVolume() const;

    TStatisticsRequest m_request;
    QString m_settingsPath;
    const IClock &m_clock;
    TStatsWindowState m_state;
    bool m_initialised = false;
    TStatsChart m_chartData;

    QChart *m_chart = nullptr;
    QChartView *m_chartView = nullptr;
    QLineSeries *m_series = nullptr;
    QValueAxis *m_valueAxis = nullptr;
    QDateTimeAxis *m_timeAxis = nullptr;
    QToolButton *m_bitBtn5 = nullptr;
    QGroupBox *m_groupDetails = nullptr;
    QGroupBox *m_groupView = nullptr;
    QLabel *m_labelHost = nullptr;
    QLabel *m_labelHostName = nullptr;
    QLabel *m_labelDisk = nullptr;
    QLabel *m_labelDiskName = nullptr;
    QComboBox *m_comboLogicalDisks = nullptr;
    QRadioButton *m_radioMostRecent = nullptr;
    QRadioButton *m_radioBetweenDates = nullptr;
    QRadioButton *m_radioAll = nullptr;
    QSpinBox *m_spinEdit1 = nullptr;
    QLabel *m_labelDays = nullptr;
    QDateEdit *m_datePicker1 = nullptr;
    QLabel *m_labelAnd = nullptr;
    QDateEdit *m_datePicker2 = nullptr;
    QCheckBox *m_checkBox1 = nullptr;
};

// Creates the window for the request, shows it modally and frees it.
void ShowDriveStatistics(QWidget *parent, const TStatisticsRequest &request);
// The same for a drive of the list and one kind (0 to 8) with the display's temperature
// unit; a host whose folder cannot be named gets "Statistics error: " and the reason.
void ShowDriveStatistics(QWidget *parent, int kind, const TDriveRecord &drive, int tempUnit);

} // namespace kvl
