#pragma once
// The boxes the configuration editor asks and tells through. Tests answer them.
#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace kvl {

enum class TPromptAnswer { Yes, No, Cancel };

class IConfigPrompts {
public:
    virtual ~IConfigPrompts() = default;
    // A question with Yes and No, and Cancel when asked for.
    virtual TPromptAnswer Ask(QWidget *parent, const QString &text, const QString &title, bool withCancel) = 0;
    virtual void ShowError(QWidget *parent, const QString &text, const QString &title) = 0;
    // A one-line input; false when cancelled. `masked` hides the typed characters.
    virtual bool InputText(QWidget *parent, const QString &title, const QString &prompt, QString &value,
                           bool masked = false) = 0;
    virtual bool ChooseColor(QWidget *parent, QColor &color) = 0;
    virtual bool ChooseFont(QWidget *parent, QFont &font) = 0;
};

// The standard boxes and dialogs.
class TBoxPrompts : public IConfigPrompts {
public:
    TPromptAnswer Ask(QWidget *parent, const QString &text, const QString &title, bool withCancel) override;
    void ShowError(QWidget *parent, const QString &text, const QString &title) override;
    bool InputText(QWidget *parent, const QString &title, const QString &prompt, QString &value, bool masked) override;
    bool ChooseColor(QWidget *parent, QColor &color) override;
    bool ChooseFont(QWidget *parent, QFont &font) override;
};

} // namespace kvl
