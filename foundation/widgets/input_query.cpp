/*
 * Builds the three-prompt dialog in code, placing every widget in dialog units derived from the
 * average letter width and line height of the dialog's font. InputQueryEx runs it modally and
 * copies the edits back only on OK. InputTextBox sizes a single-text QInputDialog from the same
 * unit width, capped by the screen.
 */
#include "foundation/widgets/input_query.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>

namespace kvl {

namespace {

constexpr int kClientWidth = 180;
constexpr int kLeft = 8;
constexpr int kPromptWidth = 164;
constexpr int kPromptTops[3] = {8, 40, 72};
constexpr int kEditGap = 5;
constexpr int kButtonGap = 15;
constexpr int kBottomGap = 13;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kOkLeft = 38;
constexpr int kCancelLeft = 92;

// The 52 letters are measured together and then divided, so integer division truncates once. For
// example, 315 pixels gives 6.
QSize AverageCharSize(const QFont &font)
{
    const QFontMetrics metrics(font);
    QString letters;
    for (char c = 'A'; c <= 'Z'; ++c)
        letters += QLatin1Char(c);
    for (char c = 'a'; c <= 'z'; ++c)
        letters += QLatin1Char(c);
    return QSize(metrics.horizontalAdvance(letters) / 52, metrics.height());
}

} // namespace

TInputQueryDialog::TInputQueryDialog(const QString &caption, const std::array<QString, 3> &prompts,
                                     const std::array<QString, 3> &values, const TInputQueryOptions &options,
                                     QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("InputQueryEx"));
    setWindowTitle(caption);
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    // Must come before any HorzUnits or VertUnits call. With 6x16 units, kLeft becomes 12 pixels
    // and the second prompt's top becomes 80.
    m_units = AverageCharSize(font());
    const int left = HorzUnits(kLeft);
    const int width = HorzUnits(kPromptWidth);
    int editBottom = 0;
    for (int k = 0; k < 3; ++k) {
        auto *prompt = new QLabel(prompts[size_t(k)], this);
        prompt->setWordWrap(true);
        // heightForWidth gives -1 for a label that does not trade width for height; the size hint
        // is used then.
        const int height = prompt->heightForWidth(width) > 0 ? prompt->heightForWidth(width)
                                                             : prompt->sizeHint().height();
        prompt->setGeometry(left, VertUnits(kPromptTops[k]), width, height);
        auto *edit = new QLineEdit(this);
        edit->setMaxLength(MaxLength);
        edit->setText(values[size_t(k)]);
        if (options.IntegersOnly[size_t(k)])
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,9}")), edit));
        // The gap below each prompt is added in plain pixels, and the edit takes its own preferred
        // height.
        edit->setGeometry(left, prompt->geometry().bottom() + 1 + kEditGap, width, edit->sizeHint().height());
        // After the loop this holds the third edit's bottom, which places the buttons.
        editBottom = edit->geometry().bottom() + 1;
        m_prompts[size_t(k)] = prompt;
        m_edits[size_t(k)] = edit;
    }
    const int buttonTop = editBottom + kButtonGap;
    // The texts come from a temporary standard button box, so they match the platform's localized
    // OK and Cancel labels.
    m_ok = new QPushButton(QDialogButtonBox(QDialogButtonBox::Ok).button(QDialogButtonBox::Ok)->text(), this);
    m_ok->setDefault(true);
    m_ok->setGeometry(HorzUnits(kOkLeft), buttonTop, HorzUnits(kButtonWidth), VertUnits(kButtonHeight));
    m_cancel =
        new QPushButton(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text(), this);
    m_cancel->setGeometry(HorzUnits(kCancelLeft), buttonTop, HorzUnits(kButtonWidth), VertUnits(kButtonHeight));
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The height follows the buttons, so longer prompts make the dialog taller.
    setFixedSize(HorzUnits(kClientWidth), m_ok->geometry().bottom() + 1 + kBottomGap);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

std::array<QString, 3> TInputQueryDialog::Values() const
{
    return {m_edits[0]->text(), m_edits[1]->text(), m_edits[2]->text()};
}

bool InputQueryEx(const QString &caption, const QString &prompt1, const QString &prompt2, const QString &prompt3,
                  QString &value1, QString &value2, QString &value3, QWidget *parent,
                  const TInputQueryOptions &options)
{
    TInputQueryDialog dialog(caption, {prompt1, prompt2, prompt3}, {value1, value2, value3}, options, parent);
    // On Cancel or close the caller's values are left as they were.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const std::array<QString, 3> values = dialog.Values();
    value1 = values[0];
    value2 = values[1];
    value3 = values[2];
    return true;
}

} // namespace kvl

namespace kvl {

bool InputTextBox(QWidget *parent, const QString &caption, const QString &prompt, QString &value, bool masked)
{
    QInputDialog box(parent);
    box.setObjectName(QStringLiteral("InputTextBox"));
    box.setWindowTitle(caption);
    box.setLabelText(prompt);
    box.setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    box.setTextValue(value);
    // 300 units with 6-pixel letters gives 450 pixels. On a screen with a 500-pixel available
    // width the cap is 400.
    int width = kInputTextBoxWidth * AverageCharSize(box.font()).width() / 4;
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        width = qMin(width, screen->availableGeometry().width() * 4 / 5);
    box.setMinimumWidth(width);
    // Never narrower than the box's own size hint.
    box.resize(qMax(width, box.sizeHint().width()), box.sizeHint().height());
    if (box.exec() != QDialog::Accepted)
        return false;
    value = box.textValue();
    return true;
}

} // namespace kvl
