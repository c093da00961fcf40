/*
 * Implements the host list dialog. THostListRows holds the hosts, THostListModel shows them as
 * five columns (name, port, description, version, status), and THostListJobs runs test or deploy
 * jobs on the chosen rows. The jobs report into the non-modal TFormHostProcessing window while the
 * list is disabled. Hosts come from the single-host dialog and the computer browser through
 * AddHost, and from an IP range, a domain listing or an import file through AddFound, which adds
 * them directly or first offers them in the filter window. Row changes run inside m_model.Change
 * or are followed by Reset or RowChanged, and UpdateHostCount follows every add or remove. The
 * default port, sort column and sort direction live in HostListShared(), and InitHostList picks
 * the mode and fills the rows.
 */
#include "console/form_hosts.h"

#include "console/form_host_companions.h"
#include "console/form_hosts_filter.h"
#include "console/menu_mnemonics.h"
#include "core/jobs/domain_query.h"
#include "core/model/host_ini.h"
#include "core/model/host_keys.h"
#include "core/server/settings.h"
#include "foundation/lang_text.h"
#include "foundation/network.h"
#include "foundation/platform/wmi.h"
#include "foundation/text_routines.h"
#include "foundation/widgets/check_list.h"
#include "foundation/widgets/computer_browse_dialog.h"
#include "foundation/widgets/form_tools.h"
#include "foundation/widgets/ip_edit.h"
#include "foundation/widgets/context_help.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvl {
namespace {

// Language text ids and limits; kDomainNameLimit caps a typed domain at 256 characters, and the
// cut is made before trimming.
constexpr int kTextError = 1;
constexpr int kTextStatus = 78;
constexpr int kTextPort = 544;
constexpr int kTextPortPrompt = 325;
constexpr int kDomainNameLimit = 256;
// The offer in the domain box is only a help: a directory that is slow to answer leaves it empty.
constexpr int kDomainProposalTimeoutSeconds = 5;
const QLatin1String kRefusedText("Host names that cannot be used were left out: ");
const QLatin1String kTooManyText("Only the first %1 hosts were taken.");
const QLatin1String kDomainAskingText("Asking the directory for the computers of %1...");
const QLatin1String kDomainBusyText("The directory is still being asked for the computers of %1: wait for its answer, "
                                    "or cancel it.");
const QLatin1String kOwnDomainText("its own domain");

// A negative image gives no icon. Otherwise it draws a 12x12 antialiased dot: green for
// kStatusImageOk, amber for kStatusImageHostOnly and red for any other value.
QIcon StatusIcon(int image)
{
    if (image < 0)
        return {};
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(image == kStatusImageOk ? QColor(0x20, 0xA0, 0x20)
                     : image == kStatusImageHostOnly ? QColor(0xE0, 0xB0, 0x00) : QColor(0xD0, 0x20, 0x20));
    painter.drawEllipse(1, 1, 10, 10);
    return QIcon(pixmap);
}

// Caption and tooltip come from language texts, and a hint of 0 gives no tooltip. Auto-default is
// off, so a focused side button does not become the dialog's default for Enter.
QPushButton *Button(QWidget *parent, const char *name, int caption, int hint)
{
    auto *button = new QPushButton(LangText(caption), parent);
    button->setObjectName(QLatin1String(name));
    if (hint)
        button->setToolTip(LangText(hint));
    button->setAutoDefault(false);
    return button;
}

} // namespace

THostListModel::THostListModel(THostListRows &rows, QObject *parent)
    : QAbstractTableModel(parent), m_rows(rows)
{
}

int THostListModel::rowCount(const QModelIndex &parent) const
{
    // The model is a flat table: any valid parent has no rows or columns.
    return parent.isValid() ? 0 : m_rows.Count();
}

int THostListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 5;
}

QVariant THostListModel::data(const QModelIndex &index, int role) const
{
    // An invalid index returns an empty value before At() is ever called.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const THostRow &row = m_rows.At(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0: return row.Caption;
        case 1: return row.PortText;
        case 2: return row.Description;
        case 3: return row.Version;
        // Column 4, and any higher column, shows the status text.
        default: return row.Status;
        }
    case Qt::DecorationRole:
        // The status icon appears only in the status column.
        return index.column() == 4 ? QVariant(StatusIcon(row.StatusImage)) : QVariant();
    case Qt::BackgroundRole:
        // The background is chosen by row number, giving a banded list.
        return RowBandColor(index.row(), kHostRowBand);
    case Qt::ToolTipRole:
        // The job log appears trimmed as a tooltip, and there is no tooltip while the log is
        // empty.
        return row.JobLog.isEmpty() ? QVariant() : QVariant(row.JobLog.trimmed());
    default:
        return {};
    }
}

QVariant THostListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Captions come from language texts; a section outside 0..4 has no caption.
    static const int texts[] = {200015, kTextPort, 200016, 200096, kTextStatus};
    return section >= 0 && section < 5 ? LangTextPlain(texts[section]) : QVariant();
}

// A full reset tells the view that any row may have changed; it is used after edits that rewrite
// several rows without a single Change call.
void THostListModel::Reset()
{
    beginResetModel();
    endResetModel();
}

void THostListModel::RowChanged(int row)
{
    // Repaints all five columns of one row.
    emit dataChanged(index(row, 0), index(row, 4));
}

// m_model and m_jobs both keep references to m_rows and work on that one row set.
TFormHosts::TFormHosts(THostProcessSettings jobSettings, QWidget *parent)
    : QDialog(parent), m_model(m_rows), m_jobs(m_rows, std::move(jobSettings))
{
    setObjectName(QStringLiteral("FormHosts"));
    SetHelpContext(this, 1010);
    auto *layout = new QVBoxLayout(this);
    m_label1 = new QLabel(this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(m_label1);
    auto *middle = new QHBoxLayout;
    m_list = new TCheckListView(this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setModel(&m_model);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Starting widths are scaled for the screen's DPI; the end of the constructor widens any
    // column that cuts its caption.
    const int widths[] = {130, 60, 170, 85, 122};
    for (int i = 0; i < 5; ++i)
        m_list->setColumnWidth(i, ScaleByDPI(widths[i]));
    middle->addWidget(m_list, 1);
    auto *side = new QVBoxLayout;
    QPushButton *browse = Button(this, "XiButton7", 200100, 200101);
    QPushButton *single = Button(this, "XiButton2", 200104, 200105);
    QPushButton *range = Button(this, "XiButton3", 200106, 200107);
    QPushButton *domain = Button(this, "XiButton11", 200112, 200113);
    QPushButton *import = Button(this, "XiButtonImport", 200244, 200245);
    QPushButton *remove = Button(this, "XiButton4", 200108, 200109);
    QPushButton *test = Button(this, "XiButton5", 200110, 200111);
    QPushButton *defaultPort = Button(this, "XiButton1", 200102, 200103);
    auto *deployApp = new QPushButton(TranslateText(QStringLiteral("Deploy / Update Client")), this);
    auto *deployService = new QPushButton(TranslateText(QStringLiteral("Deploy / Update Service")), this);
    deployApp->setObjectName(QStringLiteral("XiButton6"));
    deployService->setObjectName(QStringLiteral("XiButton8"));
    // InitHostList shows only m_addButtons in list mode and only m_deployButtons in deploy mode;
    // remove and test stay visible in both.
    m_addButtons = {browse, single, range, domain, import};
    m_deployButtons = {defaultPort, deployApp, deployService};
    for (QPushButton *button : {defaultPort, deployApp, deployService, browse, single, range, domain, import, remove, test})
        side->addWidget(button);
    side->addStretch();
    middle->addLayout(side);
    layout->addLayout(middle, 1);
    auto *bottom = new QHBoxLayout;
    // These two buttons get their captions replaced by "+" and "-", and keep their tooltips.
    QPushButton *plus = Button(this, "XiButton9", 0, 200052);
    plus->setText(QStringLiteral("+"));
    QPushButton *minus = Button(this, "XiButton10", 0, 200114);
    minus->setText(QStringLiteral("-"));
    m_usedHosts = new QLabel(this);
    m_usedHosts->setObjectName(QStringLiteral("LabelUsedHosts"));
    QPushButton *ok = Button(this, "XiButtonOk", 266, 0);
    QPushButton *cancel = Button(this, "XiButtonCancel", 267, 0);
    for (QWidget *w : {static_cast<QWidget *>(plus), static_cast<QWidget *>(minus), static_cast<QWidget *>(m_usedHosts)})
        bottom->addWidget(w);
    bottom->addStretch();
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);
    resize(ScaleByDPI(780), ScaleByDPI(480));
    // The language file marks "Add IP Range" and "Remove" with one letter.
    AssignButtonMnemonics(this);

    // OK and Cancel end the dialog with the results 1 and 2.
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(plus, &QPushButton::clicked, m_list, &QTreeView::selectAll);
    connect(minus, &QPushButton::clicked, m_list, &QTreeView::clearSelection);
    connect(single, &QPushButton::clicked, this, &TFormHosts::AddSingleHost);
    connect(browse, &QPushButton::clicked, this, &TFormHosts::BrowseAndAdd);
    connect(range, &QPushButton::clicked, this, &TFormHosts::AddRange);
    connect(domain, &QPushButton::clicked, this, &TFormHosts::AddDomain);
    connect(import, &QPushButton::clicked, this, &TFormHosts::ImportHosts);
    connect(remove, &QPushButton::clicked, this, &TFormHosts::RemoveSelected);
    // CheckSelected runs first and may select the only row, or all rows after asking. The job is
    // passed as text and parsed as hex by StartHostProcessing.
    connect(test, &QPushButton::clicked, this, [this] {
        if (CheckSelected())
            StartHostProcessing(QStringLiteral("0000"));
    });
    connect(deployApp, &QPushButton::clicked, this, [this] {
        if (CheckSelected())
            StartHostProcessing(QStringLiteral("0001"));
    });
    connect(deployService, &QPushButton::clicked, this, [this] {
        if (CheckSelected())
            StartHostProcessing(QStringLiteral("0002"));
    });
    // Offers the shared default port and refuses a value that does not parse or is below 1024: 80
    // is refused, 5000 is taken. A taken port becomes the shared default and is written into the
    // port text of the selected rows.
    connect(defaultPort, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString text = QInputDialog::getText(this, LangText(200115), LangTextPlain(kTextPortPrompt),
                                                   QLineEdit::Normal, QString::number(HostListShared().DefaultPort), &ok);
        if (!ok)
            return;
        const std::optional<int> port = ParseTypedPort(text);
        if (!port || *port < 1024) {
            QMessageBox::critical(this, LangText(kTextError), LangText(200118));
            return;
        }
        HostListShared().DefaultPort = *port;
        m_rows.SetPortText(SelectedRows(), QString::number(*port));
        m_model.Reset();
    });
    // Every header click flips the sign of the shared direction, also when a new column is chosen,
    // and then sorts again.
    connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        HostListShared().HostSortColumn = column;
        HostListShared().SortDirection = -HostListShared().SortDirection;
        OrderHostList();
    });
    // A click on a port or description cell opens its editor in EditCell; other columns are
    // ignored there.
    connect(m_list, &QAbstractItemView::clicked, this, &TFormHosts::EditCell);
    // The filter lets HandleKey see keys that reach the list before the view handles them itself.
    m_list->installEventFilter(this);

    // The companion dialogs are created once and reused. The progress window is non-modal and is
    // driven by the job signals wired below.
    m_singleHost = new TFormSingleHost(this);
    m_range = new TFormIPRange(this);
    m_processing = new TFormHostProcessing(this);
    m_processing->setModal(false);
    // Log lines go to the progress memo, and each progress signal recomputes the count text and
    // percent. A changed row repaints only that row, and the end of a batch calls BatchEnded.
    connect(&m_jobs, &THostListJobs::LogLine, m_processing, &TFormHostProcessing::AddLogLine);
    connect(&m_jobs, &THostListJobs::Progress, this,
            [this] { m_processing->ShowProgress(m_jobs.CountText(), m_jobs.Percent()); });
    connect(&m_jobs, &THostListJobs::RowChanged, &m_model, &THostListModel::RowChanged);
    connect(&m_jobs, &THostListJobs::BatchEnded, this, &TFormHosts::BatchEnded);
    // When the progress window closes with CustomReply empty, the list is enabled again and
    // brought to the front; while CustomReply is set, the front is left alone.
    connect(m_processing, &TFormHostProcessing::Closed, this, [this] {
        if (!m_processing->CustomReply.isEmpty())
            return;
        setEnabled(true);
        raise();
        activateWindow();
    });
    // The font is fixed before measuring, because the column widths below depend on the final
    // font.
    FixFormFont(this, IsJapaneseUI());
    // In the font the form ended with, no caption is cut ("Remote connection port").
    for (int i = 0; i < 5; ++i)
        m_list->setColumnWidth(i, std::max(m_list->columnWidth(i), HeaderCaptionWidth(m_list->header(), i, false)));
}

TFormHosts::~TFormHosts() = default;

void TFormHosts::InitHostList(int mode, const QStringList &pollLines, const THostListRows::TDescribe &describe)
{
    // Mode 1 is the deploy wizard, with its own title, text and buttons; any other mode is the
    // plain host list.
    DialogMode = mode;
    const bool deploy = mode == 1;
    if (deploy) {
        setWindowTitle(TranslateText(QStringLiteral("Deploy Wizard")));
        m_label1->setText(
            TranslateText(QStringLiteral("Please test the connection between the clients and the server, modify settings if required."))
            + QLatin1Char('\n')
            + TranslateText(QStringLiteral("It is possible to deploy, update or switch the software in APPLICATION or SERVICE mode."))
            + QLatin1Char('\n')
            + TranslateText(QStringLiteral("Note: Application mode requires a restart of the remote hosts to start the client software.")));
    } else {
        setWindowTitle(ProperCase(LangTextPlain(200024), false));
        m_label1->setText(LangText(200097) + QLatin1Char('\n') + LangText(200098) + QLatin1Char('\n') + LangText(200099));
    }
    for (QPushButton *button : std::as_const(m_addButtons))
        button->setVisible(!deploy);
    for (QPushButton *button : std::as_const(m_deployButtons))
        button->setVisible(deploy);
    // The rows are refilled from the poll lines inside Change, so the view is rebuilt once.
    m_model.Change([&] { m_rows.Fill(pollLines, RestoreList, describe); });
    UpdateHostCount();
    // With no sort column set (-1), the list is sorted by the host name column, column 0.
    if (HostListShared().HostSortColumn == -1)
        HostListShared().HostSortColumn = 0;
    OrderHostList();
}

void TFormHosts::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus goes to the list so its keys work at once.
    m_list->setFocus();
}

void TFormHosts::hideEvent(QHideEvent *event)
{
    // A minimised window is hidden by the system (spontaneously): the listing goes on.
    if (!event->spontaneous() && m_domainProgress && m_domainProgress->isVisible())
        m_domainProgress->reject();
    QDialog::hideEvent(event);
}

TAddHost TFormHosts::AddHost(const QString &name, int port, const QString &description)
{
    // The row is added inside Change, and AddHost's verdict is returned so the caller can count
    // refusals such as TAddHost::Unsafe.
    TAddHost added = TAddHost::Blank;
    m_model.Change([&] { added = m_rows.AddHost(name, port, description); });
    UpdateHostCount();
    return added;
}

void TFormHosts::UpdateHostCount()
{
    // Shows the label text followed by the current row count.
    m_usedHosts->setText(LangText(200247) + QLatin1Char(' ') + QString::number(m_rows.Count()));
}

void TFormHosts::OrderHostList()
{
    // Sorts inside Change, then shows the column and direction in the header's sort mark.
    m_model.Change([&] { m_rows.Sort(HostListShared().HostSortColumn, HostListShared().SortDirection); });
    m_list->SetSortMark(HostListShared().HostSortColumn, HostListShared().SortDirection);
}

QList<int> TFormHosts::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
        rows.append(index.row());
    // selectedRows() follows the order of selection, so the rows are sorted ascending before use.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TFormHosts::SelectRows(const QList<int> &rows)
{
    QItemSelection selection;
    for (const int row : rows)
        selection.select(m_model.index(row, 0), m_model.index(row, 4));
    m_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// An existing selection is used as it stands, and a list of exactly one row is selected without
// asking.
bool TFormHosts::CheckSelected()
{
    if (!SelectedRows().isEmpty())
        return true;
    if (m_rows.Count() == 1) {
        SelectRows({0});
        return true;
    }
    // Otherwise the user is asked, through the AskUseAll hook when it is set or a Yes/No box,
    // whether to use every host.
    const bool useAll = AskUseAll ? AskUseAll()
                                  : QMessageBox::question(this, LangText(200041),
                                                          LangText(200119) + QLatin1Char('\n') + LangText(200120),
                                                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    if (useAll)
        m_list->selectAll();
    // Returns false when the answer was No, and also after Yes on an empty list.
    return !SelectedRows().isEmpty();
}

void TFormHosts::RemoveSelected()
{
    if (!CheckSelected())
        return;
    const QList<int> selected = SelectedRows();
    bool deleteData = false;
    // Confirmation is asked only when AnyExisting reports one of the chosen rows; otherwise they
    // are removed with deleteData left false.
    if (m_rows.AnyExisting(selected)) {
        int result = 2;
        if (AskRemoval) {
            result = AskRemoval(deleteData);
        } else {
            TFormConfirmRemoveHost confirm(this);
            result = confirm.exec() == QDialog::Accepted ? 1 : 2;
            deleteData = confirm.CheckBox1()->isChecked();
        }
        // A result of 2 cancels; the check box of the confirm dialog decides deleteData.
        if (result == 2)
            return;
    }
    // All chosen rows are removed in one Change, so the view resets once.
    m_model.Change([&] { m_rows.Remove(selected, deleteData); });
    UpdateHostCount();
}

void TFormHosts::StartHostProcessing(const QString &operationText)
{
    const QList<int> selected = SelectedRows();
    // The selection is cleared before the jobs start; BatchEnded selects the failed rows again.
    m_list->clearSelection();
    // When Start reports 0 jobs, the dialog stays enabled and no progress window opens.
    if (m_jobs.Start(operationText, selected) == 0)
        return;
    setEnabled(false);
    // The job text is parsed as hex: "0001" gives the client caption, "0002" the service caption,
    // and "0000" or anything else the general text.
    const int op = operationText.toInt(nullptr, 16);
    m_processing->Init(op == 1   ? TranslateText(QStringLiteral("Installing / updating client on hosts..."))
                       : op == 2 ? TranslateText(QStringLiteral("Installing / updating client (service) on hosts..."))
                                 : LangText(200121));
    m_processing->ShowProgress(m_jobs.CountText(), 0);
    m_processing->setEnabled(true);
    m_processing->show();
}

void TFormHosts::BatchEnded(const QList<int> &failed)
{
    // The failed rows are left selected, so another run targets exactly them.
    SelectRows(failed);
    // CustomReply is cleared so that the next close of the progress window brings the list back to
    // the front.
    m_processing->CustomReply.clear();
    m_processing->hide();
    setEnabled(true);
    raise();
    activateWindow();
}

void TFormHosts::ReportRefused(int unsafe)
{
    // Warns only when at least one name was refused, and appends the count.
    if (unsafe > 0)
        QMessageBox::warning(this, LangText(kTextError), TranslateText(kRefusedText) + QString::number(unsafe));
}

void TFormHosts::AddFound(const QList<TImportedHost> &hosts, int port, const QString &description)
{
    // With the selection window on, the candidates are shown in the filter window and added only
    // from there.
    if (HostListShared().UseSelectionWindow) {
        ShowFilterWindow(CandidateLines(hosts), port, description);
        return;
    }
    // Added in one go: the view is told once, not once per host of a range.
    int unsafe = 0;
    m_model.Change([&] {
        m_rows.Reserve(int(hosts.size()));
        for (const TImportedHost &host : hosts) {
            // A host with no port text takes the given port, and port text that does not parse
            // becomes -1.
            const int hostPort = host.PortText.isEmpty() ? port : ParsePortText(host.PortText).value_or(-1);
            // The comparison is counted as 0 or 1, so unsafe ends as the number of refused names.
            unsafe += m_rows.AddHost(host.Host, hostPort, host.Description.isEmpty() ? description : host.Description)
                == TAddHost::Unsafe;
        }
    });
    UpdateHostCount();
    ReportRefused(unsafe);
}

void TFormHosts::ShowFilterWindow(const QStringList &lines, int port, const QString &description)
{
    TFormHostsFilter filter(m_jobs.Settings(), this);
    filter.DisplayLangItems();
    // A candidate without a port of its own is shown and probed on the port it will be
    // added with.
    filter.Lines().SetProbePort(port);
    // The probe port is set before the lines are loaded and the timer starts. Only a result of 1
    // from exec() adds anything.
    filter.SetHostLines(lines);
    filter.LoadHostList();
    filter.StartTimer();
    if (filter.exec() != 1)
        return;
    int unsafe = 0;
    const QList<TImportedHost> chosen = filter.ChosenHosts();
    m_model.Change([&] {
        m_rows.Reserve(int(chosen.size()));
        for (const TImportedHost &host : chosen) {
            // A port that does not parse, or is below 1 (for example "0"), falls back to the given
            // port. A description that is blank after trimming falls back to the given one.
            int hostPort = ParsePortText(host.PortText).value_or(-1);
            if (hostPort < 1)
                hostPort = port;
            const QString chosenDescription = host.Description.trimmed();
            unsafe += m_rows.AddHost(host.Host, hostPort, chosenDescription.isEmpty() ? description : chosenDescription)
                == TAddHost::Unsafe;
        }
    });
    UpdateHostCount();
    ReportRefused(unsafe);
}

void TFormHosts::AddSingleHost()
{
    m_singleHost->DisplayLangItems();
    if (m_singleHost->exec() != QDialog::Accepted)
        return;
    // The typed port text is kept for AddDomain, which uses it as the port of listed domain
    // computers.
    m_lastPortText = m_singleHost->PortEdit()->text();
    // Trims first and then drops leading backslashes, so " \\\\PC1" becomes "PC1".
    const QString host = WithoutLeadingBackslashes(m_singleHost->HostEdit()->text().trimmed());
    const int port = PortOfEdit(m_singleHost->PortEdit()).value_or(-1);
    QString description = m_singleHost->DescriptionEdit()->text();
    // With no description typed, one is read from the host. The read uses DefaultAgentPort when
    // the port is below 1, including the -1 of the "[ Default ]" edit.
    if (description.isEmpty())
        description = ReadHostDescription(host, QString::number(port < 1 ? DefaultAgentPort : port));
    AddHost(host, port, description);
}

void TFormHosts::BrowseAndAdd()
{
    QString name;
    // A browsed computer is added with port -1 and no description.
    if (PickComputer(this, LangText(200117), name))
        AddHost(name, -1, QString());
}

void TFormHosts::AddRange()
{
    m_range->DisplayLangItems();
    if (m_range->exec() != QDialog::Accepted)
        return;
    const int port = PortOfEdit(m_range->PortEdit()).value_or(-1);
    const std::optional<quint32> start = m_range->StartEdit()->Value();
    const std::optional<quint32> end = m_range->EndEdit()->Value();
    if (!start || !end)
        return; // the range dialog refuses an invalid address before it closes
    // The range is expanded to one address string per host; a failure, such as a refused range, is
    // shown and nothing is added.
    const Result<QStringList> addresses = ExpandIPRange(*start, *end);
    if (!addresses) {
        QMessageBox::warning(this, LangText(kTextError), TranslateText(addresses.Error()));
        return;
    }
    QList<TImportedHost> hosts;
    hosts.reserve(addresses.Value().size());
    for (const QString &address : addresses.Value())
        hosts.append({address, QString(), QString()});
    AddFound(hosts, port, m_range->DescriptionEdit()->text());
}

void TFormHosts::AddDomain()
{
    // This computer's own domain is offered; where WMI is missing, the directory's. The
    // directory is asked in the background: the box opens at once and takes the answer
    // when it comes, unless the user has typed meanwhile.
    QStringList wmi;
    // Asks WMI on the local computer (".") for its computer system and reads the Domain value as
    // the offer.
    WMIQuery(QStringLiteral("."), QStringLiteral("SELECT * FROM WIN32_COMPUTERSYSTEM"), wmi, false);
    QString proposed;
    WMIGetValue(wmi, QStringLiteral("Win32_ComputerSystem"), QStringLiteral("Domain"), proposed);
    // One listing at a time: a second request while the directory is still asked is
    // refused in words, not dropped.
    if (m_domainQuery && m_domainQuery->IsRunning()) {
        QMessageBox::information(this, windowTitle(), TranslateText(kDomainBusyText).arg(m_domainAsked));
        return;
    }
    // The domain box is built by hand rather than through getText, so the background answer can
    // still change its text while it is open.
    QInputDialog box(this);
    box.setObjectName(QStringLiteral("DomainBox"));
    box.setWindowTitle(LangText(200246));
    box.setLabelText(LangTextPlain(200112));
    box.setTextValue(proposed);
    // The directory is asked only when WMI offered no domain, with its timeout cut to
    // kDomainProposalTimeoutSeconds.
    if (proposed.trimmed().isEmpty()) {
        TDirectoryOptions options = ReadDirectoryOptions(OpenSettingsFile());
        options.TimeoutSeconds = kDomainProposalTimeoutSeconds;
        QueryDirectoryDomainAsync(options, &box, [&box](const QString &domain) {
            // What the user typed meanwhile stays; the directory's domain, which an empty
            // box lists too, shows behind an emptied one.
            if (auto *edit = box.findChild<QLineEdit *>())
                edit->setPlaceholderText(domain);
            if (box.isVisible() && box.textValue().isEmpty())
                box.setTextValue(domain);
        });
    }
    if (box.exec() != QDialog::Accepted)
        return;
    // The input is cut to kDomainNameLimit characters and then trimmed.
    const QString domain = box.textValue().left(kDomainNameLimit).trimmed();
    // The port comes from the last single-host dialog's port text, or -1 when there was none or it
    // does not parse.
    const int port = ParseTypedPort(m_lastPortText).value_or(-1);
    QStringList names;
    // The network listing is tried first, and its names are added at once. An empty domain, a
    // failure or no names falls through to the directory query.
    if (!domain.isEmpty() && ListNetworkComputers(domain, names) && !names.isEmpty()) {
        QList<TImportedHost> hosts;
        for (const QString &name : std::as_const(names))
            hosts.append({name, QString(), QString()});
        AddFound(hosts, port, QString());
        return;
    }
    // One TDomainQuery is created on demand and reused. disconnect(this) drops the previous
    // request's Finished connection, so each answer reaches DomainFinished once and with this
    // request's port.
    if (!m_domainQuery) {
        m_domainQuery = new TDomainQuery(this);
    }
    m_domainQuery->disconnect(this);
    connect(m_domainQuery, &TDomainQuery::Finished, this,
            [this, port](const TDomainComputers &found, const QString &error) { DomainFinished(found, error, port); });
    TDirectoryOptions options = ReadDirectoryOptions(OpenSettingsFile());
    options.Domain = domain;
    m_domainAsked = domain.isEmpty() ? TranslateText(kOwnDomainText) : domain;
    // The busy cursor stays until DomainFinished or the progress window's Cancel unsets it.
    setCursor(Qt::BusyCursor);
    m_domainQuery->Start(options);
    ShowDomainProgress();
}

void TFormHosts::ShowDomainProgress()
{
    // Not modal: the list stays usable while a slow directory is asked, and Cancel (or
    // the close box) gives the listing up.
    if (!m_domainProgress) {
        // A tool window of the host list: kept above it, also when the list is clicked while
        // the directory is asked (a plain window went behind it and looked gone).
        m_domainProgress = new QDialog(this, Qt::Tool);
        m_domainProgress->setObjectName(QStringLiteral("DomainProgress"));
        m_domainProgress->setWindowTitle(LangText(200246));
        auto *layout = new QVBoxLayout(m_domainProgress);
        auto *label = new QLabel(m_domainProgress);
        label->setObjectName(QStringLiteral("Label1"));
        label->setWordWrap(true);
        layout->addWidget(label);
        auto *bar = new QProgressBar(m_domainProgress);
        // A 0..0 range makes the bar an indeterminate busy indicator.
        bar->setRange(0, 0);
        layout->addWidget(bar);
        auto *cancel = new QPushButton(LangText(267), m_domainProgress);
        cancel->setObjectName(QStringLiteral("XiButtonCancel"));
        layout->addWidget(cancel, 0, Qt::AlignRight);
        connect(cancel, &QPushButton::clicked, m_domainProgress, &QDialog::reject);
        // These connections are made only when the window is first built. A reject cancels the
        // listing and restores the cursor.
        connect(m_domainProgress, &QDialog::rejected, this, [this] {
            m_domainQuery->Cancel();
            unsetCursor();
        });
    }
    // The label is refreshed on every showing with the domain asked this time.
    m_domainProgress->findChild<QLabel *>(QStringLiteral("Label1"))->setText(TranslateText(kDomainAskingText).arg(m_domainAsked));
    m_domainProgress->show();
    m_domainProgress->raise();
}

void TFormHosts::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Without a window manager that keeps tool windows on top, the list raises it itself.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_domainProgress
        && m_domainProgress->isVisible())
        m_domainProgress->raise();
}

void TFormHosts::DomainFinished(const TDomainComputers &found, const QString &error, int port)
{
    // The progress window is hidden rather than rejected, so its Cancel handler does not run for a
    // finished listing.
    unsetCursor();
    if (m_domainProgress)
        m_domainProgress->hide();
    if (!error.isEmpty()) {
        QMessageBox::warning(this, LangText(kTextError), error);
        return;
    }
    // An empty answer is reported as "nothing found" only when the server did not cut it; a cut
    // empty answer goes on to the cut message.
    if (found.Names.isEmpty() && !found.CutByServer) {
        QMessageBox::information(this, windowTitle(),
                                 TranslateText(QLatin1String(kNoComputerFoundText)).arg(found.DomainName));
        return;
    }
    // At most one notice is shown: the cap notice wins over the server-cut notice, and both give
    // the number of names kept.
    if (found.Capped)
        QMessageBox::information(this, windowTitle(), TranslateText(kTooManyText).arg(found.Names.size()));
    else if (found.CutByServer)
        QMessageBox::information(this, windowTitle(),
                                 TranslateText(QLatin1String(kDirectoryCutText)).arg(found.Names.size()));
    QList<TImportedHost> hosts;
    for (const QString &name : found.Names)
        hosts.append({name, QString(), QString()});
    AddFound(hosts, port, QString());
}

void TFormHosts::ImportHosts()
{
    // Offers text and CSV files first, then all files.
    const QString fileName = QFileDialog::getOpenFileName(
        this, QString(), QString(), LangText(241) + QStringLiteral(" (*.txt *.csv);;") + LangText(242) + QStringLiteral(" (*)"));
    if (fileName.isEmpty())
        return;
    const Result<QStringList> lines = ReadImportFile(fileName);
    if (!lines) {
        QMessageBox::critical(this, LangText(kTextError), lines.Error());
        return;
    }
    // The shared default port is passed to the parser. AddFound gets port -1, so lines with no
    // port of their own are added with -1.
    const TImportLines parsed = ParseImportLines(lines.Value(), HostListShared().DefaultPort);
    if (parsed.Capped)
        QMessageBox::information(this, windowTitle(), TranslateText(kTooManyText).arg(parsed.Hosts.size()));
    AddFound(parsed.Hosts, -1, QString());
}

void TFormHosts::EditCell(const QModelIndex &index)
{
    // Only the port column (1) and the description column (2) can be edited.
    if (!index.isValid() || (index.column() != 1 && index.column() != 2))
        return;
    // The edit applies to the selected rows plus the clicked row: with rows 2 and 5 selected, a
    // click on row 7 sets rows 2, 5 and 7.
    QList<int> rows = SelectedRows();
    if (!rows.contains(index.row()))
        rows.append(index.row());
    bool ok = false;
    // The clicked row only supplies the starting text of the box.
    const THostRow &row = m_rows.At(index.row());
    if (index.column() == 1) {
        const QString text = QInputDialog::getText(this, LangText(200115), LangTextPlain(kTextPortPrompt),
                                                   QLineEdit::Normal, row.PortText, &ok);
        if (!ok)
            return;
        // A port that does not parse is refused with a message; this edit has no 1024 minimum,
        // unlike the default-port button.
        const std::optional<int> port = ParseTypedPort(text);
        if (!port) {
            QMessageBox::critical(this, LangText(kTextError), TranslateText(kBadPortText));
            return;
        }
        m_rows.SetPortText(rows, QString::number(*port));
    } else {
        const QString text = QInputDialog::getText(this, LangText(200116), LangTextPlain(200016), QLineEdit::Normal,
                                                   row.Description, &ok);
        if (!ok)
            return;
        m_rows.SetDescription(rows, text);
    }
    // Several rows may have changed, so the model is reset, and the edited rows are selected again
    // afterwards.
    m_model.Reset();
    SelectRows(rows);
}

bool TFormHosts::HandleKey(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Delete) {
        RemoveSelected();
    } else if (key == Qt::Key_Insert && DialogMode == 0) {
        AddSingleHost();
    } else if (key == Qt::Key_A && event->modifiers() == Qt::ControlModifier) {
        m_list->selectAll();
    } else if (key == Qt::Key_Plus) {
        m_list->selectAll();
    } else if (key == Qt::Key_Minus) {
        m_list->clearSelection();
    } else if (key == Qt::Key_F2) {
        const QList<int> rows = SelectedRows();
        // F2 with nothing selected is still consumed; otherwise it renames the first selected row.
        if (rows.isEmpty())
            return true;
        bool ok = false;
        const QString name = QInputDialog::getText(this, windowTitle(), LangTextPlain(200015), QLineEdit::Normal,
                                                   m_rows.At(rows.first()).Caption, &ok);
        // A rename that is refused shows the refused-name text followed by the typed name.
        if (ok && !m_rows.Rename(rows.first(), name.trimmed()))
            QMessageBox::critical(this, LangText(kTextError), TranslateText(kRefusedText) + name);
        // The row is repainted even when the box was cancelled.
        m_model.RowChanged(rows.first());
    } else {
        // Any other key returns false, so the caller lets Qt's usual handling run.
        return false;
    }
    return true;
}

void TFormHosts::keyPressEvent(QKeyEvent *event)
{
    // Keys that reach the dialog itself share HandleKey with those caught on the list.
    if (!HandleKey(event))
        QDialog::keyPressEvent(event);
}

bool TFormHosts::eventFilter(QObject *watched, QEvent *event)
{
    // A key handled by HandleKey is consumed here, so the view does not act on it a second time.
    if (watched == m_list && event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

} // namespace kvl
