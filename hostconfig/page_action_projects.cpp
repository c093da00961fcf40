/*
 * Builds the actions page, which has three tabs. The projects tab edits one project's type,
 * comment and type-specific parameters on a stack of pages. The two schedule tabs hold a day
 * selector or a panic selector above a grid. The widgets keep no data of their own: each control
 * gets a Fill closure that copies its value from m_editor, and it sends user edits back to the
 * editor unless the page is filling. ShowProjectControls refreshes the project selector, runs
 * every fill closure and enables the controls, and ShowEditable then decides whether the selected
 * project can be shown. The save, reset, registry and settings actions all go through the editor
 * and then refresh the grid models.
 */
#include "hostconfig/page_action_projects.h"

#include "foundation/data_folder.h"
#include "foundation/lang_text.h"
#include "foundation/widgets/form_tools.h"
#include "foundation/text_routines.h"
#include "hostconfig/form_add_reg.h"

#include <QCheckBox>
#include <QFile>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kvl {

namespace {

// Converts Latin-1 C strings, such as keys and default paths, to QString.
QString L1(const char *text)
{
    return QString::fromLatin1(text);
}

// Caption ids of the editable project types, in the order of the type selector.
constexpr int kTypeTexts[EditableProjectTypeCount] = {100507, 100535, 100629, 100630, 100631, 100666,
                                                      100667, 100668, 100669, 100670, 100691};
constexpr int kSettingsPages[TPageActions::SettingsButtonCount] = {1, 7, 8, 10};
// Question text and default path for each tool kind; askTool indexes both by int(kind).
constexpr int kToolQuestion[] = {100641, 100642, 100643};
const char *const kToolDefaults[] = {"C:\\Program Files\\Ahead\\Nero\\Nerocmd.exe", "C:\\Program Files\\WinRar\\rar.exe",
                                     "C:\\Program Files\\7-Zip\\7Z.exe"};

} // namespace

// Both grid models ask the editor for the current project names each time they need them.
TPageActions::TPageActions(TConfigEditorContext &context, QWidget *parent)
    : TConfigPage(context, parent),
      m_editor(context.Actions, context.Actions.Clock(), context.Snapshot.OpticalDriveLetters),
      m_scheduleModel(m_editor.Schedule(), [this] { return m_editor.ProjectNames(); }),
      m_panicModel(m_editor.PanicGrid(), [this] { return m_editor.ProjectNames(); })
{
    // The default runs the dialog modally and reports whether it was accepted.
    RunRegistryDialog = [](TFormAddReg &dialog) { return dialog.exec() == QDialog::Accepted; };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(this);
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(m_content);
    m_tabs->setObjectName(QStringLiteral("PageControl2"));
    m_tabs->addTab(BuildProjectsTab(), QString());
    m_tabs->addTab(BuildScheduleTab(false), QString());
    m_tabs->addTab(BuildScheduleTab(true), QString());
    // The tab texts are left empty at addTab and set by this caption closure.
    Caption([this] {
        m_tabs->setTabText(TabProjects, LangText(100501));
        m_tabs->setTabText(TabSchedule, LangText(100502));
        m_tabs->setTabText(TabPanic, LangText(329));
    });
    content->addWidget(m_tabs, 1);
    auto *buttons = new QHBoxLayout;
    QPushButton *save = Button(100514);
    save->setObjectName(QStringLiteral("XiButton17"));
    QPushButton *reset = Button(100515);
    reset->setObjectName(QStringLiteral("XiButton18"));
    connect(save, &QPushButton::clicked, this, &TPageActions::XiButton17Click);
    connect(reset, &QPushButton::clicked, this, &TPageActions::XiButton18Click);
    buttons->addWidget(save);
    buttons->addWidget(reset);
    buttons->addStretch(1);
    content->addLayout(buttons);
    layout->addWidget(m_content);

    // Activating a schedule tab shows its selected list again; ShowList first stores the rows
    // shown before.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int tab) {
        if (tab == TabSchedule)
            ShowDay(m_daySelector->currentIndex());
        else if (tab == TabPanic)
            ShowPanicList(m_panicSelector->currentIndex());
    });
    // Any grid edit marks the editor as changed.
    connect(&m_scheduleModel, &TScheduleGridModel::Edited, this, [this] { m_editor.Changed(); });
    connect(&m_panicModel, &TScheduleGridModel::Edited, this, [this] { m_editor.Changed(); });
    connect(&m_runner, &TProgramRunner::Finished, this, &TPageActions::RunFinished);
}

TPageActions::~TPageActions()
{
    // Closed during a settings run: the program is ended with the runner, and its copy of
    // the lists must not stay behind.
    if (m_runner.Running())
        QFile::remove(SettingsFile());
}

QWidget *TPageActions::BuildProjectsTab()
{
    auto *tab = new QWidget(this);
    auto *layout = new QVBoxLayout(tab);
    auto *top = new QGridLayout;
    layout->addLayout(top);
    m_projectSelector = new QComboBox(tab);
    m_projectSelector->setObjectName(QStringLiteral("ComboBox7"));
    m_projectSelector->setMaxVisibleItems(16);
    m_new = Button(100504);
    m_new->setObjectName(QStringLiteral("XiButton15"));
    m_delete = Button(100505);
    m_delete->setObjectName(QStringLiteral("XiButton16"));
    m_typeSelector = new QComboBox(tab);
    m_typeSelector->setObjectName(QStringLiteral("ComboBox8"));
    // The type selector gets one empty item per editable type; the caption closure fills in their
    // texts.
    m_typeSelector->setMaxVisibleItems(EditableProjectTypeCount);
    for (int type = 0; type < EditableProjectTypeCount; ++type)
        m_typeSelector->addItem(QString());
    Caption([this] {
        for (int type = 0; type < EditableProjectTypeCount; ++type)
            m_typeSelector->setItemText(type, LangText(kTypeTexts[type]));
    });
    m_comment = new QLineEdit(tab);
    m_comment->setObjectName(QStringLiteral("Edit12"));
    top->addWidget(Label(100503), 0, 0);
    top->addWidget(m_projectSelector, 0, 1);
    top->addWidget(m_new, 0, 2);
    top->addWidget(m_delete, 0, 3);
    top->addWidget(Label(100506), 1, 0);
    top->addWidget(m_typeSelector, 1, 1);
    top->addWidget(Label(100528), 2, 0);
    top->addWidget(m_comment, 2, 1, 1, 3);
    m_parameterPages = new QStackedWidget(tab);
    m_parameterPages->setObjectName(QStringLiteral("PageControl3"));
    layout->addWidget(m_parameterPages, 1);
    BuildParameterPages();
    // The explanation has the width of the pages and wraps there: in the type selector
    // it was cut to the width of the type names.
    m_noParameters = new QWidget(m_parameterPages);
    auto *foreignLayout = new QVBoxLayout(m_noParameters);
    auto *foreignText = new QLabel(m_noParameters);
    foreignText->setObjectName(QStringLiteral("ForeignProjectText"));
    foreignText->setWordWrap(true);
    Caption([foreignText] { foreignText->setText(TranslateText(QStringLiteral("This type of project cannot be edited here"))); });
    foreignLayout->addWidget(foreignText);
    foreignLayout->addStretch(1);
    m_parameterPages->addWidget(m_noParameters);

    connect(m_new, &QPushButton::clicked, this, &TPageActions::XiButton15Click);
    connect(m_delete, &QPushButton::clicked, this, &TPageActions::XiButton16Click);
    // While filling, selection changes come from the page itself and are ignored. When ShowProject
    // fails, the selection differs from ShownIndex, so ShowEditable switches to the explanation
    // page.
    connect(m_projectSelector, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (Filling())
            return;
        if (m_editor.ShowProject(index))
            ShowProjectControls();
        else
            ShowEditable();
    });
    connect(m_typeSelector, &QComboBox::currentIndexChanged, this, [this](int type) {
        // The page follows the type even while filling, so a loaded project shows its own page.
        // Type -1, set by ShowEditable, maps to the page of type 0. Only user changes reach
        // SetType.
        m_parameterPages->setCurrentIndex(ProjectPageOfType(std::max(type, 0)));
        if (!Filling())
            m_editor.SetType(type);
    });
    // textEdited is emitted only for user typing, not for setText, so no filling guard is needed.
    connect(m_comment, &QLineEdit::textEdited, this, [this](const QString &text) { m_editor.SetComment(text); });
    return tab;
}

QWidget *TPageActions::NewPage()
{
    // Pages are appended in building order, so the numbered blocks of BuildParameterPages become
    // stack pages 0 to 10 and m_noParameters comes last. Every page gets a QFormLayout, which the
    // builders later cast to.
    auto *page = new QWidget(m_parameterPages);
    new QFormLayout(page);
    m_parameterPages->addWidget(page);
    return page;
}

QLineEdit *TPageActions::PairEdit(QWidget *page, int pageIndex, const char *key, bool masked)
{
    auto *edit = new QLineEdit(page);
    // Object names combine page and key, e.g. "Page2SOURCE". The key pointer is kept in the
    // closures and must outlive the page, as string literals do.
    edit->setObjectName(QStringLiteral("Page%1%2").arg(pageIndex).arg(L1(key)));
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    Fill([this, edit, pageIndex, key] { edit->setText(m_editor.PageValue(pageIndex, L1(key))); });
    connect(edit, &QLineEdit::textEdited, this,
            [this, pageIndex, key](const QString &text) { m_editor.SetPageValue(pageIndex, L1(key), text); });
    return edit;
}

QCheckBox *TPageActions::PairBox(QWidget *page, int pageIndex, const char *key, int textId)
{
    auto *box = new QCheckBox(page);
    box->setObjectName(QStringLiteral("Page%1%2").arg(pageIndex).arg(L1(key)));
    Caption([box, textId] { box->setText(LangText(textId)); });
    Fill([this, box, pageIndex, key] { box->setChecked(m_editor.PageFlag(pageIndex, L1(key))); });
    connect(box, &QCheckBox::toggled, this, [this, pageIndex, key](bool on) {
        if (!Filling())
            m_editor.SetPageFlag(pageIndex, L1(key), on);
    });
    return box;
}

QSpinBox *TPageActions::PairSpin(QWidget *page, int pageIndex, const char *key, int maximum)
{
    auto *spin = new QSpinBox(page);
    spin->setObjectName(QStringLiteral("Page%1%2").arg(pageIndex).arg(L1(key)));
    spin->setRange(0, maximum);
    // Text that is not a number gives 0, and QSpinBox clamps values above the maximum.
    Fill([this, spin, pageIndex, key] { spin->setValue(m_editor.PageValue(pageIndex, L1(key)).trimmed().toInt()); });
    connect(spin, &QSpinBox::valueChanged, this, [this, pageIndex, key](int value) {
        if (!Filling())
            m_editor.SetPageValue(pageIndex, L1(key), QString::number(value));
    });
    return spin;
}

QComboBox *TPageActions::PairChoice(QWidget *page, int pageIndex, const char *key, const std::vector<int> &textIds)
{
    auto *box = new QComboBox(page);
    box->setObjectName(QStringLiteral("Page%1%2").arg(pageIndex).arg(L1(key)));
    for (size_t i = 0; i < textIds.size(); ++i)
        box->addItem(QString());
    Caption([box, textIds] {
        for (size_t i = 0; i < textIds.size(); ++i)
            box->setItemText(int(i), LangText(textIds[i]));
    });
    // The stored value is the item index as text; for example, "2" selects the third item.
    Fill([this, box, pageIndex, key] { box->setCurrentIndex(m_editor.PageValue(pageIndex, L1(key)).trimmed().toInt()); });
    connect(box, &QComboBox::currentIndexChanged, this, [this, pageIndex, key](int index) {
        // Index -1 appears when the box is cleared and is not stored.
        if (!Filling() && index >= 0)
            m_editor.SetPageValue(pageIndex, L1(key), QString::number(index));
    });
    return box;
}

void TPageActions::PairRadios(QWidget *page, int pageIndex)
{
    auto *files = new QRadioButton(page);
    auto *folders = new QRadioButton(page);
    files->setObjectName(QStringLiteral("Page%1Files").arg(pageIndex));
    folders->setObjectName(QStringLiteral("Page%1Folders").arg(pageIndex));
    Caption([files, folders] {
        files->setText(LangText(100661));
        folders->setText(LangText(100662));
    });
    Fill([this, files, folders, pageIndex] {
        // One FOLDERS flag drives both radios. Only the folders radio writes it back, because
        // checking either of these exclusive radios also toggles the other.
        const bool on = m_editor.PageFlag(pageIndex, QStringLiteral("FOLDERS"));
        folders->setChecked(on);
        files->setChecked(!on);
    });
    connect(folders, &QRadioButton::toggled, this, [this, pageIndex](bool on) {
        if (!Filling())
            m_editor.SetPageFlag(pageIndex, QStringLiteral("FOLDERS"), on);
    });
    auto *form = static_cast<QFormLayout *>(page->layout());
    form->addRow(files);
    form->addRow(folders);
}

QPushButton *TPageActions::SettingsButtonOn(QWidget *page, int i)
{
    QPushButton *button = Button(100538);
    button->setParent(page);
    button->setObjectName(QStringLiteral("Settings%1").arg(i));
    connect(button, &QPushButton::clicked, this, &TPageActions::SettingsClick);
    // Every settings button calls SettingsClick, which works on the selected project, not on i.
    m_settings[size_t(i)] = button;
    static_cast<QFormLayout *>(page->layout())->addRow(button);
    return button;
}

void TPageActions::BuildParameterPages()
{
    const auto form = [](QWidget *page) { return static_cast<QFormLayout *>(page->layout()); };
    // 0: run a program
    QWidget *page = NewPage();
    m_command = new QLineEdit(page);
    m_command->setObjectName(QStringLiteral("Edit11"));
    Fill([this] { m_command->setText(m_editor.Values().Command); });
    connect(m_command, &QLineEdit::textEdited, this, [this](const QString &text) { m_editor.SetCommand(text); });
    m_hide = new QCheckBox(page);
    m_hide->setObjectName(QStringLiteral("CheckBox34"));
    Caption([this] { m_hide->setText(LangText(100509)); });
    Fill([this] { m_hide->setChecked(m_editor.Values().Hide); });
    connect(m_hide, &QCheckBox::toggled, this, [this](bool on) {
        if (!Filling())
            m_editor.SetHide(on);
    });
    m_alertOnError = PairBox(page, 0, "ALERTONERROR", 100647);
    form(page)->addRow(Label(100508), m_command);
    form(page)->addRow(m_hide);
    form(page)->addRow(m_alertOnError);
    form(page)->addRow(Label(100648));

    // 1: folder copy
    page = NewPage();
    m_transferFolders = new QTreeWidget(page);
    m_transferFolders->setObjectName(QStringLiteral("ListView4"));
    m_transferFolders->setRootIsDecorated(false);
    m_transferFolders->setColumnCount(2);
    Caption([this] { m_transferFolders->setHeaderLabels({LangText(100536), LangText(100537)}); });
    // The folder list is rebuilt from the editor on every fill.
    Fill([this] {
        m_transferFolders->clear();
        const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
        for (const auto &[source, target] : m_editor.TransferFolders()) {
            auto *item = new QTreeWidgetItem(m_transferFolders, {source, target});
            item->setIcon(0, folder);
            item->setIcon(1, folder);
        }
    });
    form(page)->addRow(m_transferFolders);
    SettingsButtonOn(page, 0);

    // 2: burn a disc
    page = NewPage();
    QLineEdit *source = PairEdit(page, 2, "SOURCE");
    m_burnDrive = new QComboBox(page);
    m_burnDrive->setObjectName(QStringLiteral("BurnDrive"));
    m_burnDrive->setEditable(true);
    // The drive combo is editable, so its text is stored as typed and need not be one of its
    // items.
    Fill([this] { m_burnDrive->setCurrentText(m_editor.PageValue(2, QStringLiteral("DRIVE"))); });
    connect(m_burnDrive, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        if (!Filling())
            m_editor.SetPageValue(2, QStringLiteral("DRIVE"), text);
    });
    auto *speed = new QComboBox(page);
    speed->setObjectName(QStringLiteral("ComboBox12"));
    speed->addItems(BurnSpeedItems());
    // The items carry a " X" suffix, so it is appended to match the stored value and removed again
    // before storing; text is a copy, so remove does not touch the combo.
    Fill([this, speed] { speed->setCurrentText(m_editor.PageValue(2, QStringLiteral("SPEED")) + QStringLiteral(" X")); });
    connect(speed, &QComboBox::currentTextChanged, this, [this](QString text) {
        if (!Filling())
            m_editor.SetPageValue(2, QStringLiteral("SPEED"), text.remove(QStringLiteral(" X")));
    });
    auto *media = new QComboBox(page);
    media->setObjectName(QStringLiteral("ComboBox13"));
    media->addItems({QStringLiteral("DVD"), QStringLiteral("CD")});
    Fill([this, media] { media->setCurrentText(m_editor.PageValue(2, QStringLiteral("MEDIA"))); });
    connect(media, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        if (!Filling())
            m_editor.SetPageValue(2, QStringLiteral("MEDIA"), text);
    });
    QPushButton *burner = Button(100632);
    burner->setObjectName(QStringLiteral("XiButton38"));
    // The entered path is kept only when the input is confirmed, but the projects are marked
    // modified either way.
    connect(burner, &QPushButton::clicked, this, [this] {
        QString path = m_context.Actions.NeroPath;
        if (m_context.Prompts.InputText(this, QStringLiteral("Specify File"), QStringLiteral("NeroCmd.exe"), path))
            m_context.Actions.NeroPath = path;
        m_editor.ProjectsModified = true;
    });
    QLabel *sourceLabel = Label(100547);
    // A colon is appended when the translated caption lacks one.
    Caption([sourceLabel] {
        QString text = LangText(100547);
        if (!text.contains(QLatin1Char(':')))
            text += QLatin1Char(':');
        sourceLabel->setText(text);
    });
    form(page)->addRow(sourceLabel, source);
    form(page)->addRow(Label(100634), m_burnDrive);
    form(page)->addRow(Label(100636), speed);
    form(page)->addRow(Label(100635), media);
    form(page)->addRow(PairBox(page, 2, "BURNPROOF", 100637));
    form(page)->addRow(Label(100638), PairEdit(page, 2, "PARAM"));
    form(page)->addRow(PairBox(page, 2, "SILENT", 100509));
    form(page)->addRow(PairBox(page, 2, "VERIFY", 100649));
    form(page)->addRow(PairBox(page, 2, "ALERTONERROR", 100647));
    form(page)->addRow(burner);

    // 3: RAR and 7-Zip archives
    page = NewPage();
    form(page)->addRow(Label(100547), PairEdit(page, 3, "SOURCE"));
    form(page)->addRow(Label(100639), PairEdit(page, 3, "TARGET"));
    form(page)->addRow(PairBox(page, 3, "MULTI", 100640));
    form(page)->addRow(Label(100626), PairEdit(page, 3, "VOLSIZE"));
    form(page)->addRow(Label(100638), PairEdit(page, 3, "PARAM"));
    form(page)->addRow(PairBox(page, 3, "SILENT", 100509));
    form(page)->addRow(PairBox(page, 3, "ALERTONERROR", 100647));
    QPushButton *archiver = Button(100632);
    archiver->setObjectName(QStringLiteral("XiButton34"));
    connect(archiver, &QPushButton::clicked, this, [this] {
        // A reference, so that AskFileName writes into the path of the current type: 7-Zip
        // archives use SevenZipPath and every other type uses RarPath.
        QString &path = m_editor.Type() == ProjectZipArchive ? m_context.Actions.SevenZipPath : m_context.Actions.RarPath;
        AskFileName(path);
    });
    form(page)->addRow(archiver);

    // 4: registry export
    page = NewPage();
    form(page)->addRow(Label(100639), PairEdit(page, 4, "TARGET"));
    m_registryItems = new QTreeWidget(page);
    m_registryItems->setObjectName(QStringLiteral("ListViewRegitems"));
    m_registryItems->setRootIsDecorated(false);
    m_registryItems->setColumnCount(2);
    m_registryItems->setHeaderHidden(true);
    Fill([this] {
        m_registryItems->clear();
        for (const TRegistryItem &item : m_editor.RegistryItems())
            new QTreeWidgetItem(m_registryItems, {item.Root, item.Path});
        // The root names are long ("HKEY_LOCAL_MACHINE"): shown whole.
        m_registryItems->resizeColumnToContents(0);
    });
    connect(m_registryItems, &QTreeWidget::itemDoubleClicked, this, &TPageActions::EditRegistryItem);
    form(page)->addRow(m_registryItems);
    auto *regButtons = new QHBoxLayout;
    // Text id and handler of each registry button; Edit is also reached by double-clicking an
    // item.
    const std::pair<int, void (TPageActions::*)()> regActions[] = {{100539, &TPageActions::AddRegistryItem},
                                                                   {100554, &TPageActions::EditRegistryItem},
                                                                   {100505, &TPageActions::RemoveRegistryItem}};
    for (const auto &[textId, action] : regActions) {
        QPushButton *button = Button(textId);
        connect(button, &QPushButton::clicked, this, action);
        regButtons->addWidget(button);
    }
    form(page)->addRow(regButtons);

    // 5: wake a computer
    page = NewPage();
    QLabel *hostLabel = new QLabel(page);
    Caption([hostLabel] { hostLabel->setText(LangText(372) + QStringLiteral(" / ") + LangText(370)); });
    form(page)->addRow(Label(373), PairEdit(page, 5, "MAC"));
    form(page)->addRow(hostLabel, PairEdit(page, 5, "HOST"));
    form(page)->addRow(Label(100653));
    form(page)->addRow(PairBox(page, 5, "WAIT", 100654));
    auto *timeout = new QHBoxLayout;
    timeout->addWidget(PairSpin(page, 5, "TIMEOUT", 99999));
    timeout->addWidget(Label(324));
    form(page)->addRow(Label(100655), timeout);

    // 6: power off a computer
    page = NewPage();
    form(page)->addRow(Label(100656), PairEdit(page, 6, "TARGET"));
    form(page)->addRow(Label(100657), PairChoice(page, 6, "ACTION", {168, 100658, 100659, 100660}));
    form(page)->addRow(Label(100686));

    // 7: send files by e-mail
    page = NewPage();
    PairRadios(page, 7);
    form(page)->addRow(PairEdit(page, 7, "SRCFILES"));
    form(page)->addRow(PairEdit(page, 7, "SRCFOLDERS"));
    form(page)->addRow(Label(134), PairEdit(page, 7, "ADDRESS"));
    form(page)->addRow(PairBox(page, 7, "MULTI", 100663));
    auto *collect = new QHBoxLayout;
    collect->addWidget(PairBox(page, 7, "COLLECT", 100690));
    collect->addWidget(PairSpin(page, 7, "MAILSIZE", 99999));
    collect->addWidget(new QLabel(QStringLiteral("KB"), page));
    form(page)->addRow(collect);
    SettingsButtonOn(page, 1);

    // 8: FTP upload
    page = NewPage();
    PairRadios(page, 8);
    form(page)->addRow(PairEdit(page, 8, "SRCFILES"));
    form(page)->addRow(PairEdit(page, 8, "SRCFOLDERS"));
    form(page)->addRow(Label(100664), PairEdit(page, 8, "FTPSERVER"));
    form(page)->addRow(Label(325), PairEdit(page, 8, "FTPPORT"));
    form(page)->addRow(Label(137), PairEdit(page, 8, "FTPUSER"));
    form(page)->addRow(Label(138), PairEdit(page, 8, "FTPPASS", true));
    form(page)->addRow(Label(100676), PairEdit(page, 8, "FTPREMOTEDIR"));
    form(page)->addRow(PairBox(page, 8, "PASSIVE", 100665));
    SettingsButtonOn(page, 2);

    // 9: disk self-test
    page = NewPage();
    auto *testType = new QComboBox(page);
    testType->setObjectName(QStringLiteral("ComboBoxHDTestType"));
    // Three empty items, captioned by translation in the closure below; the stored TESTTYPE is the
    // item index.
    testType->addItems({QString(), QString(), QString()});
    Caption([testType] {
        const char *names[] = {"Short Self-test", "Extended Self-test", "Conveyance Self-test"};
        for (int i = 0; i < 3; ++i)
            testType->setItemText(i, TranslateText(L1(names[i])));
    });
    Fill([this, testType] { testType->setCurrentIndex(m_editor.PageValue(9, QStringLiteral("TESTTYPE")).toInt()); });
    connect(testType, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!Filling() && index >= 0)
            m_editor.SetPageValue(9, QStringLiteral("TESTTYPE"), QString::number(index));
    });
    form(page)->addRow(Label(516), testType);
    m_selfTestView = new QTreeView(page);
    m_selfTestView->setObjectName(QStringLiteral("SelfTestDisks"));
    m_selfTestView->setRootIsDecorated(false);
    m_selfTestView->setHeaderHidden(true);
    m_selfTestView->setModel(&m_selfTestModel);
    // A checkbox toggled by the user updates the editor's disk; Fill sets the checks while the
    // page is filling.
    connect(&m_selfTestModel, &TCheckRowsModel::Toggled, this, [this](int row, bool on) {
        if (!Filling())
            m_editor.SetDiskChecked(row, on);
    });
    Fill([this] {
        // Relies on the model rows matching m_editor.Disks(); PreparePage builds both from the
        // same refill.
        for (int row = 0; row < m_selfTestModel.Count(); ++row)
            m_selfTestModel.SetChecked(row, m_editor.Disks()[size_t(row)].Checked);
    });
    form(page)->addRow(Label(100693));
    form(page)->addRow(m_selfTestView);
    form(page)->addRow(PairBox(page, 9, "TESTALL", 100692));
    form(page)->addRow(Label(100578), PairChoice(page, 9, "REPORT", {100579, 100580, 100581}));
    form(page)->addRow(PairBox(page, 9, "HIDE", 100509));

    // 10: peer transfer
    page = NewPage();
    PairRadios(page, 10);
    form(page)->addRow(PairEdit(page, 10, "SRCFILES"));
    form(page)->addRow(PairEdit(page, 10, "SRCFOLDERS"));
    form(page)->addRow(Label(100656), PairEdit(page, 10, "P2PSERVER"));
    form(page)->addRow(Label(325), PairEdit(page, 10, "P2PPORT"));
    SettingsButtonOn(page, 3);

    // When the action program is not executable, every settings button shows an explanatory
    // tooltip but stays enabled; SettingsClick reports the error when pressed.
    const bool present = QFileInfo(ActionProgram()).isExecutable();
    for (QPushButton *button : m_settings)
        button->setToolTip(present ? QString() : L1(kActionProgramMissing));
}

QWidget *TPageActions::BuildScheduleTab(bool panic)
{
    auto *tab = new QWidget(this);
    auto *layout = new QVBoxLayout(tab);
    auto *top = new QHBoxLayout;
    layout->addLayout(top);
    // The same builder serves both tabs; only the model, the selector and the hidden columns
    // differ.
    TScheduleGridModel &model = panic ? m_panicModel : m_scheduleModel;
    auto *view = new TScheduleGridView(model, m_context.Prompts, tab);
    // The grid shows no header: labels above it name the columns, each as wide as its column.
    auto *labels = new QHBoxLayout;
    labels->setSpacing(0);
    // Offsets the labels by the view's frame width, so each label starts where its column starts.
    labels->setContentsMargins(view->frameWidth(), 0, 0, 0);
    const int texts[TScheduleGridModel::ColumnCount] = {100522, 100512, 100516, 100517, 100518, 100519, 100531};
    for (int column = 0; column < TScheduleGridModel::ColumnCount; ++column) {
        // Panic grids hide the time and may-start-later columns, so their labels are left out too
        // and the rest stay in line.
        if (panic && (column == TScheduleGridModel::ColTime || column == TScheduleGridModel::ColMayStartLater))
            continue;
        QLabel *label = Label(texts[column]);
        label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        // After each caption change, the column is resized so that it fits its label.
        Caption([view, label, column] { view->setColumnWidth(column, FitColumnCaption(label, view->columnWidth(column))); });
        labels->addWidget(label);
    }
    labels->addStretch(1);
    if (panic) {
        view->setObjectName(QStringLiteral("ListView6"));
        view->hideColumn(TScheduleGridModel::ColTime);
        view->hideColumn(TScheduleGridModel::ColMayStartLater);
        m_panicView = view;
        m_panicSelector = new QComboBox(tab);
        m_panicSelector->setObjectName(QStringLiteral("ComboBox10"));
        // Item 0 is a placeholder captioned later; disk items follow, so selector index i shows
        // panic list i.
        m_panicSelector->addItem(QString());
        m_panicSelector->addItems(PanicDiskItems(m_context.Snapshot.Host));
        Caption([this] { m_panicSelector->setItemText(0, LangText(100618)); });
        connect(m_panicSelector, &QComboBox::currentIndexChanged, this, &TPageActions::ShowPanicList);
        top->addWidget(Label(86));
        top->addWidget(m_panicSelector, 1);
    } else {
        view->setObjectName(QStringLiteral("ListView3"));
        m_scheduleView = view;
        m_daySelector = new QComboBox(tab);
        m_daySelector->setObjectName(QStringLiteral("ComboBox9"));
        m_daySelector->addItems(WeekdaySelectorNames());
        m_suspend = new QCheckBox(tab);
        m_suspend->setObjectName(QStringLiteral("CheckBox35"));
        Caption([this] { m_suspend->setText(LangText(100617)); });
        connect(m_daySelector, &QComboBox::currentIndexChanged, this, &TPageActions::ShowDay);
        connect(m_suspend, &QCheckBox::clicked, this,
                [this] { m_editor.ToggleSuspend(m_daySelector->currentIndex() + 1); });
        top->addWidget(Label(100510));
        top->addWidget(m_daySelector, 1);
        top->addWidget(m_suspend);
    }
    layout->addLayout(labels);
    layout->addWidget(view, 1);
    return tab;
}

QString TPageActions::ActionProgram() const
{
    const QString configured = m_context.Snapshot.ActionProgram;
    // An empty configured path falls back to the program folder plus the default name.
    return configured.isEmpty() ? GetProgramFolder() + L1(ActionProgramName) : configured;
}

QString TPageActions::SettingsFile() const
{
    // The temporary lists file sits next to the action program.
    return QFileInfo(ActionProgram()).absolutePath() + QLatin1Char('/') + L1(ActionsTempFileName);
}

void TPageActions::PreparePage()
{
    // PageFilling is set while the drive and disk lists are rebuilt.
    m_editor.PageFilling = true;
    // Clearing the combo would lose the project's drive text, so it is restored afterwards when it
    // was not empty.
    const QString kept = m_burnDrive->currentText();
    m_burnDrive->clear();
    const QIcon optical = style()->standardIcon(QStyle::SP_DriveCDIcon);
    const QStringList drives = BurnDriveEntries(m_context.Snapshot.OpticalDriveLetters);
    for (const QString &entry : drives)
        m_burnDrive->addItem(optical, entry);
    m_burnDrive->setCurrentIndex(m_burnDrive->count() > 0 ? 0 : -1);
    if (!kept.isEmpty())
        m_burnDrive->setCurrentText(kept);

    // The self-test rows come from the editor's disks, refilled from the host, so their order
    // matches that used in the Fill closure.
    m_editor.RefillDisks(m_context.Snapshot.Host);
    std::vector<TCheckRow> rows;
    for (const TSelfTestDisk &disk : m_editor.Disks()) {
        TCheckRow row;
        row.Caption = disk.Caption;
        row.Checked = disk.Checked;
        row.Tip = LangText(100697) + QLatin1Char(' ');
        rows.push_back(row);
    }
    m_selfTestModel.SetRows(std::move(rows));
    m_editor.PageFilling = false;
    // Shows the first project after preparing.
    UpdateActionConfig(0);
}

void TPageActions::FormShown()
{
    // ProjectLoading makes ShowList skip storing, so the grids load their lists without writing
    // rows back first.
    m_editor.ProjectLoading = true;
    ShowDay(m_daySelector->currentIndex());
    ShowPanicList(m_panicSelector->currentIndex());
    m_editor.ProjectLoading = false;
}

void TPageActions::UpdateActionConfig(int index)
{
    // The editor returns the project index it actually shows.
    const int shown = m_editor.UpdateActionConfig(index);
    ShowProjectControls();
    m_filling = true;
    m_projectSelector->setCurrentIndex(shown);
    m_filling = false;
    ShowEditable();
}

void TPageActions::ShowProjectControls()
{
    m_filling = true;
    const QStringList names = m_editor.ProjectNames();
    QStringList current;
    for (int i = 0; i < m_projectSelector->count(); ++i)
        current << m_projectSelector->itemText(i);
    // The items are rebuilt only when the names changed, and the old index is clamped to the new
    // count. For example, index 5 with 3 names becomes 2, and no names gives -1.
    if (current != names) {
        const int index = m_projectSelector->currentIndex();
        m_projectSelector->clear();
        m_projectSelector->addItems(names);
        m_projectSelector->setCurrentIndex(std::min(index, int(names.size()) - 1));
    }
    // When the editor shows a project, its index overrides the clamped one.
    if (m_editor.ShownIndex() >= 0)
        m_projectSelector->setCurrentIndex(m_editor.ShownIndex());
    m_typeSelector->setCurrentIndex(std::max(m_editor.Type(), 0));
    m_comment->setText(m_editor.Values().Comment);
    for (const auto &fill : m_fills)
        fill();
    const bool any = !names.isEmpty();
    // Without any project, the common controls and the delete button are disabled.
    for (QWidget *control : std::initializer_list<QWidget *>{m_typeSelector, m_comment, m_command, m_hide, m_alertOnError, m_delete})
        control->setEnabled(any);
    m_filling = false;
    ShowEditable();
}

void TPageActions::ShowEditable()
{
    // A project of a type the editor has no page for (peer transfer) can be selected but
    // not shown: the pages still hold the project shown before, which an edit would change.
    // They are closed and emptied instead; its line stays in the list as it is.
    const int selected = m_projectSelector->currentIndex();
    // The selector can point at a project other than the one the editor shows; such a project is
    // handled as foreign.
    const bool foreign = selected >= 0 && selected != m_editor.ShownIndex();
    m_filling = true;
    if (foreign) {
        m_typeSelector->setCurrentIndex(-1);
        m_comment->clear();
        m_parameterPages->setCurrentWidget(m_noParameters);
    } else if (m_parameterPages->currentWidget() == m_noParameters) {
        // Leaving the explanation page returns to the page of the selected type.
        m_parameterPages->setCurrentIndex(ProjectPageOfType(std::max(m_typeSelector->currentIndex(), 0)));
    }
    const bool any = m_projectSelector->count() > 0;
    for (QWidget *control : std::initializer_list<QWidget *>{m_typeSelector, m_comment, m_parameterPages})
        control->setEnabled(any && !foreign);
    m_filling = false;
}

void TPageActions::ShowDay(int index)
{
    if (index < 0)
        return;
    // Day index d shows weekday list d + 1; while loading, the rows shown before are not stored.
    m_editor.Schedule().ShowList(index + 1, m_editor.ProjectLoading);
    m_scheduleModel.Refresh();
    m_suspend->setChecked(m_editor.WeekdaySuspended(index + 1));
}

void TPageActions::ShowPanicList(int index)
{
    if (index < 0)
        return;
    m_editor.PanicGrid().ShowList(index, m_editor.ProjectLoading);
    m_panicModel.Refresh();
}

void TPageActions::XiButton15Click()
{
    // The suggested name is a caption followed by the project count plus 1.
    QString name = LangText(100512) + QLatin1Char(' ') + QString::number(m_context.Actions.ProjectList.size() + 1);
    if (!m_context.Prompts.InputText(this, LangText(100511), LangText(100503), name))
        return;
    const Result<int> added = m_editor.NewProject(name);
    if (!added) {
        ShowError(added.Error());
        return;
    }
    // Selects the new project; both grids refresh because their project choices changed.
    UpdateActionConfig(added.Value());
    m_scheduleModel.Refresh();
    m_panicModel.Refresh();
}

void TPageActions::XiButton16Click()
{
    const int index = m_projectSelector->currentIndex();
    if (index < 0)
        return;
    // The editor decides whether to ask; the callback gets a count from it and confirms only on a
    // Yes answer.
    const bool deleted = m_editor.DeleteProject(index, [this](int count) {
        return m_context.Prompts.Ask(this, LangText(100533) + QLatin1Char(' ') + QString::number(count), LangText(100522),
                                     false)
               == TPromptAnswer::Yes;
    });
    if (!deleted)
        return;
    ShowProjectControls();
    m_scheduleModel.Refresh();
    m_panicModel.Refresh();
}

void TPageActions::XiButton17Click()
{
    std::optional<TChainBreak> lookAt;
    // Weekday lists are 1-based, so List - 1 picks the day name in parentheses; panic List is the
    // selector index and is shown in brackets. Answering Yes stops the save and remembers the
    // chain so the page can jump to it.
    const auto askChain = [this, &lookAt](const TChainBreak &chain) {
        QString where;
        if (!chain.Panic && chain.List - 1 < m_daySelector->count())
            where = QStringLiteral(" (") + m_daySelector->itemText(chain.List - 1) + QLatin1Char(')');
        else if (chain.Panic && chain.List < m_panicSelector->count())
            where = QStringLiteral(" [") + m_panicSelector->itemText(chain.List) + QLatin1Char(']');
        const QString text = LangText(100619) + QStringLiteral("\n\n") + chain.Project + where + QStringLiteral("\n\n")
                             + LangText(100620);
        if (m_context.Prompts.Ask(this, text, LangText(166), false) != TPromptAnswer::Yes)
            return false;
        lookAt = chain;
        return true;
    };
    // Asks whether to set the tool's path, offers its default path and returns true only when the
    // input is confirmed.
    const auto askTool = [this](TToolKind kind, QString &path) {
        const int k = int(kind);
        const QString question = LangText(kToolQuestion[k]) + QLatin1Char(' ') + LangText(100644);
        if (m_context.Prompts.Ask(this, question, LangText(100645), false) != TPromptAnswer::Yes)
            return false;
        path = L1(kToolDefaults[k]);
        return m_context.Prompts.InputText(this, LangTextPlain(100564), LangText(100564), path);
    };
    const Status saved = m_editor.Save(askChain, askTool);
    if (!saved.IsOk())
        ShowError(saved.Error());
    m_scheduleModel.Refresh();
    // Shows the list that holds the broken chain, on its tab.
    if (lookAt) {
        if (lookAt->Panic) {
            // The list number is clamped to the last selector item.
            m_panicSelector->setCurrentIndex(std::min(lookAt->List, m_panicSelector->count() - 1));
            m_tabs->setCurrentIndex(TabPanic);
        } else {
            m_daySelector->setCurrentIndex(lookAt->List - 1);
            m_tabs->setCurrentIndex(TabSchedule);
        }
    }
}

bool TPageActions::StoreChanges()
{
    XiButton17Click();
    // Success is read from m_editor.SaveMark after the save, not from Save's status.
    return m_editor.SaveMark == 0;
}

void TPageActions::XiButton18Click()
{
    // Passes the shown weekday tag and panic index, so the grids reload those lists.
    const Status loaded = m_editor.Reset(m_daySelector->currentIndex() + 1, m_panicSelector->currentIndex());
    if (!loaded.IsOk())
        ShowError(loaded.Error());
    UpdateActionConfig(0);
    m_scheduleModel.Refresh();
    m_panicModel.Refresh();
}

void TPageActions::CaptionRegistryDialog(TFormAddReg &dialog)
{
    dialog.setWindowTitle(ProperCaseAccented(LangText(100666), false));
    dialog.RootLabel()->setText(LangText(100672));
    dialog.PathLabel()->setText(LangText(100673));
}

void TPageActions::AddRegistryItem()
{
    TFormAddReg dialog(m_context.Prompts, this);
    CaptionRegistryDialog(dialog);
    dialog.ResetFields();
    if (!RunRegistryDialog(dialog))
        return;
    m_editor.AddRegistryItem({dialog.Root(), dialog.Path()});
    ShowProjectControls();
}

void TPageActions::EditRegistryItem()
{
    const int index = m_registryItems->indexOfTopLevelItem(m_registryItems->currentItem());
    // Items with an empty path are not opened for editing.
    if (index < 0 || m_editor.RegistryItems()[index].Path.isEmpty())
        return;
    TFormAddReg dialog(m_context.Prompts, this);
    CaptionRegistryDialog(dialog);
    dialog.XiButton3()->setText(LangText(266));
    dialog.XiButton1()->setText(LangText(267));
    dialog.SetItem(m_editor.RegistryItems()[index].Root, m_editor.RegistryItems()[index].Path);
    if (!RunRegistryDialog(dialog))
        return;
    m_editor.ReplaceRegistryItem(index, {dialog.Root(), dialog.Path()});
    ShowProjectControls();
    // Reselects the edited item after the refill rebuilt the tree.
    m_registryItems->setCurrentItem(m_registryItems->topLevelItem(index));
}

void TPageActions::RemoveRegistryItem()
{
    const int index = m_registryItems->indexOfTopLevelItem(m_registryItems->currentItem());
    if (index < 0)
        return;
    m_editor.RemoveRegistryItem(index);
    ShowProjectControls();
}

void TPageActions::SettingsClick()
{
    // Only one settings run at a time.
    if (m_runner.Running())
        return;
    const int selected = m_projectSelector->currentIndex();
    // Without the program, the current project is stored and the editor is told that the run never
    // started.
    if (!QFileInfo(ActionProgram()).isExecutable()) {
        m_editor.StoreCurrentProject();
        ShowError(L1(kActionProgramMissing));
        m_editor.AfterProjectConfig(TProgramRunner::NotStarted, SettingsFile(), selected);
        return;
    }
    // Writes the lists to the file the action program reads; if the write fails, nothing is
    // started.
    const Status written = m_editor.WriteSettingsFile(SettingsFile());
    if (!written.IsOk()) {
        ShowError(written.Error());
        return;
    }
    // Falls back to "EN" when no interface language is set.
    QString language = UILanguageCode();
    if (language.isEmpty())
        language = QStringLiteral("EN");
    const QStringList arguments = {QStringLiteral("/ENTCFG"), QStringLiteral("/NOFILES"),
                                   QStringLiteral("/LANG=") + language,
                                   QStringLiteral("/CONFIG=") + m_projectSelector->currentText()};
    // The page stays disabled until RunFinished.
    SetBusy(true);
    m_runner.Start(ActionProgram(), arguments);
}

void TPageActions::RunFinished(int exitCode)
{
    SetBusy(false);
    // When the editor takes over the results of the run, the project controls and both grids are
    // refreshed.
    if (m_editor.AfterProjectConfig(exitCode, SettingsFile(), m_projectSelector->currentIndex())) {
        ShowProjectControls();
        m_scheduleModel.Refresh();
        m_panicModel.Refresh();
    }
}

void TPageActions::SetBusy(bool busy)
{
    m_content->setEnabled(!busy);
    Q_EMIT Busy(busy);
}

} // namespace kvl
