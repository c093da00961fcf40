// The main window's commands on hosts (poll now, remove host), the handlers of the log
// menus and the alert tool buttons.
#include "console/drive_list_view.h"
#include "console/event_log_images.h"
#include "console/main_form.h"
#include "core/alerts/mail_queue.h"
#include "core/model/host_keys.h"
#include "core/server/poll_list_edit.h"
#include "core/server/push_server.h"

#include <QAction>
#include <QMenu>

namespace kvl {

namespace {

QIcon ButtonIcon(int imageIndex)
{
    return QIcon(EventLogImage(imageIndex));
}

} // namespace

// Each action is looked up by its object name among the window's children, so the menus and tool
// bar must already be built when this runs.
void TFormKVLS::ConnectCommands()
{
    const auto on = [this](const char *name, auto handler) {
        connect(findChild<QAction *>(QLatin1String(name)), &QAction::triggered, this, handler);
    };
    on("Deletegloballog1", [this] { Deletegloballog1Click(); });
    on("Deletehostlog1", [this] { Deletehostlog1Click(); });
    on("Deletealllogs1", [this] { Deletealllogs1Click(); });
    on("LogListItem1", [this] { ClearLog1Click(); });
    // Poll now goes by the selection: a list keeps a current row after any click, even
    // when nothing is selected any more, and then every host is asked.
    on("ToolButtonUpdateHostInfo", [this] { ToolButtonUpdateHostInfoClick(SelectedCommandDrive()); });
    on("UpdateHostInformationNow1", [this] { ToolButtonUpdateHostInfoClick(SelectedCommandDrive()); });
    // Removing a host needs only some drive, so the focused row counts here even when it is no
    // longer selected.
    on("TTest1", [this] { TTest1Click(CommandDrive()); });
    // Tool tips are switched on for every menu the window holds at this point, so action hints
    // appear in menus as well as on the tool bar.
    for (QMenu *menu : findChildren<QMenu *>())
        menu->setToolTipsVisible(true);
}

// The focused drive wins even when it is not selected; the selection is the fallback.
PDriveRecord TFormKVLS::CommandDrive() const
{
    if (const PDriveRecord drive = m_driveList->FocusedDrive())
        return drive;
    const QList<PDriveRecord> selected = m_driveList->SelectedDrives();
    return selected.isEmpty() ? nullptr : selected.first();
}

// Example: focused row 3 unselected, rows 5 and 7 selected gives row 5; with row 5 focused it
// gives row 5 too; with nothing selected it gives null.
PDriveRecord TFormKVLS::SelectedCommandDrive() const
{
    const QList<PDriveRecord> selected = m_driveList->SelectedDrives();
    const PDriveRecord focused = m_driveList->FocusedDrive();
    if (focused && selected.contains(focused))
        return focused;
    return selected.isEmpty() ? nullptr : selected.first();
}

void TFormKVLS::ToolButtonUpdateHostInfoClick(PDriveRecord drive)
{
    // A drive without a host passes null as well, the same as no drive at all.
    m_core.Schedule().ToolButtonUpdateHostInfoClick(drive ? drive->Host : nullptr);
}

void TFormKVLS::TTest1Click(PDriveRecord drive)
{
    if (!drive || !drive->Host)
        return;
    THostData *host = drive->Host;
    // With Cancel offered, both No and Cancel end here and nothing is removed.
    if (!Ask(RemoveHostTitle(), RemoveHostQuestion(*host), true))
        return;
    TServerSettings &settings = m_core.Settings();
    // The GUID list is copied first so a change made by the removal can be noticed afterwards.
    const QString guids = settings.GUIDs;
    // The host's records go: nothing of the drive or the host may be read after this.
    RemoveHost(m_core.Schedule(), m_core.Model(), settings, host);
    // The filters are published to the push side only when the removal changed the GUID list.
    if (settings.GUIDs != guids)
        m_core.Push().PublishFilters();
    m_core.DriveListDisplay().Refresh();
    if (RefreshFiltersAndSummary)
        RefreshFiltersAndSummary();
}

void TFormKVLS::ConnectAlertButtons()
{
    QAction *unsent = findChild<QAction *>(QStringLiteral("ToolButtonUnsentMessages"));
    connect(unsent, &QAction::triggered, this, &TFormKVLS::ToolButtonUnsentMessagesClick);
    connect(&m_core, &TServerCore::MailTick, this, &TFormKVLS::ShowUnsentButton);
    connect(&m_core.Mail(), &TMailQueue::QueueChanged, this, &TFormKVLS::ShowUnsentButton);
    // The state is applied once now, before any tick or queue signal arrives.
    ShowUnsentButton();

    connect(findChild<QAction *>(QStringLiteral("ToolButtonAckSound")), &QAction::triggered, this, [this] {
        m_core.Sound().ToolButtonAckSoundClick();
        ShowAckButton();
    });
    connect(&m_core, &TServerCore::PollTick, this, &TFormKVLS::ShowAckButton);
    connect(&m_core.Sound(), &TAlertSound::Acknowledged, this, &TFormKVLS::ShowAckButton);
    // As with the unsent button, the acknowledge button gets its state now rather than waiting for
    // the first poll tick.
    ShowAckButton();
}

void TFormKVLS::ShowAckButton()
{
    const TAckButtonState ack = m_core.Sound().AckButton();
    QAction *button = findChild<QAction *>(QStringLiteral("ToolButtonAckSound"));
    button->setEnabled(ack.Enabled);
    button->setIcon(ButtonIcon(ack.ImageIndex));
}

void TFormKVLS::ShowUnsentButton()
{
    const TUnsentButtonState &state = m_core.Mail().UnsentButton();
    QAction *button = findChild<QAction *>(QStringLiteral("ToolButtonUnsentMessages"));
    button->setEnabled(state.Enabled);
    button->setIcon(ButtonIcon(state.ImageIndex));
    // A disabled button keeps whatever hint it had before.
    if (state.Enabled)
        button->setToolTip(state.Hint);
}

} // namespace kvl
