/*
 * Shows the candidate host lines as a checkable four-column table and lets the user check them by
 * hand, all at once or by mask, export them and confirm. THostsFilterModel holds only a reference
 * to the dialog's THostsFilterLines: it is reset when the row order or count changes and redrawn
 * when only check marks or probe results change. The single-shot timer started by StartTimer
 * launches the known-client scan and then the probes, whose signals redraw the table and fill the
 * status bar. OK with duplicate prevention on waits for the scan, drops known clients, writes any
 * returned log and ends with 1; Cancel ends with 2.
 */
#include "console/form_hosts_filter.h"

#include "core/model/host_keys.h"
#include "foundation/data_folder.h"
#include "foundation/fields.h"
#include "foundation/lang_text.h"
#include "foundation/log.h"
#include "foundation/text_routines.h"
#include "foundation/widgets/check_list.h"
#include "foundation/widgets/context_help.h"
#include "foundation/widgets/form_tools.h"
#include "foundation/save_file.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QStatusBar>
#include <QVBoxLayout>

namespace kvl {
namespace {

// Text ids handed to LangText and LangTextPlain for the header captions.
constexpr int kTextStatus = 78;
constexpr int kTextHost = 200015;
constexpr int kTextPort = 325;
// Delay between StartTimer and the start of the scan and probes.
constexpr int kProbeDelayMs = 1000;

// Auto-default is off so that Enter does not press whichever button last had focus.
QPushButton *Button(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

QString KnownHostsText(int count)
{
    return TranslateText(QStringLiteral("Hosts already known to the server:")) + QLatin1Char(' ') + QString::number(count);
}

} // namespace

THostsFilterModel::THostsFilterModel(THostsFilterLines &lines, QObject *parent)
    : QAbstractTableModel(parent), m_lines(lines)
{
}

int THostsFilterModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : m_lines.Count();
}

int THostsFilterModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : HostsFilterColumnCount;
}

QVariant THostsFilterModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid and out-of-range indexes before any row is read from the lines.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColumnHost:
            return m_lines.Field(index.row(), FieldHost);
        case ColumnPort:
            // The port shown is the one ProbePortOf reports for the row, not the FieldPort text
            // that ChosenHosts passes on.
            return QString::number(m_lines.ProbePortOf(index.row()));
        case ColumnOther:
            return m_lines.Field(index.row(), FieldOther);
        default: {
            const QString status = m_lines.Field(index.row(), FieldStatus);
            // A row the probes have not reached yet shows "-" instead of the placeholder status.
            return status == QLatin1String(kNotProbed) ? QStringLiteral("-") : status;
        }
        }
    case Qt::DecorationRole:
        // The check state is drawn as an icon in the host column; only the field value "1" counts
        // as checked.
        return index.column() == ColumnHost
            ? QVariant(CheckBoxIcon(m_lines.Field(index.row(), FieldChecked) == QLatin1String("1")))
            : QVariant();
    case Qt::BackgroundRole:
        return RowBandColor(index.row(), kHostRowBand);
    default:
        return {};
    }
}

QVariant THostsFilterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Several agents may share one address: the port tells their rows apart, and the
    // second column says what the probe learnt rather than repeating "Host".
    switch (section) {
    case ColumnHost:
        return LangTextPlain(kTextHost);
    case ColumnPort:
        return LangTextPlain(kTextPort);
    case ColumnOther:
        return TranslateText(QStringLiteral("Computer name or address"));
    case ColumnStatus:
        return LangText(kTextStatus);
    default:
        return {};
    }
}

// An empty reset tells the view that row count and order may both have changed, as after Load or a
// re-sort.
void THostsFilterModel::Reset()
{
    beginResetModel();
    endResetModel();
}

// Only cell contents changed and the row count did not; an empty list is skipped because index(-1,
// …) would be invalid.
void THostsFilterModel::Redraw()
{
    if (m_lines.Count() > 0)
        emit dataChanged(index(0, 0), index(m_lines.Count() - 1, HostsFilterColumnCount - 1));
}

// m_lines is declared before m_model and m_probes, so it is already constructed when both take a
// reference to it.
TFormHostsFilter::TFormHostsFilter(const THostProcessSettings &settings, QWidget *parent)
    : QDialog(parent), m_model(m_lines), m_probes(m_lines, settings)
{
    setObjectName(QStringLiteral("FormHostsFilter"));
    SetHelpContext(this, 1011);
    auto *layout = new QVBoxLayout(this);
    m_label1 = new QLabel(this);
    layout->addWidget(m_label1);
    m_list = new TCheckListView(this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setModel(&m_model);
    // Starting widths only; the loop at the end of the constructor widens any column whose caption
    // would be cut.
    m_list->setColumnWidth(ColumnHost, ScaleByDPI(130));
    m_list->setColumnWidth(ColumnPort, ScaleByDPI(60));
    m_list->setColumnWidth(ColumnOther, ScaleByDPI(160));
    m_list->setColumnWidth(ColumnStatus, ScaleByDPI(200));
    layout->addWidget(m_list, 1);
    auto *counts = new QHBoxLayout;
    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("LabelTotalHostsCount"));
    m_selected = new QLabel(this);
    m_selected->setObjectName(QStringLiteral("LabelSelectedHostsCount"));
    counts->addWidget(new QLabel(TranslateText(QStringLiteral("Total hosts:")), this));
    counts->addWidget(m_total);
    counts->addWidget(new QLabel(TranslateText(QStringLiteral("Selected hosts:")), this));
    counts->addWidget(m_selected);
    counts->addStretch();
    layout->addLayout(counts);
    auto *buttons = new QHBoxLayout;
    QPushButton *select = Button(this, "XiButtonSelectFilter", TranslateText(QStringLiteral("Select by filter")));
    QPushButton *deselect = Button(this, "XiButtonUnselectFilter", TranslateText(QStringLiteral("Deselect by filter")));
    QPushButton *all = Button(this, "XiButtonSelectAll", QStringLiteral("+"));
    QPushButton *none = Button(this, "XiButtonIUnselectAll", QStringLiteral("-"));
    QPushButton *exportAll = Button(this, "XiButtonExportList", TranslateText(QStringLiteral("Export list of all hosts ")));
    QPushButton *exportSelected = Button(this, "XiButton1", TranslateText(QStringLiteral("Export list of selected hosts")));
    for (QPushButton *b : {select, deselect, all, none, exportAll, exportSelected})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    auto *bottom = new QHBoxLayout;
    m_preventDups = new QCheckBox(TranslateText(QStringLiteral("Prevent duplicates added")), this);
    // Duplicate prevention starts switched on, so OK waits for the known-client scan unless the
    // user clears it.
    m_preventDups->setChecked(true);
    bottom->addWidget(m_preventDups);
    bottom->addStretch();
    QPushButton *ok = Button(this, "XiButtonOk", LangText(266));
    QPushButton *cancel = Button(this, "XiButtonCancel", LangText(267));
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);
    m_status = new QStatusBar(this);
    layout->addWidget(m_status);
    resize(ScaleByDPI(620), ScaleByDPI(460));

    // A toggle leaves the row order unchanged, so a redraw is enough here, where the header click
    // below needs a full reset.
    connect(m_list, &TCheckListView::ToggleRequested, this, [this](int row) {
        m_lines.Toggle(row);
        m_model.Redraw();
        UpdateStats();
    });
    // Sorting reorders the rows, so the model is reset and the sort mark follows the column and
    // direction the lines now hold.
    connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        m_lines.HeaderClicked(column);
        m_model.Reset();
        m_list->SetSortMark(m_lines.SortColumn(), m_lines.SortDirection());
    });
    connect(all, &QPushButton::clicked, this, [this] {
        m_lines.SelectAll(true);
        m_model.Redraw();
        UpdateStats();
    });
    connect(none, &QPushButton::clicked, this, [this] {
        m_lines.SelectAll(false);
        m_model.Redraw();
        UpdateStats();
    });
    connect(select, &QPushButton::clicked, this, [this] { SelectByMask(true); });
    connect(deselect, &QPushButton::clicked, this, [this] { SelectByMask(false); });
    connect(exportAll, &QPushButton::clicked, this, [this] { Export(false); });
    connect(exportSelected, &QPushButton::clicked, this, [this] { Export(true); });
    connect(ok, &QPushButton::clicked, this, &TFormHostsFilter::OkClicked);
    // Cancel goes through the overridden done, which also stops the probes and the timer.
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(&m_probes, &THostsFilterProbes::LinesChanged, &m_model, &THostsFilterModel::Redraw);
    // The scan counts the hosts the server knows already (the duplicates test's list), not
    // the hosts of this window: the status says so.
    connect(&m_scan, &TKnownClientScan::Progress, this, [this](int found) { m_status->showMessage(KnownHostsText(found)); });
    connect(&m_scan, &TKnownClientScan::Finished, this, [this] {
        m_status->showMessage(KnownHostsText(int(m_scan.KnownClients().size()) - 1) + QLatin1String(", ")
                              + TranslateText(QStringLiteral("SETCO")));
        // OK was pressed while the scan was still running: the deferred finish happens now.
        if (m_okWaiting)
            FinishOk();
    });
    m_timer.setSingleShot(true);
    m_timer.setInterval(kProbeDelayMs);
    // The scan starts before the probes are scheduled; if OkClicked stops the timer first, it
    // starts the scan itself and the probes are never scheduled.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_scan.Start(GetHostDataRoot());
        m_probes.ThreadSchedule();
    });
    // The form font can change caption widths, so the columns are widened only after it is
    // applied.
    FixFormFont(this, IsJapaneseUI());
    // In the font the form ended with, no caption is cut ("Computer name or address"),
    // beside the sort mark either.
    for (int i = 0; i < HostsFilterColumnCount; ++i)
        m_list->setColumnWidth(i, std::max(m_list->columnWidth(i), HeaderCaptionWidth(m_list->header(), i, true)));
}

TFormHostsFilter::~TFormHostsFilter()
{
    // The background probes work on m_lines, so they are stopped before the members are destroyed.
    m_probes.Stop();
}

void TFormHostsFilter::DisplayLangItems()
{
    setWindowTitle(ProperCase(LangTextPlain(200024), false));
    m_label1->setText(LangText(200097) + QLatin1Char('\n') + LangText(200098));
}

void TFormHostsFilter::LoadHostList()
{
    m_lines.Load(m_raw);
    m_model.Reset();
    // The sort mark is set on column 0 only when the list is shorter than kFilterSortLimit.
    if (m_lines.Count() < kFilterSortLimit)
        m_list->SetSortMark(0, m_lines.SortDirection());
    UpdateStats();
}

void TFormHostsFilter::StartTimer()
{
    // start on a timer that is already running restarts the full interval.
    m_timer.start();
}

void TFormHostsFilter::UpdateStats()
{
    m_total->setText(QString::number(m_lines.Count()));
    m_selected->setText(QString::number(m_lines.SelectedCount()));
}

QList<TImportedHost> TFormHostsFilter::ChosenHosts() const
{
    QList<TImportedHost> hosts;
    // Rows are collected in the current display order, so a re-sort changes the order of the
    // chosen hosts.
    for (int i = 0; i < m_lines.Count(); ++i)
        if (m_lines.Field(i, FieldChecked) == QLatin1String("1"))
            hosts.append({m_lines.Field(i, FieldHost), m_lines.Field(i, FieldPort), m_lines.Field(i, FieldDescription)});
    return hosts;
}

void TFormHostsFilter::OkClicked()
{
    // Without duplicate prevention nothing is checked against known clients and the window ends at
    // once.
    if (!m_preventDups->isChecked()) {
        done(1);
        return;
    }
    // The duplicate test needs every known client: OK waits for the scan.
    if (m_scan.IsRunning() || m_timer.isActive()) {
        m_okWaiting = true;
        // The whole window is disabled while it waits, so no second OK or edit can happen;
        // FinishOk enables it again.
        setEnabled(false);
        m_status->showMessage(TranslateText(QStringLiteral("Waiting for the list of known clients...")));
        // The scan has not started yet: it is started now instead of after the rest of the delay.
        if (m_timer.isActive()) {
            m_timer.stop();
            m_scan.Start(GetHostDataRoot());
        }
        return;
    }
    FinishOk();
}

void TFormHostsFilter::FinishOk()
{
    m_okWaiting = false;
    setEnabled(true);
    // Known clients are removed from the lines before done, so ChosenHosts sees only what is left.
    const QStringList log = m_lines.DropKnownClients(m_scan.KnownClients());
    if (!log.isEmpty()) {
        // The log is written only when it is non-empty, as CRLF-separated lines with a closing
        // CRLF; if the file cannot be opened, nothing is written and the dialog still ends with 1.
        QSaveFile file(GetDataFolder() + QLatin1String(kFilteredLogName));
        if (file.open(QIODevice::WriteOnly)) {
            file.write((log.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
            CommitWhole(file);
        }
    }
    done(1);
}

void TFormHostsFilter::done(int result)
{
    // Every ending, including OK, Cancel and QDialog's reject path, passes through here, so the
    // probes and a pending timer never outlive the dialog.
    m_probes.Stop();
    m_timer.stop();
    QDialog::done(result);
}

void TFormHostsFilter::SelectByMask(bool value)
{
    bool ok = false;
    // The mask starts as "*"; a cancelled or empty entry changes nothing.
    const QString mask = QInputDialog::getText(this, value ? QStringLiteral("select") : QStringLiteral("deselect"),
                                               QStringLiteral("filter"), QLineEdit::Normal, QStringLiteral("*"), &ok);
    if (!ok || mask.isEmpty())
        return;
    m_lines.SelectMask(mask, value);
    UpdateStats();
    m_model.Redraw();
}

void TFormHostsFilter::Export(bool onlySelected)
{
    // The suggested file name tells the two exports apart; the second filter entry matches any
    // file.
    const QString fileName = QFileDialog::getSaveFileName(
        this, QString(), onlySelected ? QStringLiteral("hosts.csv") : QStringLiteral("hosts-all.csv"),
        QStringLiteral("*.csv (*.csv);;") + LangText(242) + QStringLiteral(" (*)"));
    if (fileName.isEmpty())
        return;
    const Status written = m_lines.ExportHostList(fileName, onlySelected);
    // Status converts to false on failure, and its Error text is shown as it is.
    if (!written)
        QMessageBox::critical(this, LangText(1), written.Error());
}

} // namespace kvl
