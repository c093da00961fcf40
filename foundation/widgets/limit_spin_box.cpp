/*
 * Keeps the spin box's own range at 0 to 999 so that any typed number stands, while a separate
 * allowed range bounds the arrow steps and decides the red text. The free functions let a dialog
 * find the first box outside its range and word the message that names that range.
 */
#include "foundation/widgets/limit_spin_box.h"

#include "foundation/lang_text.h"

namespace kvl {

namespace {

// Every number of up to three digits can be typed whole.
constexpr int kTypedMaximum = 999;

} // namespace

TLimitSpinBox::TLimitSpinBox(QWidget *parent) : QSpinBox(parent)
{
    // This is the range that typing is held to; the allowed range lives apart in m_minimum and
    // m_maximum and never narrows it.
    setRange(0, kTypedMaximum);
    connect(this, &QSpinBox::valueChanged, this, &TLimitSpinBox::ShowWithinLimits);
}

void TLimitSpinBox::SetLimits(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    ShowWithinLimits();
}

void TLimitSpinBox::stepBy(int steps)
{
    // A step from an outside value lands on the nearest limit: value 5 with limits 46 to 100 and
    // one step up gives qBound(46, 6, 100) = 46.
    setValue(qBound(m_minimum, value() + steps, m_maximum));
    selectAll();
}

QAbstractSpinBox::StepEnabled TLimitSpinBox::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    if (value() < m_maximum)
        enabled |= StepUpEnabled;
    if (value() > m_minimum)
        enabled |= StepDownEnabled;
    return enabled;
}

void TLimitSpinBox::ShowWithinLimits()
{
    const bool outside = !WithinLimits();
    // The "outside" property remembers the state last shown, so the palette is set only when it
    // changes; an unset property reads as false.
    if (property("outside").toBool() == outside)
        return;
    setProperty("outside", outside);
    if (outside) {
        QPalette marked = palette();
        marked.setColor(QPalette::Text, Qt::red);
        setPalette(marked);
    } else {
        setPalette(QPalette()); // back to the parent's colours
    }
}

TLimitSpinBox *FirstOutsideLimits(std::initializer_list<TLimitSpinBox *> boxes)
{
    for (TLimitSpinBox *box : boxes)
        if (box && !box->WithinLimits())
            return box;
    return nullptr;
}

QString OutsideLimitsText(const QString &caption, const TLimitSpinBox &box, const QString &unit)
{
    return TranslateText(QStringLiteral("\"%1\" must be a number from %2 to %3."))
        .arg(caption, QString::number(box.LimitMinimum()),
             QString::number(box.LimitMaximum()) + (unit.isEmpty() ? QString() : QLatin1Char(' ') + unit));
}

} // namespace kvl
