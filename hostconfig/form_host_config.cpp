/*
 * Builds the modal host configuration editor. A page list on the left drives a stack of pages made
 * by MakeConfigPage, and every page shares one context holding the configuration, the actions
 * file, the snapshot and the prompts. Pages report value changes, test requests and busy state
 * back to the form through signals. OpenHostConfigEditor sets the order of calls: construct,
 * PrepareConfigWin, LoadINI, LoadKVLActions, Prepare2, then exec. OK checks each page's values,
 * then saves the configuration and then the actions file. A test asks first, saves, then sends
 * both files with a command through the sender.
 */
#include "hostconfig/form_host_config.h"

#include "core/model/host_label.h"
#include "foundation/lang_text.h"
#include "foundation/widgets/drawing.h"
#include "foundation/widgets/form_tools.h"
#include "hostconfig/config_sender.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace kvl {

namespace {

// The header label and the image drawn into it share this height, in pixels.
constexpr int kHeaderHeight = 22;
constexpr int kMinimumWidth = 600, kMinimumHeight = 400;
constexpr int kShownWidth = 639, kShownHeight = 426;

TConfigEnvironment EditorEnvironment()
{
    TConfigEnvironment env;
    // An empty UI language code falls back to kDefaultLanguageCode.
    env.LanguageCode = UILanguageCode().isEmpty() ? QString::fromLatin1(kDefaultLanguageCode) : UILanguageCode();
    env.ProgramPath = QCoreApplication::applicationFilePath();
    env.ScreenDpi = ScreenPixelsPerInch();
    return env;
}

QIcon PageIcon(const QStyle *style, int row)
{
    // One icon per page, indexed by row, so row must be below ConfigPageCount.
    static const QStyle::StandardPixmap icons[ConfigPageCount] = {
        QStyle::SP_DriveHDIcon,        QStyle::SP_FileDialogDetailedView, QStyle::SP_DesktopIcon,
        QStyle::SP_MessageBoxWarning,  QStyle::SP_MessageBoxCritical,     QStyle::SP_MessageBoxInformation,
        QStyle::SP_DialogSaveButton,   QStyle::SP_BrowserReload,          QStyle::SP_FileDialogContentsView,
        QStyle::SP_DriveNetIcon,       QStyle::SP_CommandLink,            QStyle::SP_MediaPlay,
        QStyle::SP_ComputerIcon};
    return style->standardIcon(icons[row]);
}

} // namespace

// m_context holds references to m_config, m_actions, m_snapshot and m_prompts, so those members
// must be declared before it. m_ownPrompts is created only when no prompts are passed, and
// m_prompts is bound to whichever prompts object is then in use.
TFormHostConfig::TFormHostConfig(THostConfigSnapshot snapshot, IConfigSender &sender, IConfigPrompts *prompts,
                                 QWidget *parent, const IClock &clock)
    : QDialog(parent),
      m_snapshot(std::move(snapshot)),
      m_sender(sender),
      m_ownPrompts(prompts ? nullptr : std::make_unique<TBoxPrompts>()),
      m_prompts(prompts ? *prompts : *m_ownPrompts),
      m_config(m_snapshot.Host, EditorEnvironment()),
      m_actions(clock),
      m_context{m_config, m_actions, m_snapshot, m_prompts}
{
    FormCreate();
}

TFormHostConfig::~TFormHostConfig()
{
    // The pages work on the configuration and actions members: they go first.
    for (TConfigPage *&page : m_pages) {
        delete page;
        page = nullptr;
    }
}

void TFormHostConfig::FormCreate()
{
    setObjectName(QStringLiteral("FormHostConfig"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    layout->addLayout(body, 1);

    m_pageList = new QListWidget(this);
    m_pageList->setObjectName(QStringLiteral("PageList"));
    m_pageList->setFixedWidth(ScaleByDPI(170));
    m_pageList->setIconSize(QSize(16, 16));
    m_pageList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body->addWidget(m_pageList);

    auto *right = new QVBoxLayout;
    body->addLayout(right, 1);
    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("PageHeader"));
    m_header->setFixedHeight(kHeaderHeight);
    m_header->setMinimumWidth(1);
    right->addWidget(m_header);
    // Pages are shown one at a time without tabs: the page list is the only way between them.
    m_stack = new QStackedWidget(this);
    right->addWidget(m_stack, 1);

    for (int row = 0; row < ConfigPageCount; ++row) {
        std::unique_ptr<TConfigPage> page = MakeConfigPage(row, m_context);
        // The stack takes ownership of the page through release, and m_pages keeps a plain pointer
        // for direct access by row.
        m_pages[size_t(row)] = page.get();
        m_stack->addWidget(page.release());
        // Items start with no text; SetLanguage fills in the captions.
        m_pageList->addItem(new QListWidgetItem(PageIcon(style(), row), QString()));
        connect(m_pages[size_t(row)], &TConfigPage::ValuesChanged, this, &TFormHostConfig::ShowAllValues);
        connect(m_pages[size_t(row)], &TConfigPage::TestRequested, this, &TFormHostConfig::RunTest);
        // While any page reports itself busy, OK and Cancel are disabled.
        connect(m_pages[size_t(row)], &TConfigPage::Busy, this, [this](bool busy) { m_buttons->setEnabled(!busy); });
    }
    // This is connected only after every page exists, so any row the list selects already has a
    // page to show.
    connect(m_pageList, &QListWidget::currentRowChanged, this, &TFormHostConfig::SelectPage);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons = buttons;
    connect(buttons, &QDialogButtonBox::accepted, this, &TFormHostConfig::XiButton1Click);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    const int dpi = ScreenPixelsPerInch();
    // A screen below 96 dpi is scaled as if it were 96, so the dialog never opens smaller than 639
    // by 426.
    resize(ScaleByDPI(kShownWidth, std::max(dpi, 96)), ScaleByDPI(kShownHeight, std::max(dpi, 96)));
    FixFormFont(this, IsJapaneseUI());

    // Selecting the row here draws a header before the captions exist. SetLanguage then fills in
    // the captions and redraws the header.
    m_pageList->setCurrentRow(PageHardDisks);
    SetLanguage();
}

void TFormHostConfig::SetLanguage()
{
    for (int row = 0; row < ConfigPageCount; ++row) {
        // Each row's caption comes from the language text for its page.
        m_pageList->item(row)->setText(PageListCaption(LangText(ConfigPageTextId(row))));
        m_pages[size_t(row)]->SetLanguage();
    }
    DisplayConfigHeader();
}

void TFormHostConfig::PrepareConfigWin()
{
    // The disk list's rows come from the snapshot's drives; the configuration made them.
    m_pages[PageHardDisks]->ShowValues();
}

Status TFormHostConfig::LoadINI(const QString &path)
{
    // Pages are refreshed only after a successful load; on failure they keep what they showed
    // before.
    const Status loaded = m_config.LoadINI(path);
    if (loaded.IsOk())
        ShowAllValues();
    return loaded;
}

Status TFormHostConfig::LoadKVLActions(const QString &path)
{
    return m_actions.LoadKVLActions(path);
}

void TFormHostConfig::Prepare2()
{
    ShowAllValues();
    // The window title is made from the caption text, the host's label and the agent version.
    setWindowTitle(HostConfigCaption(LangTextPlain(24),
                                     HostLabel(m_snapshot.HostDescription, m_snapshot.HostName, m_snapshot.HostPort),
                                     m_snapshot.AgentVersion));
}

void TFormHostConfig::ShowAllValues()
{
    for (TConfigPage *page : m_pages)
        page->ShowValues();
}

int TFormHostConfig::CurrentPage() const
{
    return m_stack->currentIndex();
}

void TFormHostConfig::SelectPage(int row)
{
    // Ignores rows outside the page range, such as the -1 that currentRowChanged sends when no row
    // is selected.
    if (row < 0 || row >= ConfigPageCount)
        return;
    // Keeps the list and the stack in step. A direct call moves the list first, and the stack is
    // switched only on the pass that comes back through the list's signal.
    if (m_pageList->currentRow() != row) {
        m_pageList->setCurrentRow(row);  // comes back here through its signal
        return;
    }
    m_stack->setCurrentIndex(row);
    DisplayConfigHeader();
    // PreparePage runs each time a page is selected, not only the first time.
    m_pages[size_t(row)]->PreparePage();
}

void TFormHostConfig::DisplayConfigHeader()
{
    // With no current row (-1), the header shows the first page.
    const int row = std::max(m_pageList->currentRow(), 0);
    // The width is at least 64, so the image is not empty before the label has been laid out.
    const int width = std::max(m_header->width(), 64);
    QImage image(width, kHeaderHeight, QImage::Format_RGB32);
    image.fill(palette().color(QPalette::Window));
    QPainter painter(&image);
    // The gradient starts at x 35, which leaves the left strip in the window color for the icon.
    GradientFillVertical(painter, {35, 0, width, kHeaderHeight}, ColorFromWinRGB(0x800000), Qt::white);
    QFont font(QStringLiteral("Verdana"));
    font.setPointSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The caption starts at x 40, just right of where the gradient begins.
    painter.drawText(QRect(40, 2, width - 40, kHeaderHeight - 2), Qt::AlignLeft | Qt::AlignTop,
                     m_pageList->item(row)->text());
    // The icon's cell is cleared to the window color before the 16 by 16 icon is drawn at (10, 3).
    painter.fillRect(QRect(QPoint(10, 3), QPoint(26, 19)), palette().color(QPalette::Window));
    painter.drawPixmap(10, 3, m_pageList->item(row)->icon().pixmap(16, 16));
    painter.end();
    m_header->setPixmap(QPixmap::fromImage(image));
}

void TFormHostConfig::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window shown smaller than 600 by 400 is reset to the scaled 639 by 426.
    if (width() < kMinimumWidth || height() < kMinimumHeight)
        resize(ScaleByDPI(kShownWidth), ScaleByDPI(kShownHeight));
    // Each page gets FormShown on every show of the dialog.
    for (TConfigPage *page : m_pages)
        page->FormShown();
    // The header is redrawn now that the label has its real width.
    DisplayConfigHeader();
}

bool TFormHostConfig::SaveFiles()
{
    // Pages are checked in row order. The first page that reports a bad field is selected, its
    // reason is shown and the field gets focus, and nothing is saved.
    for (int row = 0; row < ConfigPageCount; ++row) {
        QString why;
        if (QWidget *field = m_pages[size_t(row)]->UnacceptableValue(why)) {
            SelectPage(row);
            m_prompts.ShowError(this, why, LangText(1));
            field->setFocus(Qt::OtherFocusReason);
            return false;
        }
    }
    // Both files or the error: a dialog that could not save stays open, so nothing stale is
    // ever sent or taken for the user's edit.
    Status saved = m_config.SaveINI(m_config.ConfigFileName());
    // The actions file is saved only when the configuration file saved.
    if (saved.IsOk())
        saved = m_actions.SaveKVLActions(m_actions.ActionsFileName);
    if (!saved.IsOk()) {
        m_prompts.ShowError(this, saved.Error(), LangText(1));
        return false;
    }
    return true;
}

void TFormHostConfig::XiButton1Click()
{
    // The actions page can hold an edit not yet stored in the actions file, so it is settled
    // before saving. Yes stores it, and a failed store leaves the dialog open on the actions page.
    // Any other answer discards it.
    TConfigPage *actions = m_pages[PageActions];
    if (actions->HasUnsavedChanges()) {
        const TPromptAnswer answer = m_prompts.Ask(this, LangText(100532), LangTextPlain(100500), false);
        if (answer == TPromptAnswer::Yes) {
            if (!actions->StoreChanges()) {
                SelectPage(PageActions);
                return;
            }
        } else {
            actions->DiscardChanges();
        }
    }
    if (SaveFiles())
        accept();
}

bool TFormHostConfig::ActualizeConfiguration()
{
    // The question offers Cancel. No and Cancel both return false, with nothing saved.
    if (m_prompts.Ask(this, LangText(200208), LangText(200209), true) != TPromptAnswer::Yes)
        return false;
    return SaveFiles();
}

bool TFormHostConfig::SendCustomCommand(const QString &command)
{
    // Any exception thrown by the sender is reported as false.
    try {
        return m_sender.SendConfigurationBackToSingleHost(m_snapshot.HostName, m_snapshot.HostPort,
                                                          m_config.ConfigFileName(), m_actions.ActionsFileName, command);
    } catch (...) {
        return false;
    }
}

void TFormHostConfig::RunTest(const QString &command)
{
    // The command is sent only when the user agreed and both files were saved; the send result is
    // not checked here.
    if (ActualizeConfiguration())
        SendCustomCommand(command);
}

int OpenHostConfigEditor(QWidget *parent, const THostConfigSnapshot &snapshot, const THostConfigFiles &files,
                         IConfigSender &sender, IConfigPrompts *prompts)
{
    TFormHostConfig form(snapshot, sender, prompts, parent);
    form.PrepareConfigWin();
    Status loaded = form.LoadINI(files.ConfigFile);
    if (loaded.IsOk())
        loaded = form.LoadKVLActions(files.ActionsFile);
    if (!loaded.IsOk()) {
        // This local box is used only when no prompts were passed. The error is shown over the
        // parent, because the form itself is never shown.
        TBoxPrompts boxes;
        (prompts ? *prompts : static_cast<IConfigPrompts &>(boxes)).ShowError(parent, loaded.Error(), LangText(1));
        // A load failure returns Rejected without running the dialog.
        return QDialog::Rejected;
    }
    form.Prepare2();
    return form.exec();
}

} // namespace kvl
