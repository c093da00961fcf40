/*
 * Builds the integration page: a protection group whose switches and password fields are bound
 * through the base helpers, a log-out minutes spin box, and a two-column check-row list of remote
 * features. The kRemoteRows table is indexed by the TRemoteRow enum, so SetRows, ShowOwnValues,
 * the Toggled handler and ValueClicked all use the same row number. Check-mark rows write a flag.
 * Clicks on the value column of the port rows and the three dynamic DNS rows open prompts whose
 * answers are written straight to the configuration.
 */
#include "hostconfig/page_integration.h"

#include "foundation/lang_text.h"
#include "hostconfig/model/editor_rules.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeView>
#include <QVBoxLayout>

namespace kvl {

namespace {

const QString kRemote = QStringLiteral("Remote");
const QString kDDNS = QStringLiteral("DDNS");
const QString kProtection = QStringLiteral("Protection");

// Turns the table's Latin-1 literals into QString for the configuration calls.
QString L1(const char *text)
{
    return QString::fromLatin1(text);
}

// Describes one row of the remote list: its caption id, whether it has a check mark, its indent,
// and where its value is stored.
struct TRemoteRowInfo {
    int TextId;
    bool Checkable;
    bool Indented;
    const char *Section;
    const char *Key;  // the flag of a check-mark row, the port of a value row
};

// The order must match TRemoteRow: e.g. entry 2 is RowWebPort, a value row that shows
// Remote/WebPort, and entries 5 to 7 are the dynamic DNS rows.
constexpr TRemoteRowInfo kRemoteRows[TPageIntegration::RemoteRowCount] = {
    {528, true, false, "Remote", "Web"},
    {529, true, true, "Remote", "WebPassword"},
    {530, false, true, "Remote", "WebPort"},
    {543, true, false, "Remote", "Ctrl"},
    {544, false, true, "Remote", "CtrlPort"},
    {576, true, false, "DDNS", "DynDNS"},
    {577, true, false, "DDNS", "NoIP"},
    {578, true, false, "DDNS", "Custom"},
};

} // namespace

TPageIntegration::TPageIntegration(TConfigEditorContext &context, QWidget *parent) : TConfigPage(context, parent)
{
    auto *layout = new QVBoxLayout(this);
    QGroupBox *protection = Group(485);
    auto *p = new QVBoxLayout(protection);
    m_passMain = SwitchBox(473, "Protection", "PassMain");
    m_passConf = SwitchBox(474, "Protection", "PassConf");
    p->addWidget(m_passMain);
    p->addWidget(m_passConf);
    auto *passwords = new QFormLayout;
    passwords->addRow(Label(477), TextField("Protection", "Password", true));
    passwords->addRow(Label(526), TextField("Protection", "Password2", true));
    p->addLayout(passwords);
    m_logOut = SwitchBox(475, "Protection", "AutoLogOut");
    m_minutes = new QSpinBox(this);
    m_minutes->setObjectName(QStringLiteral("LogOutTime"));
    // Stored values outside 1 to 9999 are clamped by the spin box when shown.
    m_minutes->setRange(1, 9999);
    Bind([this] { m_minutes->setValue(int(m_config.Number(kProtection, QStringLiteral("LogOutTime")))); });
    connect(m_minutes, &QSpinBox::valueChanged, this, [this](int value) {
        // Changes made while Showing() is true are not stored.
        if (!Showing())
            m_config.SetNumber(kProtection, QStringLiteral("LogOutTime"), value);
    });
    m_minutesLabel = Label(476);
    auto *logOutRow = new QHBoxLayout;
    logOutRow->addWidget(m_logOut);
    logOutRow->addWidget(m_minutes);
    logOutRow->addWidget(m_minutesLabel);
    logOutRow->addStretch(1);
    p->addLayout(logOutRow);
    layout->addWidget(protection);

    // Only the check and indent flags come from the table here; captions and values are filled
    // later.
    std::vector<TCheckRow> rows(RemoteRowCount);
    for (int i = 0; i < RemoteRowCount; ++i) {
        rows[size_t(i)].Checkable = kRemoteRows[i].Checkable;
        rows[size_t(i)].Indented = kRemoteRows[i].Indented;
    }
    m_remote.SetRows(std::move(rows));
    Caption([this] {
        for (int i = 0; i < RemoteRowCount; ++i)
            m_remote.SetCaption(i, LangText(kRemoteRows[i].TextId));
        // The dynamic DNS rows always show the same link text, and their tip adds the service's
        // status; m_status starts empty and is only ever cleared, so the tip ends after the space.
        for (int row = RowDynDNS; row <= RowCustom; ++row) {
            m_remote.SetValue(row, LangText(579));
            m_remote.SetTip(row, LangText(584) + QLatin1Char(' ') + m_status[row - RowDynDNS]);
        }
    });
    // The row number indexes kRemoteRows directly for the section and key of the flag.
    connect(&m_remote, &TCheckRowsModel::Toggled, this, [this](int row, bool on) {
        m_config.SetFlag(L1(kRemoteRows[row].Section), L1(kRemoteRows[row].Key), on);
    });
    QGroupBox *remote = Group(481);
    auto *r = new QVBoxLayout(remote);
    m_remoteView = new QTreeView(remote);
    m_remoteView->setObjectName(QStringLiteral("RemoteList"));
    m_remoteView->setRootIsDecorated(false);
    m_remoteView->setHeaderHidden(true);
    m_remoteView->setMouseTracking(true);
    m_remoteView->setModel(&m_remote);
    // Column 0 takes the width of its captions.
    m_remoteView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // Only clicks on the value column act; a click on a caption does nothing.
    connect(m_remoteView, &QTreeView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && index.column() == 1)
            ValueClicked(index.row());
    });
    // entered is emitted only with mouse tracking on, which the view enables above.
    connect(m_remoteView, &QTreeView::entered, this, &TPageIntegration::ShowHandCursor);
    r->addWidget(m_remoteView);
    layout->addWidget(remote, 1);
}

void TPageIntegration::ShowOwnValues()
{
    for (int i = 0; i < RemoteRowCount; ++i) {
        const TRemoteRowInfo &info = kRemoteRows[i];
        // Value rows show the stored text at their key, so the port rows show the port as stored.
        if (info.Checkable)
            m_remote.SetChecked(i, m_config.Flag(L1(info.Section), L1(info.Key)));
        else
            m_remote.SetValue(i, m_config.Text(L1(info.Section), L1(info.Key)));
    }
}

void TPageIntegration::UpdateEnabling()
{
    // ProtectionEnabling decides from the three switches; the minutes box and its label share one
    // flag.
    const TProtectionEnabling e = ProtectionEnabling(m_passMain->isChecked(), m_passConf->isChecked(), m_logOut->isChecked());
    m_logOut->setEnabled(e.LogOutBox);
    m_minutes->setEnabled(e.Minutes);
    m_minutesLabel->setEnabled(e.Minutes);
}

void TPageIntegration::ShowHandCursor(const QModelIndex &index)
{
    // The hand cursor shows only over a non-empty value; rows whose value was never set keep the
    // arrow.
    const bool link = index.isValid() && index.column() == 1 && !m_remote.Row(index.row()).Value.isEmpty();
    m_remoteView->viewport()->setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TPageIntegration::ValueClicked(int row)
{
    // RowWeb, RowWebPassword and RowCtrl have no value to click and are ignored.
    switch (row) {
    case RowWebPort:
        AskPort(row, 530, "WebPort");
        break;
    case RowCtrlPort:
        AskPort(row, 544, "CtrlPort");
        break;
    case RowDynDNS:
        AskAccount(row, "DynDNSUser", "DynDNSPass", "DynDNSHost");
        break;
    case RowNoIP:
        AskAccount(row, "NoIPUser", "NoIPPass", "NoIPHost");
        break;
    case RowCustom:
        AskCustomUrl();
        break;
    default:
        break;
    }
}

void TPageIntegration::AskPort(int row, int titleId, const char *key)
{
    // The old port goes to TakeAgentPort along with the entry; if the prompt is cancelled or
    // TakeAgentPort refuses, neither the configuration nor the row changes.
    const QString old = m_config.Text(kRemote, L1(key));
    QString entry = old;
    if (!m_context.Prompts.InputText(this, LangText(titleId), LangText(531), entry))
        return;
    QString port;
    if (!TakeAgentPort(entry, old, port))
        return;
    // The port stored and shown is the one TakeAgentPort returns, not the raw entry.
    m_config.SetText(kRemote, L1(key), port);
    m_remote.SetValue(row, port);
}

void TPageIntegration::AskAccount(int row, const char *user, const char *password, const char *host)
{
    // The three answers are taken together or not at all.
    const QString prompt = LangText(kRemoteRows[row].TextId);
    QString u = m_config.Text(kDDNS, L1(user));
    QString p = m_config.Text(kDDNS, L1(password));
    QString h = m_config.Text(kDDNS, L1(host));
    IConfigPrompts &prompts = m_context.Prompts;
    // The answers are local copies, and || stops at the first cancelled prompt, so a cancel at any
    // step skips the rest and leaves all three values stored as before.
    if (!prompts.InputText(this, LangText(580), prompt, u) || !prompts.InputText(this, LangText(581), prompt, p, true)
        || !prompts.InputText(this, LangText(582), prompt, h))
        return;
    m_config.SetText(kDDNS, L1(user), u);
    m_config.SetText(kDDNS, L1(password), p);
    m_config.SetText(kDDNS, L1(host), h);
    // Subtracting RowDynDNS maps rows 5 to 7 onto status slots 0 to 2, e.g. RowNoIP (6) clears
    // m_status[1].
    m_status[row - RowDynDNS].clear();
}

void TPageIntegration::AskCustomUrl()
{
    QString url = m_config.Text(kDDNS, QStringLiteral("CustomURL"));
    // The URL is written only when the prompt is confirmed; the status slot is cleared either way.
    if (m_context.Prompts.InputText(this, LangText(583), LangText(578), url))
        m_config.SetText(kDDNS, QStringLiteral("CustomURL"), url);
    m_status[RowCustom - RowDynDNS].clear();
}

} // namespace kvl
