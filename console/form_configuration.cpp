/*
 * Runs the configuration dialog. Its controls, found by object name, are copied to and from a
 * working copy of the settings in m_model, and only ApplyChanges writes that copy back into the
 * live settings. Binding tables pair each check box, line edit, file label and spin box with a
 * settings field, so ModelToControls and ControlsToModel move all of them the same way. The
 * threshold spin boxes bound one another through LimitsChanged, and LimitsAccepted checks them
 * before any apply. File, colour and alert-kind pickers, message boxes, the mailer and the sound
 * test go through replaceable members when those are set, and otherwise through the standard Qt
 * dialogs or not at all.
 */
#include "console/form_configuration.h"
#include "console/configuration_webhook_page.h"
#include "console/form_configuration_parts.h"

#include "console/form_alert_config.h"
#include "console/form_model_thresholds.h"
#include "console/host_list_rows.h"
#include "console/main_images.h"
#include "core/alerts/alert_sound.h"
#include "core/alerts/smtp_sender.h"
#include "core/model/drive_database.h"
#include "foundation/lang_text.h"
#include "foundation/log.h"
#include "foundation/network.h"
#include "foundation/system_info.h"
#include "foundation/widgets/check_list.h"
#include "foundation/widgets/computer_browse_dialog.h"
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
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kvl {

namespace {

constexpr int kTextTitle = 200020;
constexpr int kTextSoundTest = 458;
constexpr int kTextError = 1;
constexpr int kTextNetTest = 448;
constexpr int kTextNetSent = 449;
constexpr int kTextNetFailed = 450;
constexpr int kTextMailTest = 314;
constexpr int kTextMailBody = 315;
constexpr int kTextMailTitle = 130;
constexpr int kTextMailMissing = 140;
constexpr int kTextMailBusy = 200167;
constexpr int kTextExample = 355;
constexpr int kTextSelect = 30;
// Colours of the band swatches beside the limits (0x00BBGGRR in the design's terms).
const QColor kGoodBand(0xBB, 0xFF, 0xBB);
const QColor kWarningBand(0xFF, 0xFF, 0xB0);
const QColor kCriticalBand(0xFF, 0xB0, 0xB0);

// A check box's object name and the bool member of TServerSettings it shows, read and written
// through the member pointer.
struct TBoolBinding {
    const char *Name;
    bool TServerSettings::*Field;
};
const TBoolBinding kChecks[] = {
    {"CheckBoxAutoStart", &TServerSettings::AutoStart},
    {"CheckBoxExitConfirm", &TServerSettings::ExitConfirm},
    {"CheckBoxStartWithWindows", &TServerSettings::StartWithWindows},
    {"CheckBoxDisplayMain", &TServerSettings::DisplayMainWindow},
    {"CheckBoxMinimiseOnClose", &TServerSettings::MinimiseOnClose},
    {"CheckBoxDashboardAtStart", &TServerSettings::Dashboard},
    {"CheckBoxFlashDashboard", &TServerSettings::FlashDashboard},
    {"CheckBoxAcceptConnections", &TServerSettings::AcceptConnections},
    {"CheckBoxAutoExclude", &TServerSettings::AutoExcludeOfflineHostsFromMonitoring},
    {"CheckBoxClientThresholds", &TServerSettings::ClientThresholds},
    {"CheckBoxEnableModelSpecificThresholds", &TServerSettings::EnableModelSpecificThresholds},
    {"CheckBoxEnableModelSpecificHealthThresholds", &TServerSettings::EnableModelSpecificHealthThresholds},
    {"CheckBoxTrayIcon", &TServerSettings::TrayIconGeneral},
    {"CheckBoxWorstTemp", &TServerSettings::TrayIconTemp},
    {"CheckBoxWorstHealth", &TServerSettings::TrayIconHealth},
    {"CheckBoxRepeatSound", &TServerSettings::SoundRepeat},
    {"CheckBoxPCSpeaker", &TServerSettings::SoundPCSpeaker},
    {"CheckBoxCustomMessage", &TServerSettings::MessageEnableCustom},
    {"CheckBoxDialup", &TServerSettings::MailConnect},
    {"CheckBoxCloseDial", &TServerSettings::MailCloseConnection},
    {"CheckBoxOneMail", &TServerSettings::MailOneMail},
    {"CheckBoxUseSSL", &TServerSettings::MailUseSSL},
    {"CheckBoxUseTLS", &TServerSettings::MailUseTLS},
    {"CheckBoxStoreInDatabase", &TServerSettings::StoreInDatabase},
};

struct TTextBinding {
    const char *Name;
    QString TServerSettings::*Field;
};
const TTextBinding kEdits[] = {
    {"EditNetSendTarget", &TServerSettings::NetSendTarget},
    {"EditSenderName", &TServerSettings::MailSenderName},
    {"EditSenderMail", &TServerSettings::MailSenderMail},
    {"EditRcptMail", &TServerSettings::MailRcptMail},
    {"EditSMTPServer", &TServerSettings::MailSMTPServer},
    {"EditCC", &TServerSettings::MailCC},
    {"EditBCC", &TServerSettings::MailBCC},
    {"EditSMTPUser", &TServerSettings::MailSMTPUser},
};
// These labels show a chosen file path, and the label text itself is the stored value, so the
// pickers below write to the label.
const TTextBinding kFileLabels[] = {
    {"LabelSoundAlertFile", &TServerSettings::SoundAlertFile},
    {"LabelCustomMessage", &TServerSettings::MessageCustomFile},
};

// Min and Max are applied at every fill: through SetLimits for a TLimitSpinBox, through setRange
// for a plain spin box.
struct TSpinBinding {
    const char *Name;
    int TServerSettings::*Field;
    int Min;
    int Max;
};
const TSpinBinding kSpins[] = {
    {"SpinEditExcludeDays", &TServerSettings::AutoExcludeOfflineHostsAfterDays, 1, 999999},
    {"SpinEditHICond", &TServerSettings::HICond, 0, 100},
    {"SpinEditLOCond", &TServerSettings::LOCond, 0, 100},
    {"SpinEditYelTemp", &TServerSettings::YelTemp, 0, 199},
    {"SpinEditRedTemp", &TServerSettings::RedTemp, 1, 199},
    {"SpinEditEventCount", &TServerSettings::EventCount, 1, 999999},
};

// A Windows colour (0x00BBGGRR) as a colour, and back.
QColor FromWinColor(int value)
{
    // Example: 0x0000FF80 gives red 0x80, green 0xFF and blue 0x00. Bits above 23 are dropped, and
    // ToWinColor returns the same low 24 bits.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

int ToWinColor(const QColor &color)
{
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

void SetSwatch(QLabel *swatch, const QColor &color)
{
    // A label paints its Window colour only with auto fill on.
    swatch->setAutoFillBackground(true);
    QPalette palette = swatch->palette();
    palette.setColor(QPalette::Window, color);
    swatch->setPalette(palette);
}
} // namespace

TFormConfiguration::TFormConfiguration(TServerSettings &settings, QWidget *parent)
    : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("FormConfiguration"));
    SetHelpContext(this, HelpContext);
    // FillSMTPAccounts below looks up ComboBox3 by name, so the pages must be built before it
    // runs.
    BuildPages();
    resize(ScaleByDPI(720), ScaleByDPI(500));
    FixFormFont(this, IsJapaneseUI());
    QStringList accounts;
    int defaultIndex = -1;
    ListMailAccounts(accounts, defaultIndex);
    FillSMTPAccounts(accounts, defaultIndex);
}

TFormConfiguration::~TFormConfiguration() = default;

void TFormConfiguration::Init(bool firstTime)
{
    // Only a first Init clears m_applied; the Init(false) after a successful apply keeps it set.
    if (firstTime)
        m_applied = false;
    InitLang(firstTime);
    // The working copy is rebuilt from the live settings at every Init, dropping edits that were
    // not applied.
    m_model.Init(m_settings, IsDatabaseToolPresent(ProgramFolder));
    ModelToControls();
    if (firstTime)
        SelectPage(PagePreferences);
}

void TFormConfiguration::ModelToControls()
{
    // While m_filling is set, LimitsChanged returns at once, so nothing half-filled is read back
    // into the copy. It runs once after the flag is cleared.
    m_filling = true;
    const TServerSettings &s = m_model.Edited;
    // Stored values outside a control's range are clamped for display: Freq to 0..14, Lang to
    // 0..26, and any TempUnit other than 1 shows as index 0.
    findChild<QSlider *>(QStringLiteral("TrackBar1"))->setValue(qBound(0, s.Freq, 14));
    findChild<QLabel *>(QStringLiteral("Label30"))->setText(FrequencyLabel(s.Freq));
    findChild<QComboBox *>(QStringLiteral("ComboBoxLang"))->setCurrentIndex(qBound(0, s.Lang, 26));
    findChild<QComboBox *>(QStringLiteral("ComboBoxTempUnit"))->setCurrentIndex(s.TempUnit == 1 ? 1 : 0);
    for (const TBoolBinding &b : kChecks)
        findChild<QCheckBox *>(QLatin1String(b.Name))->setChecked(s.*b.Field);
    for (const TTextBinding &b : kEdits)
        findChild<QLineEdit *>(QLatin1String(b.Name))->setText(s.*b.Field);
    for (const TTextBinding &b : kFileLabels)
        findChild<QLabel *>(QLatin1String(b.Name))->setText(s.*b.Field);
    findChild<QLineEdit *>(QStringLiteral("EditSMTPPass"))->setText(s.MailSMTPPass);
    findChild<QLineEdit *>(QStringLiteral("EditIncomingPort"))->setText(m_model.ConnectionPortText);
    findChild<QLineEdit *>(QStringLiteral("EditSMTPPort"))->setText(m_model.MailSMTPPortText);
    for (const TSpinBinding &b : kSpins) {
        auto *spin = findChild<QSpinBox *>(QLatin1String(b.Name));
        // The range is set before the value, so a plain QSpinBox does not clamp the stored value
        // to an old range.
        if (auto *limit = qobject_cast<TLimitSpinBox *>(spin))
            limit->SetLimits(b.Min, b.Max);
        else
            spin->setRange(b.Min, b.Max);
        spin->setValue(s.*b.Field);
    }
    for (const char *name : {"LabelTU1", "LabelTU2"})
        findChild<QLabel *>(QLatin1String(name))->setText(m_model.ShownUnitSuffix);
    // The webhook page loads from the same working copy; Store at the end of ControlsToModel
    // writes it back.
    m_webhookPage->Load(s.Hooks);
    m_filling = false;
    LimitsChanged();
    DisplayTrayExampleImages();
    // Refreshed last, after the copy is complete, so the event rows show its alert texts.
    m_eventItems->Refresh();
}

void TFormConfiguration::ControlsToModel()
{
    TServerSettings &s = m_model.Edited;
    s.Freq = findChild<QSlider *>(QStringLiteral("TrackBar1"))->value();
    s.Lang = findChild<QComboBox *>(QStringLiteral("ComboBoxLang"))->currentIndex();
    // Read as a combo index, so only 0 or 1 is ever stored from here.
    s.TempUnit = findChild<QComboBox *>(QStringLiteral("ComboBoxTempUnit"))->currentIndex();
    for (const TBoolBinding &b : kChecks)
        s.*b.Field = findChild<QCheckBox *>(QLatin1String(b.Name))->isChecked();
    for (const TTextBinding &b : kEdits)
        s.*b.Field = findChild<QLineEdit *>(QLatin1String(b.Name))->text();
    for (const TTextBinding &b : kFileLabels)
        s.*b.Field = findChild<QLabel *>(QLatin1String(b.Name))->text();
    // The password goes through SetMailSMTPPass only when the field differs from the stored one;
    // an untouched field leaves the stored value as it is.
    const QString password = findChild<QLineEdit *>(QStringLiteral("EditSMTPPass"))->text();
    if (password != s.MailSMTPPass)
        s.SetMailSMTPPass(password);
    // Ports stay as text in the model and are parsed only when applied or when mail is tested,
    // where a bad text is refused.
    m_model.ConnectionPortText = findChild<QLineEdit *>(QStringLiteral("EditIncomingPort"))->text();
    m_model.MailSMTPPortText = findChild<QLineEdit *>(QStringLiteral("EditSMTPPort"))->text();
    for (const TSpinBinding &b : kSpins)
        s.*b.Field = findChild<QSpinBox *>(QLatin1String(b.Name))->value();
    m_webhookPage->Store(s.Hooks);
}

void TFormConfiguration::LimitsChanged()
{
    if (m_filling)
        return;
    // All four must be TLimitSpinBox instances; findChild returns null for any that is not, and
    // the calls below would then fail.
    auto *hi = findChild<TLimitSpinBox *>(QStringLiteral("SpinEditHICond"));
    auto *lo = findChild<TLimitSpinBox *>(QStringLiteral("SpinEditLOCond"));
    auto *yel = findChild<TLimitSpinBox *>(QStringLiteral("SpinEditYelTemp"));
    auto *red = findChild<TLimitSpinBox *>(QStringLiteral("SpinEditRedTemp"));
    // The copy takes the typed values first, so LimitRanges works from what is on screen, not from
    // the last fill.
    m_model.Edited.HICond = hi->value();
    m_model.Edited.LOCond = lo->value();
    m_model.Edited.YelTemp = yel->value();
    m_model.Edited.RedTemp = red->value();
    // The partner's range follows each value as it is typed; no value is moved by it.
    const TLimitRanges ranges = m_model.LimitRanges();
    lo->SetLimits(ranges.LOCond.Min, ranges.LOCond.Max);
    hi->SetLimits(ranges.HICond.Min, ranges.HICond.Max);
    yel->SetLimits(ranges.YelTemp.Min, ranges.YelTemp.Max);
    red->SetLimits(ranges.RedTemp.Min, ranges.RedTemp.Max);
    // The in-between band labels are rewritten from the same values.
    findChild<QLabel *>(QStringLiteral("LabelYH"))->setText(m_model.HealthBetweenText());
    findChild<QLabel *>(QStringLiteral("LabelYL"))->setText(m_model.TempBetweenText());
}

bool TFormConfiguration::LimitsAccepted()
{
    // Each limit box is paired with the label whose text names it in the warning.
    const std::pair<const char *, const char *> boxes[] = {{"SpinEditHICond", "LabelGH"},
                                                           {"SpinEditLOCond", "LabelRH"},
                                                           {"SpinEditYelTemp", "LabelGL"},
                                                           {"SpinEditRedTemp", "LabelRL"}};
    for (const auto &[name, label] : boxes) {
        auto *box = findChild<TLimitSpinBox *>(QLatin1String(name));
        // Only the first box outside its limits is reported. The thresholds page is selected, a
        // warning shown, the box focused with its text selected, and the apply stops.
        if (box->WithinLimits())
            continue;
        const auto *group = qobject_cast<const QGroupBox *>(box->parentWidget());
        QString caption = findChild<QLabel *>(QLatin1String(label))->text();
        // With a titled group box the caption reads "title - label"; otherwise just the label
        // text.
        if (group && !group->title().isEmpty())
            caption = group->title() + QStringLiteral(" - ") + caption;
        SelectPage(PageThresholds);
        Message(QMessageBox::Warning, LangText(kTextError), OutsideLimitsText(caption, *box));
        box->setFocus(Qt::OtherFocusReason);
        box->selectAll();
        return false;
    }
    return true;
}

void TFormConfiguration::UpdateHeader()
{
    // With no current row (-1) the first row is used, mapped through ConfigurationStackIndex to
    // the page shown.
    const int row = ConfigurationStackIndex(m_pageList, qMax(0, m_pageList->currentRow()));
    // The picture is at least 300 scaled pixels wide, whatever the label's width.
    const QSize size(qMax(m_header->width(), ScaleByDPI(300)), m_header->height());
    QPixmap picture(size);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, size.width(), 0);
    gradient.setColorAt(0, QColor(0x30, 0x50, 0xA0));
    gradient.setColorAt(1, QColor(0xA0, 0xB8, 0xE8));
    painter.fillRect(picture.rect(), gradient);
    QFont font(QStringLiteral("Verdana"), 12, QFont::Bold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The baseline at 2 + ascent puts the top of the text 2 pixels below the top; the text starts
    // at x 40, right of the 16-by-16 icon at x 10, which is centred vertically.
    painter.drawText(QPoint(40, 2 + QFontMetrics(font).ascent()), ConfigurationPageCaption(row));
    ConfigurationPageImage(row).paint(&painter, QRect(10, (size.height() - 16) / 2, 16, 16));
    painter.end();
    m_header->setPixmap(picture);
}

void TFormConfiguration::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_model.Shown();
    for (const char *band : {"H", "T"}) {
        // The swatches are named Shape, then the band letter, then 0, 1 or 2 for good, warning and
        // critical: "H" with 1 gives ShapeH1.
        SetSwatch(findChild<QLabel *>(QStringLiteral("Shape%1%2").arg(QLatin1String(band)).arg(0)), kGoodBand);
        SetSwatch(findChild<QLabel *>(QStringLiteral("Shape%1%2").arg(QLatin1String(band)).arg(1)), kWarningBand);
        SetSwatch(findChild<QLabel *>(QStringLiteral("Shape%1%2").arg(QLatin1String(band)).arg(2)), kCriticalBand);
    }
    UpdateHeader();
}

void TFormConfiguration::SelectPage(int page)
{
    // Pages outside the list are ignored; the list row and the stack index are always moved to the
    // same number.
    if (page < 0 || page >= m_pageList->count())
        return;
    m_pageList->setCurrentRow(page);
    m_pages->setCurrentIndex(page);
}

int TFormConfiguration::CurrentPage() const
{
    return m_pages->currentIndex();
}

void TFormConfiguration::DisplayTrayExampleImages()
{
    const TServerSettings &s = m_model.Edited;
    const std::pair<const char *, std::pair<int, int>> examples[] = {
        {"ImageG", {s.GB, s.GF}}, {"ImageY", {s.YB, s.YF}}, {"ImageR", {s.RB, s.RF}}};
    for (const auto &[name, colours] : examples) {
        auto *image = findChild<QLabel *>(QLatin1String(name));
        QPixmap picture(image->size());
        // The background comes from the first colour of each pair and the text from the second,
        // both stored as Windows colours.
        picture.fill(FromWinColor(colours.first));
        QPainter painter(&picture);
        painter.setPen(Qt::black);
        painter.drawRect(picture.rect().adjusted(0, 0, -1, -1));
        QFont font = image->font();
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(FromWinColor(colours.second));
        const QFontMetrics metrics(font);
        const QString text = LangText(kTextExample);
        // Centred: a 60-pixel picture and a 40-pixel text give left 10; the same is done
        // vertically with the line height.
        const int left = (picture.width() - metrics.horizontalAdvance(text)) / 2;
        const int top = (picture.height() - metrics.height()) / 2;
        painter.drawText(QPoint(left, top + metrics.ascent()), text);
        painter.end();
        image->setPixmap(picture);
    }
    // The tray hook runs only while the dialog is visible, not for fills done while it is hidden.
    if (Hooks.ResetTrayTemperature && isVisible())
        Hooks.ResetTrayTemperature();
}

void TFormConfiguration::ChooseTrayColor(int which)
{
    // Indexes 0 to 5 pick GB, GF, YB, YF, RB and RF in that order; others are ignored.
    int *fields[6] = {&m_model.Edited.GB, &m_model.Edited.GF, &m_model.Edited.YB,
                      &m_model.Edited.YF, &m_model.Edited.RB, &m_model.Edited.RF};
    if (which < 0 || which >= 6)
        return;
    const QColor current = FromWinColor(*fields[which]);
    // A set ChooseColor replaces the colour dialog. A cancelled dialog returns an invalid colour,
    // which becomes nullopt and leaves the field unchanged.
    const std::optional<QColor> chosen = ChooseColor ? ChooseColor(current) : [&]() -> std::optional<QColor> {
        const QColor color = QColorDialog::getColor(current, this);
        return color.isValid() ? std::optional<QColor>(color) : std::nullopt;
    }();
    if (!chosen)
        return;
    *fields[which] = ToWinColor(*chosen);
    DisplayTrayExampleImages();
}

void TFormConfiguration::Message(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    // A set ShowMessage takes every message of the dialog in place of a modal box.
    if (ShowMessage) {
        ShowMessage(icon, title, text);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, this);
    box.exec();
}

void TFormConfiguration::TestSound()
{
    // Without a sound object the button does nothing.
    if (!Sound)
        return;
    const QString file = findChild<QLabel *>(QStringLiteral("LabelSoundAlertFile"))->text();
    const bool speaker = findChild<QCheckBox *>(QStringLiteral("CheckBoxPCSpeaker"))->isChecked();
    // The player may find out only after the start that the file cannot be played.
    Sound->PlaySoundTest(file, speaker, [form = QPointer<TFormConfiguration>(this)](const QString &error) {
        // The QPointer is null if the dialog was destroyed before the player reported the error,
        // and the message is then dropped.
        if (form)
            form->Message(QMessageBox::Critical, LangText(kTextSoundTest),
                          LangText(kTextError) + QLatin1String(": ") + error);
    });
}

void TFormConfiguration::SendTestNetMessage()
{
    const QString target = findChild<QLineEdit *>(QStringLiteral("EditNetSendTarget"))->text();
    // A blank target does nothing and shows nothing.
    if (target.trimmed().isEmpty())
        return;
    QString reason;
    const int result = NetSendToList(GetComputerNameText(), target, LangText(kTextNetTest), QString(), &reason);
    // Any non-zero result is a failure; the reason is logged on one line, with its line breaks
    // replaced by "; ".
    if (result != 0) {
        WriteLog(QStringLiteral("Test network message to %1 not sent: %2")
                     .arg(target.trimmed(), QString(reason).replace(QLatin1Char('\n'), QLatin1String("; "))));
        Message(QMessageBox::Critical, LangText(kTextNetTest), LangText(kTextNetFailed) + QLatin1String("\n\n") + reason);
    } else
        Message(QMessageBox::Information, LangText(kTextNetTest), LangText(kTextNetSent));
}

void TFormConfiguration::BrowseNetTarget()
{
    QString computer;
    if (!PickComputer(this, LangTextPlain(332), computer))
        return;
    // Leading backslashes of the picked computer name are stripped before it goes into the target
    // field.
    findChild<QLineEdit *>(QStringLiteral("EditNetSendTarget"))->setText(WithoutLeadingBackslashes(computer));
}

bool TFormConfiguration::MailTest()
{
    // The controls are read into the working copy first, so the test uses the typed values, which
    // stay in the copy whether or not they are applied.
    ControlsToModel();
    const QString missing = m_model.VerifyEmailConfiguration();
    if (!missing.isEmpty()) {
        Message(QMessageBox::Critical, LangTextPlain(kTextMailTitle),
                LangText(kTextMailMissing) + QLatin1String("\n\n") + missing);
        return false;
    }
    // Without a mailer the test fails without a message.
    if (!Mailer)
        return false;
    const TServerSettings &s = m_model.Edited;
    if (Mailer->IsSending()) {
        Message(QMessageBox::Information, LangText(kTextMailTest), LangText(kTextMailBusy));
        return false;
    }
    Mailer->CreateMessage(s.MailSenderName, s.MailSenderMail, s.MailRcptMail, s.MailCC, s.MailBCC,
                          LangText(kTextMailTest) + QLatin1String(" - ") + LangText(kTextTitle),
                          LangText(kTextMailBody), QString(), TMailPriority::Normal);
    // The values as typed, applied or not: the test is there to try them.
    TSmtpConnection connection;
    connection.Host = s.MailSMTPServer.trimmed();
    // A port the file holds that is no port, left as it stands, is refused by the send, not
    // quietly tried on the default port.
    int port = m_model.Edited.MailSMTPPort;
    QString refusedPort = m_model.Edited.MailSMTPPortRefused;
    // The typed port text is taken with the stored port and refused text as starting values. If it
    // is refused, the user is taken to the port field and nothing is sent.
    if (!TakePortText(m_model.MailSMTPPortText, port, refusedPort)) {
        RefusePort(TPortField::MailSMTP);
        return false;
    }
    connection.Port = port;
    connection.RefusedPort = refusedPort;
    connection.UseSSL = s.MailUseSSL;
    connection.UseTLS = s.MailUseTLS;
    connection.User = s.MailSMTPUser;
    connection.Password = s.MailSMTPPass;
    connection.PasswordDamaged = s.MailSMTPPassDamaged;
    const QString title = LangText(kTextMailTest);
    // A send that is refused here is reported with the same busy text as above.
    if (!Mailer->SendMessageOver(connection, title, title)) {
        Message(QMessageBox::Information, title, LangText(kTextMailBusy));
        return false;
    }
    return true;
}

void TFormConfiguration::FillSMTPAccounts(const QStringList &accounts, int defaultIndex)
{
    m_mailAccounts = accounts;
    auto *box = findChild<QComboBox *>(QStringLiteral("ComboBox3"));
    box->clear();
    box->addItems(MailAccountNames(accounts, defaultIndex));
    // The box is disabled when there are no accounts; m_mailAccounts keeps the list that
    // ChooseMailAccount indexes.
    box->setEnabled(!accounts.isEmpty());
}

void TFormConfiguration::ChooseMailAccount(int index)
{
    // An index outside the list, such as -1 for an empty combo box, is ignored.
    if (index < 0 || index >= m_mailAccounts.size())
        return;
    // The controls are read first so the account is laid over the current edits; then the five
    // account fields are refilled and the password box cleared.
    ControlsToModel();
    m_model.ChooseMailAccount(m_mailAccounts[index]);
    const TServerSettings &s = m_model.Edited;
    findChild<QLineEdit *>(QStringLiteral("EditSenderName"))->setText(s.MailSenderName);
    findChild<QLineEdit *>(QStringLiteral("EditSenderMail"))->setText(s.MailSenderMail);
    findChild<QLineEdit *>(QStringLiteral("EditSMTPServer"))->setText(s.MailSMTPServer);
    findChild<QLineEdit *>(QStringLiteral("EditSMTPUser"))->setText(s.MailSMTPUser);
    findChild<QLineEdit *>(QStringLiteral("EditSMTPPort"))->setText(m_model.MailSMTPPortText);
    findChild<QLineEdit *>(QStringLiteral("EditSMTPPass"))->clear();
}

void TFormConfiguration::SelectSoundFile()
{
    auto *label = findChild<QLabel *>(QStringLiteral("LabelSoundAlertFile"));
    const QString filter = LangText(263) + QLatin1String(" (*.wav *.mp3 *.mid);;") + LangText(242) + QLatin1String(" (*)");
    // A set ChooseFile replaces the file dialog. An empty result means cancelled and leaves the
    // label as it was.
    const QString file = ChooseFile ? ChooseFile(label->text(), filter)
                                    : QFileDialog::getOpenFileName(this, LangText(262), label->text(), filter);
    if (!file.isEmpty())
        label->setText(file);
}

void TFormConfiguration::SelectCustomMessageFile()
{
    auto *label = findChild<QLabel *>(QStringLiteral("LabelCustomMessage"));
    const QString filter = LangText(241) + QLatin1String(" (*.txt);;") + LangText(242) + QLatin1String(" (*)");
    const QString file = ChooseFile ? ChooseFile(label->text(), filter)
                                    : QFileDialog::getOpenFileName(this, LangText(kTextSelect), label->text(), filter);
    if (!file.isEmpty())
        label->setText(file);
}

// The clickable area of a row's alert text starts at the left of column 1 and is as wide as the
// text plus 16 pixels and as tall as the cell. Rows count from 0 and event types from 1, hence row
// + 1.
QRect TFormConfiguration::AlertTextRect(int row) const
{
    const QModelIndex index = m_eventItems->index(row, 1);
    const QRect cell = m_eventList->visualRect(index);
    const int left = m_eventList->columnViewportPosition(1);
    const QFontMetrics metrics(m_eventList->font());
    const int width = metrics.horizontalAdvance(m_model.EventAlertText(row + 1)) + 16;
    return QRect(left, cell.top(), width, cell.height());
}

bool TFormConfiguration::eventFilter(QObject *watched, QEvent *event)
{
    // Over the alert text the cursor becomes a hand; a left or right press on it selects the row
    // and opens the kinds window, and the press goes no further.
    if (m_eventList && watched == m_eventList->viewport()) {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QPoint pos = mouse->position().toPoint();
            const QModelIndex index = m_eventList->indexAt(pos);
            const bool onText = index.isValid() && AlertTextRect(index.row()).contains(pos);
            if (event->type() == QEvent::MouseMove) {
                m_eventList->viewport()->setCursor(onText ? Qt::PointingHandCursor : Qt::ArrowCursor);
            } else if (onText && (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton)) {
                m_eventList->setCurrentIndex(m_eventItems->index(index.row(), 0));
                ShowAlertConfig(index.row(), mouse->globalPosition().toPoint());
                return true;
            }
        }
    } else if (m_eventList && watched == m_eventList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const QModelIndex current = m_eventList->currentIndex();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && current.isValid()) {
            // The keyboard has no point, so the window opens at the right edge of column 0 at a
            // height taken from the row: row 2 gives y 24 + 32 = 56.
            const QPoint at(m_eventList->columnWidth(0), 24 + 16 * current.row());
            ShowAlertConfig(current.row(), m_eventList->mapToGlobal(at));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormConfiguration::ShowAlertConfig(int row, QPoint globalPos)
{
    const int type = row + 1;
    // Rows that map to no event type are ignored.
    if (type < 1 || type > TServerSettings::EventTypeCount)
        return;
    TFormAlertConfig window(this);
    window.setWindowTitle(EventTypeCaption(type));
    window.SetMask(m_model.Edited.AlertMasks[size_t(type)]);
    // Sized before placing, so frameGeometry gives the real size to PlaceInsideScreen.
    window.adjustSize();
    const QScreen *screen = QGuiApplication::screenAt(globalPos);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    window.move(screen ? PlaceInsideScreen(globalPos, window.frameGeometry().size(), screen->availableGeometry())
                       : globalPos);
    // A set RunAlertConfig runs the window in place of exec.
    if (RunAlertConfig)
        RunAlertConfig(window);
    else
        window.exec();
    // The mask is taken however the window closed, and the event rows are refreshed to show it.
    m_model.SetAlertMask(type, window.Mask());
    m_eventItems->Refresh();
}

void TFormConfiguration::EditModelList(TModelListKind kind)
{
    // The controls are read first, so new entries take their defaults from the typed limits.
    ControlsToModel();
    TFormModelSpecificThresholds dialog(this);
    const bool temperature = kind == TModelListKind::Temperature;
    dialog.SetLanguage(kind, m_model.ShownUnit());
    dialog.SetNewEntryDefaults(m_model.Edited.YelTemp, m_model.Edited.RedTemp, m_model.Edited.HICond,
                               m_model.Edited.LOCond);
    // A reference into the working copy; it is replaced only when the dialog returns 1,
    // QDialog::Accepted.
    QString &list = temperature ? m_model.Edited.ModelSpecificThresholdsC : m_model.Edited.ModelSpecificHealthThresholds;
    dialog.LoadModelList(list);
    // Kept in the working copy: only OK or Apply of this dialog makes it count.
    if (dialog.exec() == 1)
        list = dialog.SaveModelList();
}

void TFormConfiguration::ConfigureDatabase()
{
    // When no tool is found nothing happens; otherwise it is started detached in its own folder
    // and not waited on.
    const QString program = FindDatabaseTool(ProgramFolder);
    if (!program.isEmpty())
        QProcess::startDetached(program, {}, QFileInfo(program).absolutePath());
}

TConfigurationHooks TFormConfiguration::DialogHooks()
{
    // A copy of Hooks that always gets the dialog's own SelectPage and RefusePort; AskCompleteMail
    // and ReportSaveError are filled in only when the caller set none.
    TConfigurationHooks hooks = Hooks;
    if (!hooks.AskCompleteMail)
        hooks.AskCompleteMail = [this](const QString &title, const QString &question) {
            return QMessageBox::question(this, title, question, QMessageBox::Yes | QMessageBox::No)
                   == QMessageBox::Yes;
        };
    hooks.SelectPage = [this](int page) { SelectPage(page); };
    hooks.RefusePort = [this](TPortField field) { RefusePort(field); };
    if (!hooks.ReportSaveError)
        hooks.ReportSaveError = [this](const QString &error) {
            Message(QMessageBox::Critical, LangText(kTextError), LangText(345) + QLatin1String("\n\n") + error);
        };
    return hooks;
}

void TFormConfiguration::RefusePort(TPortField field)
{
    const bool mail = field == TPortField::MailSMTP;
    // The mail port is on the e-mail page; any other field is the incoming port on the preferences
    // page.
    SelectPage(mail ? PageEmail : PagePreferences);
    Message(QMessageBox::Critical, LangText(kTextError), TranslateText(kBadPortText));
    auto *edit = findChild<QLineEdit *>(mail ? QStringLiteral("EditSMTPPort") : QStringLiteral("EditIncomingPort"));
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

bool TFormConfiguration::ApplyChanges()
{
    // The limits are checked before anything is read, so a value outside them stops the apply with
    // the settings untouched.
    if (!LimitsAccepted())
        return false;
    ControlsToModel();
    // The model may refuse through the hooks; m_applied and the controls then stay as they were.
    if (!m_model.ApplyChanges(m_settings, DialogHooks()))
        return false;
    m_applied = true;
    // Refills the controls from the settings just saved, staying on the current page.
    Init(false);
    return true;
}

void TFormConfiguration::OkClicked()
{
    // The dialog closes only after a successful apply; a failed one leaves it open with its
    // problem reported.
    if (ApplyChanges())
        done(ResultOk);
}

void TFormConfiguration::ApplyClicked()
{
    ApplyChanges();
}

void TFormConfiguration::CancelClicked()
{
    // Closes without applying the working copy; anything applied earlier stays in the settings.
    done(ResultCancel);
}

} // namespace kvl
