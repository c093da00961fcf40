/*
 * Builds the critical message box for long error texts: the box's main line shows the lead and a
 * flattened, cut excerpt, and the full text goes into the details part.
 */
#include "foundation/widgets/error_box.h"

#include <QMessageBox>

#include <memory>

namespace kvl {

QString ErrorExcerpt(const QString &text, int maxChars)
{
    QString flat = text.trimmed();
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (flat.size() <= maxChars)
        return flat;
    return flat.left(maxChars) + QStringLiteral("...");
}

QMessageBox *MakeLongErrorBox(QWidget *parent, const QString &title, const QString &lead, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Critical, title, lead + ErrorExcerpt(text), QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    // Any difference counts, so a short text with a line break or outer blanks also gets a details
    // part.
    if (ErrorExcerpt(text) != text)
        box->setDetailedText(text);
    return box;
}

void ShowLongError(QWidget *parent, const QString &title, const QString &lead, const QString &text)
{
    const std::unique_ptr<QMessageBox> box(MakeLongErrorBox(parent, title, lead, text));
    box->exec();
}

} // namespace kvl
