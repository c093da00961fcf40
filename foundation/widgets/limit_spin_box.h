#pragma once
// A spin box for a limit whose allowed range moves with another value (a warning limit
// that must stay beyond its critical partner). Typing is never cut short: any number of
// up to three digits stands as typed, even while it lies outside the allowed range,
// which then shows it in red; the dialog names the allowed range before it takes the
// value. The arrows step only within the allowed range.
#include <QSpinBox>

#include <initializer_list>

namespace kvl {

class TLimitSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit TLimitSpinBox(QWidget *parent = nullptr);

    // The allowed range; the value is left as it is.
    void SetLimits(int minimum, int maximum);
    int LimitMinimum() const { return m_minimum; }
    int LimitMaximum() const { return m_maximum; }
    bool WithinLimits() const { return value() >= m_minimum && value() <= m_maximum; }

    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;

private:
    void ShowWithinLimits();

    int m_minimum = 0;
    int m_maximum = 999;
};

// The first box whose value lies outside its allowed range; null when all are within.
TLimitSpinBox *FirstOutsideLimits(std::initializer_list<TLimitSpinBox *> boxes);

// Says that the value named by the caption must lie within the box's allowed range; the
// unit, when given, follows the range ("from 46 to 100 °C"), never the caption.
QString OutsideLimitsText(const QString &caption, const TLimitSpinBox &box, const QString &unit = {});

} // namespace kvl
