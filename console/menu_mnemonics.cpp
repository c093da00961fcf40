/*
 * Gives every caption of one menu level, or of one window's buttons, an Alt letter of its own.
 * MnemonicIndex finds the marked character. AssignMnemonics keeps marks that are letters or digits
 * and still free, strips the others and gives those captions a free word initial or, failing that,
 * any free letter or digit. The two wrappers collect the captions from actions or push buttons and
 * write back only the texts that changed; the menu wrapper also recurses into sub-menus.
 */
#include "console/menu_mnemonics.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QWidget>

namespace kvl {

namespace {

// Index of the marked letter; -1 when none is marked ("&&" is a plain "&").
qsizetype MnemonicIndex(const QString &caption)
{
    // A trailing "&" marks nothing. In "Save && &Exit" the pair at index 5 is skipped, and the
    // function returns the index of "E".
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&'))
            continue;
        if (caption[i + 1] != QLatin1Char('&'))
            return i + 1;
        ++i;
    }
    return -1;
}

QString Unmarked(QString caption)
{
    // A found index is always at least 1, so this removes exactly the "&" before the marked letter
    // and leaves any "&&" alone.
    if (const qsizetype at = MnemonicIndex(caption); at > 0)
        caption.remove(at - 1, 1);
    return caption;
}

} // namespace

QString WithoutMnemonic(const QString &caption)
{
    // The mark is removed before "&&" is turned into "&"; the other order would turn "&&x" into
    // "&x" and then strip that "&" as if it were a mark.
    return Unmarked(caption).replace(QLatin1String("&&"), QLatin1String("&"));
}

QStringList AssignMnemonics(const QStringList &captions)
{
    QStringList result = captions;
    QSet<QChar> taken;
    QList<qsizetype> pending;
    for (qsizetype i = 0; i < captions.size(); ++i) {
        if (captions[i].isEmpty())
            continue;
        const qsizetype at = MnemonicIndex(captions[i]);
        // Letters are compared in lower case, so "&File" and "&find" clash and the earlier caption
        // keeps the letter; a mark on a non-letter is dropped.
        if (at >= 0 && captions[i][at].isLetterOrNumber() && !taken.contains(captions[i][at].toLower())) {
            taken.insert(captions[i][at].toLower());
            continue;
        }
        result[i] = Unmarked(captions[i]);
        pending << i;
    }
    for (const qsizetype i : pending) {
        const QString &text = result[i];
        qsizetype chosen = -1;
        // Pass 0 accepts only word initials and pass 1 accepts any letter or digit. With "s"
        // taken, "Save As" gets "A" at index 5 in pass 0 and becomes "Save &As".
        for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
            for (qsizetype j = 0; j < text.size() && chosen < 0; ++j) {
                const QChar c = text[j];
                const bool wordStart = j == 0 || !text[j - 1].isLetterOrNumber();
                if (c.isLetterOrNumber() && !taken.contains(c.toLower()) && (pass == 1 || wordStart))
                    chosen = j;
            }
        }
        // More entries than letters: the rest stay without one.
        if (chosen < 0)
            continue;
        taken.insert(text[chosen].toLower());
        result[i].insert(chosen, QLatin1Char('&'));
    }
    return result;
}

void AssignMenuMnemonics(QWidget *menuBarOrMenu)
{
    const QList<QAction *> actions = menuBarOrMenu->actions();
    QStringList captions;
    for (const QAction *action : actions)
        captions << (action->isSeparator() ? QString() : action->text());
    const QStringList assigned = AssignMnemonics(captions);
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (assigned[i] != captions[i])
            actions[i]->setText(assigned[i]);
        if (QMenu *sub = actions[i]->menu())
            AssignMenuMnemonics(sub);
    }
}

void AssignButtonMnemonics(QWidget *window)
{
    QList<QPushButton *> buttons;
    QStringList captions;
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        // Buttons belonging to another top-level window nested inside this one are left to that
        // window.
        if (button->window() != window)
            continue;
        buttons << button;
        captions << button->text();
    }
    const QStringList assigned = AssignMnemonics(captions);
    for (qsizetype i = 0; i < buttons.size(); ++i)
        if (assigned[i] != captions[i])
            buttons[i]->setText(assigned[i]);
}

} // namespace kvl
