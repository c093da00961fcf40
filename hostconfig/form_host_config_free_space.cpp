/*
 * A dialog that edits a copy of the free-space threshold list, held in TFreeSpaceThresholds. The
 * combo box picks the entry: item 0 is the entry for all volumes and the others are the host's
 * volumes. The track bar and the spin box both edit the selected entry's limit, and the megabytes
 * box switches its unit. m_showing is set while the code itself fills controls, so their change
 * signals do not feed back into the model. EditFreeSpaceThresholds runs the dialog and copies
 * Result back only on OK.
 */
#include "hostconfig/form_host_config_free_space.h"

#include "foundation/lang_text.h"
#include "foundation/widgets/context_help.h"
#include "foundation/widgets/form_tools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kvl {

TFormHostConfigFreeSpace::TFormHostConfigFreeSpace(const QStringList &thresholds, const QString &letters,
                                                   std::vector<qint64> totalMegabytes, QWidget *parent)
    : QDialog(parent), m_thresholds(thresholds), m_letters(letters), m_totalMegabytes(std::move(totalMegabytes))
{
    setObjectName(QStringLiteral("FormHostConfigFreeSpace"));
    SetHelpContext(this, 1025);
    auto *layout = new QVBoxLayout(this);
    m_volumes = new QComboBox(this);
    m_volumes->setObjectName(QStringLiteral("ComboBox1"));
    layout->addWidget(m_volumes);
    m_sameForAll = new QCheckBox(this);
    m_sameForAll->setObjectName(QStringLiteral("CheckBox1"));
    layout->addWidget(m_sameForAll);
    m_megabytes = new QCheckBox(this);
    m_megabytes->setObjectName(QStringLiteral("CheckBox2"));
    layout->addWidget(m_megabytes);

    auto *limit = new QGridLayout;
    layout->addLayout(limit);
    m_trackBar = new QSlider(Qt::Horizontal, this);
    m_trackBar->setObjectName(QStringLiteral("TrackBar1"));
    m_trackBar->setTickPosition(QSlider::TicksBelow);
    limit->addWidget(m_trackBar, 0, 0);
    m_spin = new QSpinBox(this);
    m_spin->setObjectName(QStringLiteral("SpinEdit1"));
    limit->addWidget(m_spin, 0, 1);
    m_unit = new QLabel(this);
    m_unit->setObjectName(QStringLiteral("Label7"));
    limit->addWidget(m_unit, 0, 2);
    m_size = new QLabel(this);
    m_size->setObjectName(QStringLiteral("Label2"));
    limit->addWidget(m_size, 1, 0, 1, 3, Qt::AlignRight);
    m_warning = new QLabel(this);
    m_warning->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(m_warning);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(LangText(266));
    buttons->button(QDialogButtonBox::Cancel)->setText(LangText(267));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Ignored while SetLanguage refills the combo box, since each clear and add would otherwise
    // reselect an entry.
    connect(m_volumes, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_showing)
            ComboBox1Change();
    });
    connect(m_trackBar, &QSlider::valueChanged, this, [this](int position) {
        if (m_showing)
            return;
        // Either control sets the model's position, then ShowLimit moves the other control to
        // match. m_showing stops that move from coming back through the other control's signal.
        m_thresholds.SetPosition(position);
        ShowLimit();
    });
    connect(m_spin, &QSpinBox::valueChanged, this, [this](int value) {
        if (m_showing)
            return;
        m_thresholds.SetPosition(value);
        ShowLimit();
    });
    // Only a click by the user converts: showing a limit sets the box without one.
    connect(m_megabytes, &QCheckBox::clicked, this, [this](bool on) {
        m_thresholds.SetMegabytes(on);
        ShowLimit();
    });
    connect(m_sameForAll, &QCheckBox::clicked, this, &TFormHostConfigFreeSpace::SameForAllClick);

    const int dpi = ScreenPixelsPerInch();
    // The dialog is resized only when the screen is not at 96 dpi.
    if (dpi != 96)
        resize(ScaleByDPI(sizeHint().width(), dpi), ScaleByDPI(sizeHint().height(), dpi));
    FixFormFont(this, IsJapaneseUI());

    SetLanguage();
    // The combo box must be filled by SetLanguage before the first entry is selected and its limit
    // shown.
    m_volumes->setCurrentIndex(0);
    ComboBox1Change();
    m_sameForAll->setChecked(m_thresholds.SameForAll());
    // setChecked does not emit clicked, so the enable state is applied by calling SameForAllClick
    // directly.
    SameForAllClick();
}

void TFormHostConfigFreeSpace::SetLanguage()
{
    setWindowTitle(LangTextPlain(271));
    m_sameForAll->setText(LangText(272));
    m_megabytes->setText(LangText(525));
    m_showing = true;
    m_volumes->clear();
    m_volumes->addItems(FreeSpaceVolumeItems(LangText(273), LangText(80), m_letters));
    m_showing = false;
}

void TFormHostConfigFreeSpace::ComboBox1Change()
{
    // An index of -1 (no selection) is treated as item 0.
    const int item = std::max(m_volumes->currentIndex(), 0);
    const QString name = FreeSpaceEntryName(item, m_volumes->currentText());
    // Item 0 passes -1, because it has no single volume size. Other items look up the size by the
    // first character of the entry name.
    const qint64 size = item == 0 ? -1 : HostVolumeSize(m_letters, m_totalMegabytes, name.at(0));
    m_thresholds.Select(name, size);
    ShowLimit();
}

void TFormHostConfigFreeSpace::SameForAllClick()
{
    const bool same = m_sameForAll->isChecked();
    m_volumes->setEnabled(!same);
    // The combo box takes the button background while it is disabled.
    m_volumes->setBackgroundRole(same ? QPalette::Button : QPalette::Base);
}

void TFormHostConfigFreeSpace::ShowLimit()
{
    m_showing = true;
    const bool megabytes = m_thresholds.Megabytes();
    m_megabytes->setChecked(megabytes);
    m_trackBar->setRange(0, m_thresholds.Maximum());
    // In megabytes the step is a tenth of the maximum, at least 1. For example, a maximum of 5000
    // gives a step of 500, and a maximum of 5 gives 1. In percent the step is 10.
    const int step = megabytes ? std::max(m_thresholds.Maximum() / 10, 1) : 10;
    m_trackBar->setPageStep(step);
    m_trackBar->setTickInterval(step);
    // The range is set before the value, so the value is not clamped to the previous entry's
    // range.
    m_trackBar->setValue(m_thresholds.Position());
    m_spin->setRange(0, m_thresholds.Maximum());
    m_spin->setValue(m_thresholds.Position());
    m_unit->setText(m_thresholds.UnitText());
    m_size->setText(m_thresholds.SizeText());
    m_warning->setText(m_thresholds.WarningText(LangText(274)));
    m_showing = false;
}

QStringList TFormHostConfigFreeSpace::Result() const
{
    // The state of the same-for-all box is applied to a copy, which keeps Result const and leaves
    // the model as it is.
    TFreeSpaceThresholds result = m_thresholds;
    result.SetSameForAll(m_sameForAll->isChecked());
    return result.List();
}

bool EditFreeSpaceThresholds(QWidget *parent, QStringList &thresholds, const QString &letters,
                             const std::vector<qint64> &totalMegabytes)
{
    TFormHostConfigFreeSpace form(thresholds, letters, totalMegabytes, parent);
    // On Cancel the caller's list is left unchanged.
    if (form.exec() != QDialog::Accepted)
        return false;
    thresholds = form.Result();
    return true;
}

} // namespace kvl
