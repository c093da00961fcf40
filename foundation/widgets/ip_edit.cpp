#include "foundation/widgets/ip_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpressionValidator>

namespace kvl {

namespace {

constexpr int kOctetCount = 4;
constexpr int kMaxOctet = 255;
constexpr int kDefaultHeight = 21;
// Room that a frameless line edit keeps around its text (side margins and the caret),
// so that "000" is not clipped.
constexpr int kEditSideRoom = 6;
constexpr int kEditTopRoom = 2;

// The octet's number: empty counts as 0; -1 when the text is not all digits. Numbers too
// long for an octet edit are capped at 999, which stays invalid.
int OctetNumber(const QString &text)
{
    if (text.isEmpty())
        return 0;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    QString digits = text;
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    return digits.size() > 3 ? 999 : digits.toInt();
}

} // namespace

TIPByteEdit::TIPByteEdit(int tag, QWidget *parent)
    : QLineEdit(QStringLiteral("0"), parent), m_tag(tag)
{
    setFrame(false);
    setMaxLength(3);
    setAlignment(Qt::AlignCenter);
    // Pasted or dropped text obeys the same rule as typed keys.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this));
    connect(this, &QLineEdit::textChanged, this, &TIPByteEdit::ShowValidity);
}

bool TIPByteEdit::IsValid() const
{
    const int number = OctetNumber(text());
    return number >= 0 && number <= kMaxOctet;
}

void TIPByteEdit::ShowValidity()
{
    if (IsValid() == !property("invalid").toBool())
        return;
    setProperty("invalid", !IsValid());
    if (IsValid()) {
        setPalette(QPalette()); // back to the parent's colours
    } else {
        QPalette marked = palette();
        marked.setColor(QPalette::Text, Qt::red);
        setPalette(marked);
    }
}

void TIPByteEdit::keyPressEvent(QKeyEvent *event)
{
    const QString typed = event->text();
    if (event->key() == Qt::Key_Period || typed == QStringLiteral(".")) {
        event->accept();
        if (m_tag < kOctetCount - 1)
            Q_EMIT DotTyped(m_tag);
        return;
    }
    const bool digit = typed.size() == 1 && typed.at(0) >= QLatin1Char('0') && typed.at(0) <= QLatin1Char('9');
    const bool printable = !typed.isEmpty() && typed.at(0).isPrint();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    // Only printable text other than digits is dropped. Shortcuts (Ctrl+A, Ctrl+V) and keys
    // that type nothing printable (Escape, Enter, arrows, Tab) keep their usual meaning, so
    // that the dialog around still sees Escape and Enter.
    if (printable && !digit && !command) {
        if (event->modifiers() & Qt::AltModifier)
            event->ignore();
        else
            event->accept();
        return;
    }
    // A lone "0" is what an untouched octet shows: the first digit typed takes its place
    // wherever the caret stands, so that 127 never becomes 012.
    if (digit && !command && text() == QStringLiteral("0"))
        selectAll();
    QLineEdit::keyPressEvent(event);
}

void TIPByteEdit::focusInEvent(QFocusEvent *event)
{
    m_focusReason = event->reason();
    QLineEdit::focusInEvent(event);
    // Typing replaces what the octet shows, however it got the focus. A click positions
    // the caret on its press, so the selection follows on its release.
    switch (event->reason()) {
    case Qt::MouseFocusReason: m_selectOnRelease = true; break;
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason: selectAll(); break;
    default: break; // the window came back: the octet keeps what it had
    }
}

void TIPByteEdit::focusOutEvent(QFocusEvent *event)
{
    const int number = OctetNumber(text());
    if (number < 0)
        setText(QStringLiteral("0"));
    else if (number <= kMaxOctet)
        setText(QString::number(number));
    QLineEdit::focusOutEvent(event);
}

void TIPByteEdit::mouseReleaseEvent(QMouseEvent *event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (m_selectOnRelease && event->button() == Qt::LeftButton) {
        m_selectOnRelease = false;
        if (!hasSelectedText())
            selectAll();
    }
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT Clicked();
}

void TIPByteEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    QLineEdit::mouseDoubleClickEvent(event);
    Q_EMIT DoubleClicked();
}

TIPEdit::TIPEdit(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setLineWidth(1);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    for (int i = 0; i < kOctetCount; ++i) {
        m_octets[i] = new TIPByteEdit(i, this);
        m_dots[i] = new QLabel(i < kOctetCount - 1 ? QStringLiteral(".") : QString(), this);
        m_dots[i]->setAlignment(Qt::AlignCenter);
        connect(m_octets[i], &QLineEdit::textChanged, this, &TIPEdit::OnChange);
        connect(m_octets[i], &TIPByteEdit::DotTyped, this, &TIPEdit::MoveToNextOctet);
        connect(m_octets[i], &TIPByteEdit::Clicked, this, &TIPEdit::HandleClick);
        connect(m_octets[i], &TIPByteEdit::DoubleClicked, this, &TIPEdit::OnDblClick);
    }
    m_dots[kOctetCount - 1]->hide();
    setFocusProxy(m_octets[0]);
    connect(qApp, &QApplication::focusChanged, this, &TIPEdit::FocusChanged);
    resize(sizeHint().width(), kDefaultHeight);
}

QString TIPEdit::Text() const
{
    QStringList parts;
    for (const TIPByteEdit *octet : m_octets)
        parts << octet->text();
    return parts.join(QLatin1Char('.'));
}

void TIPEdit::SetText(const QString &text)
{
    const QString rest = text.trimmed() + QLatin1Char('.');
    qsizetype start = 0;
    for (int i = 0; i < kOctetCount; ++i) {
        const qsizetype dot = rest.indexOf(QLatin1Char('.'), start);
        if (dot < 0)
            break;
        const int number = OctetNumber(rest.mid(start, dot - start));
        m_octets[i]->setText(QString::number(number < 0 ? 0 : number));
        start = dot + 1;
    }
}

std::optional<quint32> TIPEdit::Value() const
{
    quint32 value = 0;
    for (const TIPByteEdit *octet : m_octets) {
        if (!octet->IsValid())
            return std::nullopt;
        value = (value << 8) | quint32(OctetNumber(octet->text()));
    }
    return value;
}

void TIPEdit::SetValue(quint32 value)
{
    for (int i = kOctetCount - 1; i >= 0; --i) {
        m_octets[i]->setText(QString::number(value & 0xFF));
        value >>= 8;
    }
}

bool TIPEdit::IsValid() const
{
    for (const TIPByteEdit *octet : m_octets)
        if (!octet->IsValid())
            return false;
    return true;
}

TIPEdit::Metrics TIPEdit::Measure() const
{
    const QFontMetrics metrics = fontMetrics();
    return {width() - contentsRect().width(),
            metrics.horizontalAdvance(QStringLiteral("000")) + kEditSideRoom,
            metrics.height() + kEditTopRoom,
            m_dots[0]->sizeHint().width()};
}

QSize TIPEdit::minimumSizeHint() const
{
    const Metrics m = Measure();
    return {kOctetCount * m.minOctetWidth + (kOctetCount - 1) * m.dotWidth + m.border, m.octetHeight + m.border};
}

QSize TIPEdit::sizeHint() const
{
    const QSize least = minimumSizeHint();
    return {least.width(), qMax(least.height(), kDefaultHeight)};
}

void TIPEdit::LayOut()
{
    const Metrics m = Measure();
    const int octetWidth = qMax((width() - m.border - (kOctetCount - 1) * m.dotWidth) / kOctetCount, m.minOctetWidth);
    // Growing the control lays it out again through the resize that follows.
    if (m.octetHeight + m.border > height()) {
        resize(width(), m.octetHeight + m.border);
        return;
    }
    const int least = kOctetCount * octetWidth + (kOctetCount - 1) * m.dotWidth + m.border;
    if (width() < least) {
        resize(least, height());
        return;
    }
    const QRect client = contentsRect();
    const int top = client.top() + (client.height() - m.octetHeight) / 2;
    for (int i = 0; i < kOctetCount; ++i) {
        const int left = client.left() + (octetWidth + m.dotWidth) * i;
        m_octets[i]->setGeometry(left, top, octetWidth, m.octetHeight);
        m_dots[i]->setGeometry(left + octetWidth, top, m.dotWidth, m.octetHeight);
    }
}

void TIPEdit::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    LayOut();
}

void TIPEdit::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    LayOut();
}

void TIPEdit::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
        LayOut();
    }
}

void TIPEdit::MoveToNextOctet(int tag)
{
    m_skipClick = true;
    // As by Tab: the next octet's text is selected, so typing replaces it.
    m_octets[tag + 1]->setFocus(Qt::TabFocusReason);
}

void TIPEdit::HandleClick()
{
    if (m_skipClick) {
        m_skipClick = false;
        return;
    }
    Q_EMIT OnClick();
}

// The dot labels take no mouse events of their own, so their clicks arrive here too.
void TIPEdit::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        HandleClick();
}

void TIPEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    QFrame::mouseDoubleClickEvent(event);
    Q_EMIT OnDblClick();
}

void TIPEdit::FocusChanged(QWidget *, QWidget *now)
{
    // A window that loses activation leaves no focus widget; the focus it had in here
    // comes back unchanged, so that is neither leaving nor entering.
    if (!now)
        return;
    const bool inside = isAncestorOf(now);
    if (inside && !m_focusInside) {
        m_focusInside = true;
        // A click names its octet; any other way in (Tab, Shift+Tab, a dialog's first
        // focus) starts at the first one.
        const auto *octet = qobject_cast<const TIPByteEdit *>(now);
        if (now != m_octets[0] && !(octet && octet->LastFocusReason() == Qt::MouseFocusReason))
            m_octets[0]->setFocus(Qt::OtherFocusReason);
        Q_EMIT OnEnter();
    } else if (!inside && m_focusInside) {
        m_focusInside = false;
        Q_EMIT OnExit();
    }
}

} // namespace kvl
