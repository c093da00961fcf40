/*
 * Shows the agent commands' questions and windows with Qt message boxes and modal dialogs, all
 * parented to the widget given at construction. The acoustic dialog is filled with language texts
 * and the current level. Its two marker labels are then taken out of the layouts and the layout is
 * forced to its final size. Only then is each marker moved under the place the style gives the
 * track bar's handle for the current or the recommended level. The configuration editor opens only
 * after SetConfigSender has named a sender, and the log viewer decodes with the code page held
 * here.
 */
#include "console/packet_prompt_boxes.h"

#include "console/form_project_log.h"
#include "console/small_dialogs.h"
#include "core/jobs/command_packets.h"
#include "foundation/lang_text.h"
#include "foundation/widgets/input_query.h"
#include "hostconfig/form_host_config.h"

#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

namespace kvl {

namespace {

constexpr int kTextAcousticCaption = 161;
constexpr int kTextCurrentLevel = 155;
constexpr int kTextRecommendedLevel = 156;
constexpr int kTextOk = 266;
constexpr int kTextCancel = 267;
// AskAllowSend shows at most this many leading characters of the packet text.
constexpr int kDebugPacketChars = 100;
const char kMarkerText[] = "\u25B2";

QString LevelText(int text, int level)
{
    // The label's text, then the level as HexAtLeast2 writes it, in parentheses with an "h" after
    // it.
    return LangText(text) + QLatin1String(" (") + HexAtLeast2(level) + QLatin1String("h)");
}

// Where the bar's handle stands, across the bar, when it is at the level.
int HandleCentre(const QSlider &bar, int level)
{
    // The option copies the bar's own settings but puts position and value at the asked level, so
    // the style answers for that level and not for where the handle stands now; the x it returns
    // is in the bar's coordinates.
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = level;
    option.sliderValue = level;
    option.tickPosition = bar.tickPosition();
    option.tickInterval = bar.tickInterval();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    return bar.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &bar).center().x();
}

// A marker stands under the place of its level on the bar, so no layout may move it: it
// leaves the row it was made in. The bar's own geometry (not the fixed pixel places of the
// original form) says where a level is.
void TakeMarkerOut(TFormAcousticConfig &dialog, const char *name)
{
    // The label's row is not known, so it is removed from every layout in the dialog; it stays a
    // child of the dialog and can be moved by hand. Without a label of that name nothing changes.
    if (auto *image = dialog.findChild<QLabel *>(QLatin1String(name)))
        for (QLayout *row : dialog.findChildren<QLayout *>())
            row->removeWidget(image);
}

void PlaceMarker(TFormAcousticConfig &dialog, const char *name, int level)
{
    auto *image = dialog.findChild<QLabel *>(QLatin1String(name));
    if (!image)
        return;
    image->setText(QString::fromUtf8(kMarkerText));
    image->adjustSize();
    image->setVisible(AcousticMarker(level).Visible);
    const QSlider &bar = *dialog.TrackBar();
    // The bar's x plus the handle centre gives the handle's x in the dialog; half the label's
    // width is taken off so the marker is centred there, one pixel below the bar's bottom edge.
    image->move(bar.x() + HandleCentre(bar, level) - image->width() / 2, bar.geometry().bottom() + 1);
}

} // namespace

TPacketPromptBoxes::TPacketPromptBoxes(QWidget *parent, TWindowState &windowState, QByteArray agentCodePage)
    : m_parent(parent), m_windowState(windowState), m_codePage(std::move(agentCodePage))
{
}

bool TPacketPromptBoxes::AskYesNo(const QString &title, const QString &text)
{
    // Any answer but Yes counts as no.
    return QMessageBox::question(m_parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

IPacketPrompts::TAnswer TPacketPromptBoxes::AskYesNoCancel(const QString &title, const QString &text)
{
    switch (QMessageBox::question(m_parent, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
        return Yes;
    case QMessageBox::No:
        return No;
    default:
        // Anything but Yes or No, such as Escape or closing the box, is a cancel.
        return Cancel;
    }
}

std::optional<QString> TPacketPromptBoxes::InputText(const QString &title, const QString &prompt, const QString &value)
{
    // InputTextBox edits this copy in place and reports whether it was accepted; the value is only
    // the starting text.
    QString text = value;
    return InputTextBox(m_parent, title, prompt, text) ? std::optional<QString>(text) : std::nullopt;
}

void TPacketPromptBoxes::ShowError(const QString &title, const QString &text)
{
    QMessageBox::critical(m_parent, title, text);
}

std::optional<int> TPacketPromptBoxes::AskAcousticLevel(int current, int recommended)
{
    TFormAcousticConfig dialog(m_parent);
    dialog.setWindowTitle(LangText(kTextAcousticCaption));
    // The form must hold these named labels and buttons: the pointers found are used without a
    // check.
    dialog.findChild<QLabel *>(QStringLiteral("Label5"))->setText(LevelText(kTextCurrentLevel, current));
    dialog.findChild<QLabel *>(QStringLiteral("Label6"))->setText(LevelText(kTextRecommendedLevel, recommended));
    dialog.findChild<QPushButton *>(QStringLiteral("XiButton2"))->setText(LangText(kTextOk));
    dialog.findChild<QPushButton *>(QStringLiteral("XiButton1"))->setText(LangText(kTextCancel));
    dialog.SetLevel(current);
    // Both markers leave the layouts before it is activated below, so the layout does not place
    // them.
    TakeMarkerOut(dialog, "Image1");
    TakeMarkerOut(dialog, "Image2");
    // The size it is shown at, laid out now, so that the bar stands where the markers are
    // placed: a hidden dialog's layout follows a new size only when it is shown.
    dialog.adjustSize();
    dialog.layout()->invalidate();
    dialog.layout()->activate();
    PlaceMarker(dialog, "Image1", current);
    PlaceMarker(dialog, "Image2", recommended);
    // Only the Set result yields a level; any other way of closing gives none.
    if (dialog.exec() != TFormAcousticConfig::Set)
        return std::nullopt;
    return dialog.Level();
}

int TPacketPromptBoxes::OpenConfigEditor(const QList<PDriveRecord> &hostDrives, const THostExchangeFiles &files)
{
    // With no sender set, the editor does not open and the caller gets Rejected, as after a
    // cancel.
    if (!m_sender)
        return QDialog::Rejected;
    return OpenHostConfigEditor(m_parent, MakeHostConfigSnapshot(hostDrives), {files.ConfigFile, files.ActionsFile},
                                *m_sender);
}

void TPacketPromptBoxes::ViewProjectLog(const QString &title, const QString &file)
{
    // The viewer decodes the file with the code page given at construction or by SetAgentCodePage.
    TFormProjectLog viewer(m_windowState, m_codePage, m_parent);
    viewer.ShowProjectLog(title, file);
    viewer.exec();
}

bool AskAllowSend(QWidget *parent, const QString &host, int port, const QString &packetText)
{
    // The lines are split with carriage returns, and the packet text is cut to kDebugPacketChars
    // characters.
    const QString text = QStringLiteral("Allow to run?\rHost: ") + host + QLatin1String(", Port: ")
        + QString::number(port) + QLatin1String("  Packet: \r\r") + packetText.left(kDebugPacketChars);
    return QMessageBox::question(parent, QStringLiteral("Send packet"), text, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

} // namespace kvl
