/*
 * Builds the configuration dialog's pages and sets their captions in the current language. Each
 * builder creates its controls under fixed object names and connects buttons to the dialog's
 * slots. Later code finds a control again through findChild on its name, so these names bind
 * widgets, captions and values together. InitLang walks the caption table, rebuilds the page list
 * (the database page only when its tool is found, the Webhooks page last) and gives OK, Apply and
 * Cancel Alt letters. TEventTypeItems presents the working copy's event log flags and alert texts
 * as a two-column table.
 */
#include "console/form_configuration.h"
#include "console/configuration_webhook_page.h"
#include "console/form_configuration_parts.h"

#include "console/form_alert_config.h"
#include "console/form_model_thresholds.h"
#include "console/main_images.h"
#include "console/menu_mnemonics.h"
#include "core/alerts/alert_sound.h"
#include "core/alerts/smtp_sender.h"
#include "core/model/drive_database.h"
#include "foundation/lang_text.h"
#include "foundation/network.h"
#include "foundation/platform/computer_browse.h"
#include "foundation/system_info.h"
#include "foundation/widgets/check_list.h"
#include "foundation/widgets/context_help.h"
#include "foundation/widgets/form_tools.h"
#include "foundation/widgets/limit_spin_box.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kvl {

namespace {

// Image numbers indexed by page number, in the order BuildPages stacks the pages;
// ConfigurationPageImage clamps its index into this table.
constexpr int kPageImages[kConfigurationPageCount] = {6, 11, 23, 14, 9, 18, 26};
// Numbered text used for the window title.
constexpr int kTextConfiguration = 24;
// These two texts do not come from the numbered language texts, so they stay the same in every
// language.
constexpr char kStoreInDatabaseText[] = "Store disk status information in database";
constexpr char kDatabaseText[] = "Database";
// Alert cells are drawn in this colour and underlined so they read as clickable.
const QColor kLinkBlue(0x00, 0x00, 0xFF);

// The language combo box takes its items in this order, so an item's index is its position here.
const char *const kLanguages[] = {
    "English", "Magyar",   "Français", "Romanian", "Russian",   "German",     "Chinese", "Chinese (traditional)",
    "Italian", "Spanish",  "Portuguese-Br", "Czech", "Dutch",   "Ukrainian",  "Swedish", "Greek",
    "Bulgarian", "Finnish", "Arabic",  "Turkish",  "Belarusian", "Dansk",     "Polish",  "Macedonian",
    "Indonesian", "Slovak", "Japanese"};

// Captions of labels, check boxes and buttons by numbered text; Plain: LangTextPlain.
struct TCaption {
    // Object name of the widget, looked up by findChild in InitLang.
    const char *Name;
    // Number of the language text shown on the widget.
    int Text;
    // Chooses LangTextPlain instead of LangText for the text.
    bool Plain;
};
// InitLang walks every entry. Several entries share one text: for example, 353 serves all three
// background buttons and 325 both port labels. A name with no widget is skipped, because
// qobject_cast of null gives null.
const TCaption kCaptions[] = {
    {"LabelFrequency", 245, false},       {"LabelLanguage", 18, false},
    {"LabelTempUnit", 146, false},        {"CheckBoxAutoStart", 200093, false},
    {"CheckBoxExitConfirm", 200094, false}, {"CheckBoxStartWithWindows", 200125, false},
    {"CheckBoxDisplayMain", 104, false},  {"CheckBoxMinimiseOnClose", 200126, false},
    {"CheckBoxDashboardAtStart", 200127, false}, {"CheckBoxFlashDashboard", 200136, false},
    {"CheckBoxAcceptConnections", 200137, false}, {"LabelIncomingPort", 325, false},
    {"CheckBoxAutoExclude", 200138, false}, {"LabelOfflineDays", 319, false},
    {"CheckBoxClientThresholds", 200139, false}, {"GroupBoxHealth", 330, true},
    {"GroupBoxTemp", 145, true},          {"CheckBoxEnableModelSpecificThresholds", 200140, false},
    {"CheckBoxEnableModelSpecificHealthThresholds", 200148, false},
    {"XiButtonModelSpecThresholds", 200239, false}, {"XiButtonModelSpecHealthThresholds", 200239, false},
    {"CheckBoxTrayIcon", 200149, false},  {"CheckBoxWorstTemp", 347, false},
    {"CheckBoxWorstHealth", 356, false},  {"ButtonGB", 353, false},
    {"ButtonYB", 353, false},             {"ButtonRB", 353, false},
    {"ButtonGF", 354, false},             {"ButtonYF", 354, false},
    {"ButtonRF", 354, false},             {"LabelEventCount", 200156, false},
    {"LabelEventHint", 200157, false},    {"GroupBoxSound", 261, true},
    {"XiButtonSelectSoundFile", 262, false}, {"CheckBoxRepeatSound", 446, false},
    {"CheckBoxPCSpeaker", 447, false},    {"XiButtonTestSound", 458, false},
    {"CheckBoxCustomMessage", 341, false}, {"XiButtonSelectCustomMessage", 30, false},
    {"LabelNetSend", 332, false},         {"XiButtonBrowseNetTarget", 30, false},
    {"XiButtonSendTest", 448, false},     {"LabelMailAccount", 200158, false},
    {"LabelSenderName", 132, false},      {"LabelSenderMail", 133, false},
    {"LabelRcptMail", 134, false},        {"LabelSMTPServer", 135, false},
    {"LabelSMTPPort", 325, false},        {"LabelCC", 561, false},
    {"LabelBCC", 562, false},             {"GroupBoxAuthentication", 136, false},
    {"LabelSMTPUser", 137, false},        {"LabelSMTPPass", 138, false},
    {"CheckBoxDialup", 339, false},       {"CheckBoxCloseDial", 340, false},
    {"CheckBoxOneMail", 200236, false},   {"CheckBoxUseSSL", 753, false},
    {"XiButtonMailTest", 314, false},     {"XiButtonConfigureDatabase", 579, false},
    {"XiButtonOk", 266, false},           {"XiButtonApply", 200150, false},
    {"XiButtonCancel", 267, false},
};

} // namespace

// The default branch names the database page and also any page number not listed.
QString ConfigurationPageCaption(int page)
{
    switch (page) {
    case PagePreferences:
        return LangTextPlain(14).trimmed();
    case PageThresholds:
        return LangText(200078);
    case PageTrayIcon:
        return LangText(13);
    case PageEvents:
        return LangText(200079);
    case PageAlerts:
        return LangTextPlain(127);
    case PageEmail:
        return LangTextPlain(130);
    case kWebhookPage:
        return QStringLiteral("Webhooks");
    default:
        return QLatin1String(kDatabaseText);
    }
}

// The Webhooks page has its own image outside kPageImages. Other numbers are clamped to the table,
// so with seven pages a page number of 9 uses index 6, which is image 26.
QIcon ConfigurationPageImage(int page)
{
    if (page == kWebhookPage)
        return MainImage(kWebhookPageImage);
    return MainImage(kPageImages[qBound(0, page, kConfigurationPageCount - 1)]);
}

// Only a reference to the model is kept, so the model must outlive the item model; the dialog owns
// both.
TEventTypeItems::TEventTypeItems(TConfigurationModel &model, QObject *parent) : QAbstractTableModel(parent), m_model(model)
{
}

// A flat table: one row per event type at the root and no children below any row.
int TEventTypeItems::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : TServerSettings::EventTypeCount;
}

int TEventTypeItems::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

// Row r shows event type r + 1, because event types are numbered from 1; row 0 therefore reads
// LogFlags[1].
QVariant TEventTypeItems::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const int type = index.row() + 1;
    const QString &alerts = m_model.EventAlertText(type);
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == 0 ? EventTypeCaption(type) : alerts;
    case Qt::DecorationRole:
        // The logging flag is drawn as a check box icon rather than through Qt's check state, so
        // toggling goes through ToggleRequested instead of setData.
        return index.column() == 0 ? QVariant(CheckBoxIcon(m_model.Edited.LogFlags[size_t(type)])) : QVariant();
    // Every alert cell opens the alert kinds on a click, "None" too: all look alike.
    case Qt::ForegroundRole:
        return index.column() == 1 ? QVariant(kLinkBlue) : QVariant();
    case Qt::FontRole:
        if (index.column() == 1) {
            QFont font;
            font.setUnderline(true);
            return font;
        }
        return {};
    case Qt::ToolTipRole:
        return m_model.EventToolTip(type);
    // UserRole gives back the event type number, so a caller holding an index needs no row-to-type
    // arithmetic.
    case Qt::UserRole:
        return type;
    default:
        return {};
    }
}

QVariant TEventTypeItems::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Only horizontal display text is provided; every other orientation or role returns an empty
    // QVariant.
    return section == 0 ? LangText(200141) : LangTextPlain(127);
}

// Marks every cell and both headers as changed. It is used after a flag is toggled and after a
// language change, when both texts and icons may differ.
void TEventTypeItems::Refresh()
{
    emit dataChanged(index(0, 0), index(TServerSettings::EventTypeCount - 1, 1));
    emit headerDataChanged(Qt::Horizontal, 0, 1);
}

// Builds the page list on the left, the header and page stack on the right, and the three dialog
// buttons below them.
void TFormConfiguration::BuildPages()
{
    auto *layout = new QVBoxLayout(this);
    auto *middle = new QHBoxLayout;
    m_pageList = MakeNamed<QListWidget>(this, "ListView1");
    m_pageList->setFixedWidth(ScaleByDPI(170));
    m_pageList->setIconSize(QSize(16, 16));
    middle->addWidget(m_pageList);
    auto *right = new QVBoxLayout;
    m_header = MakeNamed<QLabel>(this, "Image14");
    m_header->setFixedHeight(ScaleByDPI(24));
    m_header->setMinimumWidth(ScaleByDPI(300));
    right->addWidget(m_header);
    m_pages = MakeNamed<QStackedWidget>(this, "PageControl2");
    // The array order gives each page its stack index and its help context: page p sits at stack
    // index p with context HelpContext + 1 + p.
    QWidget *pages[kConfigurationPageCount] = {BuildPreferencesPage(), BuildThresholdsPage(), BuildTrayPage(), BuildEventsPage(),
                                  BuildAlertsPage(),      BuildEmailPage(),      BuildDatabasePage()};
    for (int page = 0; page < kConfigurationPageCount; ++page) {
        SetHelpContext(pages[page], HelpContext + 1 + page);
        m_pages->addWidget(pages[page]);
    }
    // The Webhooks page is stacked after all the numbered pages and borrows the alerts page's help
    // context.
    m_webhookPage = new TWebhookPage(this);
    m_webhookPage->setObjectName(QStringLiteral("PageWebhooks"));
    SetHelpContext(m_webhookPage, HelpContext + 1 + PageAlerts);
    m_pages->addWidget(m_webhookPage);
    // The page list stands for the page it shows: F1 there opens that page's topic.
    // The Webhooks page has no topic of its own: the alerts page's topic tells of alerts.
    const auto listFollowsPage = [this](int page) {
        SetHelpContext(m_pageList, HelpContext + 1 + (page == kWebhookPage ? int(PageAlerts) : page));
    };
    // The initial context is set by hand because currentChanged fires only when the index later
    // changes.
    listFollowsPage(0);
    connect(m_pages, &QStackedWidget::currentChanged, this, listFollowsPage);
    right->addWidget(m_pages, 1);
    middle->addLayout(right, 1);
    layout->addLayout(middle, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = MakeNamed<QPushButton>(this, "XiButtonOk");
    // As the default button, OK is triggered by Enter from most controls.
    m_ok->setDefault(true);
    m_apply = MakeNamed<QPushButton>(this, "XiButtonApply");
    m_cancel = MakeNamed<QPushButton>(this, "XiButtonCancel");
    for (QPushButton *button : {m_ok, m_apply, m_cancel})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &TFormConfiguration::OkClicked);
    connect(m_apply, &QPushButton::clicked, this, &TFormConfiguration::ApplyClicked);
    connect(m_cancel, &QPushButton::clicked, this, &TFormConfiguration::CancelClicked);
    // A list row maps to a stack index through ConfigurationStackIndex, since the list may lack
    // the database page. Row -1, from a cleared list, leaves the stack alone but still updates the
    // header.
    connect(m_pageList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            m_pages->setCurrentIndex(ConfigurationStackIndex(m_pageList, row));
        UpdateHeader();
    });
}

// Creates the controls only. Captions come from InitLang, and values are set elsewhere through the
// object names.
QWidget *TFormConfiguration::BuildPreferencesPage()
{
    auto *page = new QWidget(this);
    auto *grid = new QGridLayout(page);
    int row = 0;
    grid->addWidget(MakeNamed<QLabel>(page, "LabelFrequency"), row, 0);
    auto *track = MakeNamed<QSlider>(page, "TrackBar1");
    track->setOrientation(Qt::Horizontal);
    // Fifteen steps, 0 to 14; the label beside the slider shows FrequencyLabel of the step.
    track->setRange(0, 14);
    grid->addWidget(track, row, 1);
    auto *interval = MakeNamed<QLabel>(page, "Label30");
    grid->addWidget(interval, row++, 2);
    // The interval label follows every value change, including values set from code.
    connect(track, &QSlider::valueChanged, interval, [interval](int value) { interval->setText(FrequencyLabel(value)); });
    grid->addWidget(MakeNamed<QLabel>(page, "LabelLanguage"), row, 0);
    auto *lang = MakeNamed<QComboBox>(page, "ComboBoxLang");
    for (const char *name : kLanguages)
        lang->addItem(QString::fromUtf8(name));
    grid->addWidget(lang, row++, 1);
    grid->addWidget(MakeNamed<QLabel>(page, "LabelTempUnit"), row, 0);
    auto *unit = MakeNamed<QComboBox>(page, "ComboBoxTempUnit");
    unit->addItems({QStringLiteral(u"Celsius (\u00B0C)"), QStringLiteral(u"Fahrenheit (\u00B0F)")});
    grid->addWidget(unit, row++, 1);
    for (const char *name : {"CheckBoxAutoStart", "CheckBoxExitConfirm", "CheckBoxStartWithWindows",
                             "CheckBoxDisplayMain", "CheckBoxMinimiseOnClose", "CheckBoxDashboardAtStart",
                             "CheckBoxFlashDashboard", "CheckBoxAcceptConnections"})
        grid->addWidget(MakeNamed<QCheckBox>(page, name), row++, 0, 1, 3);
    grid->addWidget(MakeNamed<QLabel>(page, "LabelIncomingPort"), row, 0);
    auto *port = MakeNamed<QLineEdit>(page, "EditIncomingPort");
    // A port number has at most five digits (65535), so longer text is cut off while typing.
    port->setMaxLength(5);
    grid->addWidget(port, row++, 1);
    grid->addWidget(MakeNamed<QCheckBox>(page, "CheckBoxAutoExclude"), row++, 0, 1, 3);
    grid->addWidget(MakeNamed<QSpinBox>(page, "SpinEditExcludeDays"), row, 1);
    grid->addWidget(MakeNamed<QLabel>(page, "LabelOfflineDays"), row++, 2);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    return page;
}

// Builds the health and temperature limit groups and the switches for per-model limits.
QWidget *TFormConfiguration::BuildThresholdsPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(MakeNamed<QCheckBox>(page, "CheckBoxClientThresholds"));
    // Lays out one group box in three rows, one for each band, with a swatch in column 0. The
    // upper limit box sits in row 0 and the lower limit box in row 2; the middle row's label spans
    // three columns and has no limit.
    const auto band = [this](QGroupBox *box, const char *hi, const char *lo, const char *labels[4],
                             const char *unitName) {
        auto *grid = new QGridLayout(box);
        // A swatch beside each band: good, warning, critical; the limits between them.
        for (int i = 0; i < 3; ++i) {
            // The swatch name joins the unit letter and the row: unit "T" and i = 2 give
            // "ShapeT2".
            auto *swatch = MakeNamed<QLabel>(box, (QByteArray("Shape") + unitName + QByteArray::number(i)).constData());
            swatch->setFixedSize(ScaleByDPI(14), ScaleByDPI(14));
            grid->addWidget(swatch, i, 0);
        }
        grid->addWidget(MakeNamed<QLabel>(box, labels[0]), 0, 1);
        grid->addWidget(MakeNamed<TLimitSpinBox>(box, hi), 0, 2);
        grid->addWidget(MakeNamed<QLabel>(box, labels[1]), 1, 1, 1, 3);
        grid->addWidget(MakeNamed<QLabel>(box, labels[2]), 2, 1);
        grid->addWidget(MakeNamed<TLimitSpinBox>(box, lo), 2, 2);
        grid->addWidget(MakeNamed<QLabel>(box, labels[3]), 0, 3);
        grid->setColumnStretch(3, 1);
    };
    auto *health = MakeNamed<QGroupBox>(page, "GroupBoxHealth");
    const char *healthLabels[4] = {"LabelGH", "LabelYH", "LabelRH", "LabelPercent"};
    band(health, "SpinEditHICond", "SpinEditLOCond", healthLabels, "H");
    layout->addWidget(health);
    auto *temp = MakeNamed<QGroupBox>(page, "GroupBoxTemp");
    const char *tempLabels[4] = {"LabelGL", "LabelYL", "LabelRL", "LabelTU1"};
    band(temp, "SpinEditYelTemp", "SpinEditRedTemp", tempLabels, "T");
    // The critical temperature has its own unit label.
    static_cast<QGridLayout *>(temp->layout())->addWidget(MakeNamed<QLabel>(temp, "LabelTU2"), 2, 3);
    layout->addWidget(temp);
    auto *models = new QGridLayout;
    models->addWidget(MakeNamed<QCheckBox>(page, "CheckBoxEnableModelSpecificThresholds"), 0, 0);
    models->addWidget(MakeNamed<QPushButton>(page, "XiButtonModelSpecThresholds"), 0, 1);
    models->addWidget(MakeNamed<QCheckBox>(page, "CheckBoxEnableModelSpecificHealthThresholds"), 1, 0);
    models->addWidget(MakeNamed<QPushButton>(page, "XiButtonModelSpecHealthThresholds"), 1, 1);
    layout->addLayout(models);
    layout->addStretch();
    // findChild searches the whole dialog, because the page is already a child of it. Each name
    // must be unique across all pages, or the first match would be connected.
    connect(findChild<QPushButton *>(QStringLiteral("XiButtonModelSpecThresholds")), &QPushButton::clicked, this,
            [this] { EditModelList(TModelListKind::Temperature); });
    connect(findChild<QPushButton *>(QStringLiteral("XiButtonModelSpecHealthThresholds")), &QPushButton::clicked,
            this, [this] { EditModelList(TModelListKind::Health); });
    // Any change to the four limits calls LimitsChanged, including changes made from code.
    for (const char *name : {"SpinEditHICond", "SpinEditLOCond", "SpinEditYelTemp", "SpinEditRedTemp"})
        connect(findChild<QSpinBox *>(QLatin1String(name)), &QSpinBox::valueChanged, this,
                &TFormConfiguration::LimitsChanged);
    return page;
}

// Each row holds the example image and the background and foreground buttons for one tray state.
// ChooseTrayColor receives 2·i for a background and 2·i + 1 for a foreground: green gets 0 and 1,
// yellow 2 and 3, red 4 and 5.
QWidget *TFormConfiguration::BuildTrayPage()
{
    auto *page = new QWidget(this);
    auto *grid = new QGridLayout(page);
    int row = 0;
    for (const char *name : {"CheckBoxTrayIcon", "CheckBoxWorstTemp", "CheckBoxWorstHealth"})
        grid->addWidget(MakeNamed<QCheckBox>(page, name), row++, 0, 1, 3);
    const char *images[3] = {"ImageG", "ImageY", "ImageR"};
    const char *backgrounds[3] = {"ButtonGB", "ButtonYB", "ButtonRB"};
    const char *foregrounds[3] = {"ButtonGF", "ButtonYF", "ButtonRF"};
    for (int i = 0; i < 3; ++i) {
        auto *image = MakeNamed<QLabel>(page, images[i]);
        image->setFixedSize(ScaleByDPI(64), ScaleByDPI(32));
        grid->addWidget(image, row, 0);
        auto *background = MakeNamed<QPushButton>(page, backgrounds[i]);
        auto *foreground = MakeNamed<QPushButton>(page, foregrounds[i]);
        grid->addWidget(background, row, 1);
        grid->addWidget(foreground, row++, 2);
        connect(background, &QPushButton::clicked, this, [this, i] { ChooseTrayColor(2 * i); });
        connect(foreground, &QPushButton::clicked, this, [this, i] { ChooseTrayColor(2 * i + 1); });
    }
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(3, 1);
    return page;
}

QWidget *TFormConfiguration::BuildEventsPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    auto *count = new QHBoxLayout;
    count->addWidget(MakeNamed<QLabel>(page, "LabelEventCount"));
    count->addWidget(MakeNamed<QSpinBox>(page, "SpinEditEventCount"));
    count->addStretch();
    layout->addLayout(count);
    // The item model reads and writes the working copy m_model, so a toggle changes only the copy
    // until it is applied.
    m_eventItems = new TEventTypeItems(m_model, this);
    m_eventList = MakeNamed<TCheckListView>(page, "ListViewLogEventTypes");
    m_eventList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_eventList->setModel(m_eventItems);
    m_eventList->setColumnWidth(0, ScaleByDPI(220));
    // Mouse tracking lets the viewport receive moves even with no button held.
    m_eventList->setMouseTracking(true);
    // The filter sits on both the viewport, which receives the mouse events, and the view itself,
    // which receives the key events, so the dialog's eventFilter sees both.
    m_eventList->viewport()->installEventFilter(this);
    m_eventList->installEventFilter(this);
    // Row r flips the flag of event type r + 1 in the working copy; Refresh then redraws the check
    // box icons.
    connect(m_eventList, &TCheckListView::ToggleRequested, this, [this](int row) {
        bool &flag = m_model.Edited.LogFlags[size_t(row + 1)];
        flag = !flag;
        m_eventItems->Refresh();
    });
    layout->addWidget(m_eventList, 1);
    layout->addWidget(MakeNamed<QLabel>(page, "LabelEventHint"));
    return page;
}

// Builds the sound, custom message and network message controls and connects their buttons.
QWidget *TFormConfiguration::BuildAlertsPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    auto *sound = MakeNamed<QGroupBox>(page, "GroupBoxSound");
    auto *soundGrid = new QGridLayout(sound);
    auto *soundFile = MakeNamed<QLabel>(sound, "LabelSoundAlertFile");
    soundFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    soundGrid->addWidget(soundFile, 0, 0, 1, 2);
    soundGrid->addWidget(MakeNamed<QPushButton>(sound, "XiButtonSelectSoundFile"), 0, 2);
    soundGrid->addWidget(MakeNamed<QCheckBox>(sound, "CheckBoxRepeatSound"), 1, 0);
    soundGrid->addWidget(MakeNamed<QCheckBox>(sound, "CheckBoxPCSpeaker"), 2, 0);
    soundGrid->addWidget(MakeNamed<QPushButton>(sound, "XiButtonTestSound"), 2, 2);
    soundGrid->setColumnStretch(1, 1);
    layout->addWidget(sound);
    auto *message = new QGridLayout;
    message->addWidget(MakeNamed<QCheckBox>(page, "CheckBoxCustomMessage"), 0, 0, 1, 2);
    message->addWidget(MakeNamed<QLabel>(page, "LabelCustomMessage"), 1, 0);
    message->addWidget(MakeNamed<QPushButton>(page, "XiButtonSelectCustomMessage"), 1, 2);
    message->addWidget(MakeNamed<QLabel>(page, "LabelNetSend"), 2, 0, 1, 3);
    message->addWidget(MakeNamed<QLineEdit>(page, "EditNetSendTarget"), 3, 0, 1, 2);
    message->addWidget(MakeNamed<QPushButton>(page, "XiButtonBrowseNetTarget"), 3, 2);
    message->addWidget(MakeNamed<QPushButton>(page, "XiButtonSendTest"), 4, 2);
    message->setColumnStretch(1, 1);
    layout->addLayout(message);
    layout->addStretch();
    // Looks a button up by name, so it may be called only after MakeNamed has created that button.
    const auto clicked = [this](const char *name, void (TFormConfiguration::*slot)()) {
        connect(findChild<QPushButton *>(QLatin1String(name)), &QPushButton::clicked, this, slot);
    };
    clicked("XiButtonSelectSoundFile", &TFormConfiguration::SelectSoundFile);
    clicked("XiButtonTestSound", &TFormConfiguration::TestSound);
    clicked("XiButtonSelectCustomMessage", &TFormConfiguration::SelectCustomMessageFile);
    clicked("XiButtonBrowseNetTarget", &TFormConfiguration::BrowseNetTarget);
    clicked("XiButtonSendTest", &TFormConfiguration::SendTestNetMessage);
    return page;
}

// Builds the account picker, the address and server fields, the authentication group and the mail
// test button.
QWidget *TFormConfiguration::BuildEmailPage()
{
    auto *page = new QWidget(this);
    auto *grid = new QGridLayout(page);
    int row = 0;
    grid->addWidget(MakeNamed<QLabel>(page, "LabelMailAccount"), row, 0);
    auto *accounts = MakeNamed<QComboBox>(page, "ComboBox3");
    grid->addWidget(accounts, row++, 1, 1, 3);
    // activated fires only on a choice made by the user, not when code sets the current index, so
    // filling the combo does not call ChooseMailAccount.
    connect(accounts, &QComboBox::activated, this, &TFormConfiguration::ChooseMailAccount);
    // Label and edit name pairs, laid out one per row in this order.
    const std::pair<const char *, const char *> fields[] = {{"LabelSenderName", "EditSenderName"},
                                                            {"LabelSenderMail", "EditSenderMail"},
                                                            {"LabelRcptMail", "EditRcptMail"},
                                                            {"LabelCC", "EditCC"},
                                                            {"LabelBCC", "EditBCC"},
                                                            {"LabelSMTPServer", "EditSMTPServer"}};
    for (const auto &[label, edit] : fields) {
        grid->addWidget(MakeNamed<QLabel>(page, label), row, 0);
        grid->addWidget(MakeNamed<QLineEdit>(page, edit), row++, 1, 1, 3);
    }
    grid->addWidget(MakeNamed<QLabel>(page, "LabelSMTPPort"), row, 0);
    auto *port = MakeNamed<QLineEdit>(page, "EditSMTPPort");
    port->setMaxLength(5);
    grid->addWidget(port, row++, 1);
    auto *auth = MakeNamed<QGroupBox>(page, "GroupBoxAuthentication");
    auto *authGrid = new QGridLayout(auth);
    authGrid->addWidget(MakeNamed<QLabel>(auth, "LabelSMTPUser"), 0, 0);
    authGrid->addWidget(MakeNamed<QLineEdit>(auth, "EditSMTPUser"), 0, 1);
    authGrid->addWidget(MakeNamed<QLabel>(auth, "LabelSMTPPass"), 1, 0);
    auto *password = MakeNamed<QLineEdit>(auth, "EditSMTPPass");
    password->setEchoMode(QLineEdit::Password);
    authGrid->addWidget(password, 1, 1);
    authGrid->addWidget(MakeNamed<QCheckBox>(auth, "CheckBoxUseSSL"), 2, 0);
    // TLS has its own box; InitLang derives its caption from the SSL text.
    authGrid->addWidget(MakeNamed<QCheckBox>(auth, "CheckBoxUseTLS"), 2, 1);
    grid->addWidget(auth, row++, 0, 1, 4);
    for (const char *name : {"CheckBoxDialup", "CheckBoxCloseDial", "CheckBoxOneMail"})
        grid->addWidget(MakeNamed<QCheckBox>(page, name), row++, 0, 1, 4);
    // This system has no dial-up connections: the two switches would do nothing. Their
    // settings are kept as they are stored.
    for (const char *name : {"CheckBoxDialup", "CheckBoxCloseDial"})
        page->findChild<QCheckBox *>(QLatin1String(name))->hide();
    auto *test = MakeNamed<QPushButton>(page, "XiButtonMailTest");
    grid->addWidget(test, row++, 3);
    // MailTest's result is ignored here: a click that starts nothing leaves nothing more to do.
    connect(test, &QPushButton::clicked, this, [this] { MailTest(); });
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(2, 1);
    return page;
}

// Holds the store-in-database switch and the button that opens the database program's setup.
QWidget *TFormConfiguration::BuildDatabasePage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(MakeNamed<QCheckBox>(page, "CheckBoxStoreInDatabase"));
    auto *configure = MakeNamed<QPushButton>(page, "XiButtonConfigureDatabase");
    layout->addWidget(configure, 0, Qt::AlignLeft);
    layout->addStretch();
    connect(configure, &QPushButton::clicked, this, &TFormConfiguration::ConfigureDatabase);
    return page;
}

// May run again after a language change. The page list keeps its current row unless firstTime is
// set or that row no longer exists.
void TFormConfiguration::InitLang(bool firstTime)
{
    // The desktop adds the program's name (the application's display name) after every
    // window's own title: naming it here as well showed it twice.
    setWindowTitle(LangTextPlain(kTextConfiguration));
    for (const TCaption &caption : kCaptions) {
        const QString text = caption.Plain ? LangTextPlain(caption.Text) : LangText(caption.Text);
        QObject *object = findChild<QObject *>(QLatin1String(caption.Name));
        // Only labels, buttons and group boxes take a caption; any other widget type under a
        // listed name is left unchanged.
        if (auto *label = qobject_cast<QLabel *>(object))
            label->setText(text);
        else if (auto *button = qobject_cast<QAbstractButton *>(object))
            button->setText(text);
        else if (auto *box = qobject_cast<QGroupBox *>(object))
            box->setTitle(text);
    }
    // The TLS caption is the SSL text with "SSL" replaced, so "Use SSL" becomes "Use TLS
    // (STARTTLS)".
    QString tls = LangText(753);
    tls.replace(QLatin1String("SSL"), QLatin1String("TLS (STARTTLS)"));
    findChild<QCheckBox *>(QStringLiteral("CheckBoxUseTLS"))->setText(tls);
    findChild<QCheckBox *>(QStringLiteral("CheckBoxStoreInDatabase"))->setText(QLatin1String(kStoreInDatabaseText));
    const auto setLabel = [this](const char *name, const QString &text) {
        findChild<QLabel *>(QLatin1String(name))->setText(text);
    };
    // Each band label joins two texts with ": "; the health and temperature labels use the second
    // texts in opposite order.
    setLabel("LabelGH", LangText(200091) + QLatin1String(": ") + LangText(351));
    setLabel("LabelRH", LangText(200092) + QLatin1String(": ") + LangText(348));
    setLabel("LabelGL", LangText(200091) + QLatin1String(": ") + LangText(348));
    setLabel("LabelRL", LangText(200092) + QLatin1String(": ") + LangText(351));
    setLabel("LabelPercent", QStringLiteral("%"));

    // The row is read before the list is cleared, so it can be restored after the refill.
    const int current = m_pageList->currentRow();
    // Blocks currentRowChanged while the list is cleared and refilled; the stack and header are
    // then set once below.
    const QSignalBlocker block(m_pageList);
    m_pageList->clear();
    // The loop stops at the database page, so without the tool the list shows only the pages
    // before it.
    const bool database = IsDatabaseToolPresent(ProgramFolder);
    for (int page = 0; page < kConfigurationPageCount; ++page) {
        if (page == PageDatabase && !database)
            break;
        m_pageList->addItem(new QListWidgetItem(ConfigurationPageImage(page), ConfigurationPageCaption(page)));
    }
    auto *webhooks = new QListWidgetItem(ConfigurationPageImage(kWebhookPage), ConfigurationPageCaption(kWebhookPage));
    // Tags the Webhooks item with its page number, because its row position does not match its
    // page.
    webhooks->setData(Qt::UserRole, kWebhookPage);
    m_pageList->addItem(webhooks);
    // A row past the end falls back to 0. With the database page last, the list holds 8 rows with
    // the tool and 7 without, so Webhooks at row 7 falls back to row 0 once the tool is gone.
    m_pageList->setCurrentRow(firstTime || current < 0 || current >= m_pageList->count() ? 0 : current);
    // Set directly, because the blocked list emitted no currentRowChanged.
    m_pages->setCurrentIndex(ConfigurationStackIndex(m_pageList, m_pageList->currentRow()));
    // Redraws the event names and headers in the new language.
    m_eventItems->Refresh();
    UpdateHeader();
    // Runs last, after every caption holds its final text.
    AssignDialogButtonLetters();
}

void TFormConfiguration::AssignDialogButtonLetters()
{
    // OK, Apply and Cancel stand under every page: each gets an Alt letter that no control
    // of any page has, so the letter acts the same whichever page is shown.
    QStringList captions;
    // Widgets inside another top-level window parented to the dialog are skipped, and so are the
    // three buttons themselves.
    for (QWidget *widget : findChildren<QWidget *>()) {
        if (widget == m_ok || widget == m_apply || widget == m_cancel || widget->window() != this)
            continue;
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            captions << button->text();
        else if (auto *label = qobject_cast<QLabel *>(widget))
            captions << label->text();
        else if (auto *group = qobject_cast<QGroupBox *>(widget))
            captions << group->title();
    }
    // Only the letters the controls mark count: the others get none of their own here.
    captions.removeIf([](const QString &caption) {
        return WithoutMnemonic(caption) == QString(caption).replace(QLatin1String("&&"), QLatin1String("&"));
    });
    // The three buttons' captions start at this index in the list.
    const qsizetype first = captions.size();
    for (QPushButton *button : {m_ok, m_apply, m_cancel})
        captions << button->text();
    // AssignMnemonics returns the captions in the same order, so the buttons' new texts are read
    // at first, first + 1 and first + 2.
    const QStringList assigned = AssignMnemonics(captions);
    m_ok->setText(assigned[first]);
    m_apply->setText(assigned[first + 1]);
    m_cancel->setText(assigned[first + 2]);
}

} // namespace kvl
