/*
 * Carries out the editor's prompts with Qt's standard message boxes, the shared input box and the
 * color and font dialogs. Each method turns the dialog's result into either the interface's Yes,
 * No or Cancel answer or a bool that is false when the user backs out. The caller's value is
 * written only when a choice is confirmed, so after a cancel the color, font or text is left as it
 * was.
 */
#include "hostconfig/config_prompts.h"

#include "foundation/widgets/input_query.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace kvl {

TPromptAnswer TBoxPrompts::Ask(QWidget *parent, const QString &text, const QString &title, bool withCancel)
{
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (withCancel)
        buttons |= QMessageBox::Cancel;
    switch (QMessageBox::question(parent, title, text, buttons)) {
    case QMessageBox::Yes:
        return TPromptAnswer::Yes;
    case QMessageBox::No:
        return TPromptAnswer::No;
    // Any other result, Cancel included, is reported as Cancel.
    default:
        return TPromptAnswer::Cancel;
    }
}

void TBoxPrompts::ShowError(QWidget *parent, const QString &text, const QString &title)
{
    QMessageBox::critical(parent, title, text);
}

bool TBoxPrompts::InputText(QWidget *parent, const QString &title, const QString &prompt, QString &value, bool masked)
{
    return InputTextBox(parent, title, prompt, value, masked);
}

bool TBoxPrompts::ChooseColor(QWidget *parent, QColor &color)
{
    const QColor chosen = QColorDialog::getColor(color, parent);
    // QColorDialog returns an invalid color when the dialog is cancelled; in that case the
    // caller's color is left untouched.
    if (!chosen.isValid())
        return false;
    color = chosen;
    return true;
}

bool TBoxPrompts::ChooseFont(QWidget *parent, QFont &font)
{
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, parent);
    if (ok)
        font = chosen;
    return ok;
}

} // namespace kvl
