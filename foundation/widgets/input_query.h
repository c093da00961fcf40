#pragma once
// A small modal dialog built at run time that asks for three texts at once: a caption,
// three prompts with an edit each (prefilled with the current values), OK and Cancel.
// Laid out in dialog units of its font, so it grows with the font.
#include <QDialog>
#include <QString>
#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kvl {

struct TInputQueryOptions {
    // An edit that takes a whole number only (digits with a leading minus), or nothing.
    std::array<bool, 3> IntegersOnly{};
};

class TInputQueryDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int MaxLength = 255;

    TInputQueryDialog(const QString &caption, const std::array<QString, 3> &prompts,
                      const std::array<QString, 3> &values, const TInputQueryOptions &options = {},
                      QWidget *parent = nullptr);

    // Dialog units of the dialog's font: the average width of the 52 letters and the
    // character height.
    QSize DialogUnits() const { return m_units; }
    // n horizontal or vertical dialog units in pixels.
    int HorzUnits(int n) const { return n * m_units.width() / 4; }
    int VertUnits(int n) const { return n * m_units.height() / 8; }

    std::array<QString, 3> Values() const;
    QLabel *Prompt(int k) const { return m_prompts[size_t(k)]; }
    QLineEdit *Edit(int k) const { return m_edits[size_t(k)]; }
    QPushButton *OkButton() const { return m_ok; }
    QPushButton *CancelButton() const { return m_cancel; }

private:
    QSize m_units;
    std::array<QLabel *, 3> m_prompts{};
    std::array<QLineEdit *, 3> m_edits{};
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};

// True when the user confirmed with OK: the values then hold the edits' texts; otherwise
// they are left as they were.
bool InputQueryEx(const QString &caption, const QString &prompt1, const QString &prompt2, const QString &prompt3,
                  QString &value1, QString &value2, QString &value3, QWidget *parent = nullptr,
                  const TInputQueryOptions &options = {});

// Width of the one-text box in horizontal dialog units: room for a sentence (a message,
// a search text, a project name) without scrolling it out of sight.
inline constexpr int kInputTextBoxWidth = 300;

// Asks for one text in a modal box whose edit spans the box, kInputTextBoxWidth dialog
// units wide (narrower only on a small screen). True on OK: `value` then holds the text;
// otherwise it is left as it was. `masked` hides what is typed.
bool InputTextBox(QWidget *parent, const QString &caption, const QString &prompt, QString &value,
                  bool masked = false);

} // namespace kvl
