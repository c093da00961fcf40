/*
 * Builds the alert settings page: a matrix of alert rows and columns bound to the configuration,
 * column titles above it, the free-space threshold button, the daily email time and the sound
 * options. UpdateThresholdRows recomputes the threshold rows' captions and temperature icons from
 * the configuration. It runs on each visit, after each reload of the page's values, and on each
 * language change through a Caption callback. Each title label starts at its matrix column's
 * width; on language changes the column takes the width FitColumnCaption gives for the title.
 */
#include "hostconfig/page_alerts.h"

#include "foundation/lang_text.h"
#include "foundation/widgets/form_tools.h"
#include "hostconfig/config_sender.h"
#include "hostconfig/form_host_config_free_space.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvl {

namespace {

// One text id per matrix column, in column order; the array size ties it to ColumnCount.
constexpr int kColumnTitleIds[TAlertMatrixModel::ColumnCount] = {166, 261, 167, 329, 168};

// The health rows' marks: the warning and the alert colour of the health sign.
QIcon HealthMark(const QColor &colour)
{
    // A 16 by 16 transparent pixmap with an 11 pixel circle inset by 2.5, outlined in dark grey
    // and filled with the given colour.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::darkGray);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return QIcon(pixmap);
}

} // namespace

TPageAlerts::TPageAlerts(TConfigEditorContext &context, QWidget *parent)
    : TConfigPage(context, parent), m_matrixModel(context.Config)
{
    auto *layout = new QVBoxLayout(this);
    m_matrix = new TAlertMatrixView(m_matrixModel, this);
    // The health rows keep fixed marks; the temperature rows' icons depend on thresholds and are
    // set in UpdateThresholdRows.
    m_matrixModel.SetIcon(MatrixRowYellowHealth, HealthMark(QColor(255, 220, 0)));
    m_matrixModel.SetIcon(MatrixRowRedHealth, HealthMark(QColor(230, 0, 0)));
    Caption([this] {
        m_matrixModel.SetLanguage();
        UpdateThresholdRows();
    });

    // The column titles stand above the matrix, which has no header of its own.
    auto *titles = new QHBoxLayout;
    titles->setSpacing(0);
    for (int column = 0; column < TAlertMatrixModel::ColumnCount; ++column) {
        QLabel *title = Label(kColumnTitleIds[column]);
        title->setAlignment(column == 0 ? Qt::AlignLeft | Qt::AlignBottom : Qt::AlignHCenter | Qt::AlignBottom);
        // The label starts as wide as its column so it lines up; the caption callback below later
        // sets the column to what FitColumnCaption returns for the translated title.
        title->setFixedWidth(m_matrix->columnWidth(column));
        Caption([this, title, column] {
            m_matrix->setColumnWidth(column, FitColumnCaption(title, m_matrix->columnWidth(column)));
        });
        titles->addWidget(title);
        // Column 0's title is kept so UpdateThresholdRows can refit that column after fitting the
        // row captions.
        if (column == 0)
            m_captionsTitle = title;
    }
    titles->addStretch(1);
    layout->addLayout(titles);

    layout->addWidget(m_matrix);

    QPushButton *freeSpace = Button(271);
    freeSpace->setObjectName(QStringLiteral("SetFreeSpaceThreshold"));
    connect(freeSpace, &QPushButton::clicked, this, &TPageAlerts::SetFreeSpaceThresholds);
    layout->addWidget(freeSpace, 0, Qt::AlignLeft);

    auto *daily = new QHBoxLayout;
    m_daily = SwitchBox(172, "Email", "Daily");
    daily->addWidget(m_daily);
    m_dailyAt = Label(173);
    daily->addWidget(m_dailyAt);
    m_dailyTime = TextField("Email", "DailyTime");
    // In a Qt input mask 0 allows an optional digit and 9 requires one, so the hour takes one or
    // two digits and the minutes two, as 9:30 or 09:30.
    m_dailyTime->setInputMask(QStringLiteral("09:99"));
    m_dailyTime->setFixedWidth(ScaleByDPI(50));
    daily->addWidget(m_dailyTime);
    daily->addStretch(1);
    layout->addLayout(daily);

    layout->addWidget(SwitchBox(446, "Sound", "Repeat"));
    m_pcSpeaker = SwitchBox(447, "Sound", "PCSpeaker");
    layout->addWidget(m_pcSpeaker);
    layout->addWidget(SwitchBox(545, "Email", "DisableBubble"));

    auto *sound = new QHBoxLayout;
    m_soundFile = Button(262);
    m_soundFile->setObjectName(QStringLiteral("SelectSoundFile"));
    connect(m_soundFile, &QPushButton::clicked, this, &TPageAlerts::SelectSoundFile);
    sound->addWidget(m_soundFile);
    QPushButton *test = Button(458);
    test->setObjectName(QStringLiteral("TestSound"));
    connect(test, &QPushButton::clicked, this, [this] { Q_EMIT TestRequested(QString::fromLatin1(CmCfgTestSound)); });
    sound->addWidget(test);
    sound->addStretch(1);
    layout->addLayout(sound);
    layout->addStretch(1);
}

void TPageAlerts::PreparePage()
{
    UpdateThresholdRows();
}

void TPageAlerts::ShowOwnValues()
{
    // Reloads the matrix from the configuration, then rebuilds the threshold captions and icons.
    m_matrixModel.Reload();
    UpdateThresholdRows();
}

void TPageAlerts::UpdateEnabling()
{
    m_soundFile->setEnabled(!m_pcSpeaker->isChecked());
    const bool daily = m_daily->isChecked();
    m_dailyTime->setEnabled(daily);
    // The label is greyed through its palette: the page's text colour while daily mail is on, grey
    // otherwise.
    QPalette palette = m_dailyAt->palette();
    palette.setColor(QPalette::WindowText, daily ? this->palette().color(QPalette::WindowText) : QColor(Qt::gray));
    m_dailyAt->setPalette(palette);
}

void TPageAlerts::UpdateThresholdRows()
{
    const QString below = LangText(348), above = LangText(351), unit = m_config.TemperatureUnit();
    const QString percent = QStringLiteral("%");
    // The health rows read percentages from two keys, yellow under TrayIcon and red under Email;
    // the temperature rows use the configured unit.
    m_matrixModel.SetCaption(MatrixRowYellowHealth,
                             ThresholdCaption(below, int(m_config.Number(QStringLiteral("TrayIcon"), QStringLiteral("AboveCond"))), percent));
    m_matrixModel.SetCaption(MatrixRowRedHealth,
                             ThresholdCaption(below, int(m_config.Number(QStringLiteral("Email"), QStringLiteral("CondThreshold"))), percent));
    m_matrixModel.SetCaption(MatrixRowYellowTemp, ThresholdCaption(above, m_config.BelowTemp, unit));
    m_matrixModel.SetCaption(MatrixRowRedTemp, ThresholdCaption(above, m_config.RedThreshold, unit));

    // The tray icon style is set before the temperature icons are drawn, since TemperatureIcon
    // asks m_icons for them.
    m_icons.SetStyle(TrayIconStyleOf(m_config, ScreenPixelsPerInch()));
    m_matrixModel.SetIcon(MatrixRowYellowTemp, TemperatureIcon(m_config.BelowTemp));
    m_matrixModel.SetIcon(MatrixRowRedTemp, TemperatureIcon(m_config.RedThreshold));
    // Row captions show whole; the title above the column keeps its width.
    m_matrix->FitCaptionColumn();
    if (m_captionsTitle)
        m_matrix->setColumnWidth(0, FitColumnCaption(m_captionsTitle, m_matrix->columnWidth(0)));
}

QIcon TPageAlerts::TemperatureIcon(int temperature)
{
    const QImage image = m_icons.Icon(temperature);
    // Any error left by the icon request is shown to the user; a null image still yields an empty
    // icon rather than failing.
    if (!m_icons.LastError().isEmpty())
        m_context.Prompts.ShowError(this, m_icons.LastError(), QStringLiteral("Icon Error"));
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

void TPageAlerts::SelectSoundFile()
{
    QString path = m_config.AlertSoundFile;
    if (AskFileName(path))
        m_config.AlertSoundFile = path;
}

void TPageAlerts::SetFreeSpaceThresholds()
{
    // The dialog edits m_config.Thresholds in place, given the snapshot's volume letters and their
    // total sizes.
    EditFreeSpaceThresholds(this, m_config.Thresholds, m_context.Snapshot.VolumeLetters,
                            m_context.Snapshot.VolumeTotalSpace);
}

} // namespace kvl
