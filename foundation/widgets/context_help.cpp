/*
 * Keeps a help context number on each widget as a dynamic property, resolves the number that
 * applies to a control by walking its parents, and opens the language's help file with that number
 * as the URL fragment. ShowContextHelpOrSay adds a message box when nothing opened, and an
 * application-wide event filter installed by InstallContextHelpKey calls it for an unmodified F1.
 */
#include "foundation/widgets/context_help.h"

#include "foundation/help_files.h"
#include "foundation/lang_text.h"
#include "foundation/widgets/show_help.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace kvl {

namespace {

constexpr char kHelpContextProperty[] = "kvlHelpContext";
constexpr int kTextHelpMissing = 285;
constexpr int kTextError = 1;

class TContextHelpKey : public QObject {
public:
    using QObject::QObject;
    // The folder searched for help files; each InstallContextHelpKey call rewrites it.
    QString Folder;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // Other events, and key events sent to non-widgets, pass on untouched.
        if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWidgetType())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
            return false;
        // The release is swallowed too, so no window opens the help a second time.
        if (type == QEvent::KeyPress && !key->isAutoRepeat()) {
            // The focused control comes first, then the active window, then the widget the key was
            // sent to.
            QWidget *control = QApplication::focusWidget();
            if (!control)
                control = QApplication::activeWindow();
            if (!control)
                control = static_cast<QWidget *>(watched);
            ShowContextHelpOrSay(control->window(), control, UILanguageCode(), Folder);
        }
        // Auto-repeated presses are consumed too, without opening the help again.
        return true;
    }
};

} // namespace

void SetHelpContext(QWidget *widget, int context)
{
    widget->setProperty(kHelpContextProperty, context);
}

int HelpContextOf(const QWidget *widget)
{
    // A widget without the property gives an invalid QVariant, whose toInt is 0.
    return widget ? widget->property(kHelpContextProperty).toInt() : 0;
}

int FindHelpContext(const QWidget *control)
{
    int context = HelpContextOf(control);
    // Example: own 0, parent 500, grandparent 1200 stops at 1200; own 0 with parents 500 then 300
    // (topmost) ends at 300 and is raised to 1001; an own context of 50 skips the walk and also
    // becomes 1001.
    if (context == 0 && control) {
        for (const QWidget *parent = control->parentWidget(); parent; parent = parent->parentWidget()) {
            context = HelpContextOf(parent);
            if (context > 1000)
                break;
        }
    }
    return qMax(context, kMinHelpContext);
}

THelpResult ShowContextHelp(const QWidget *control, const QString &languageCode, const QString &folder)
{
    const QString file = FindHelpFile(languageCode, folder);
    if (file.isEmpty())
        return THelpResult::NoHelpFile;
    if (control) {
        QUrl url = QUrl::fromLocalFile(file);
        // Context 1200 gives a file URL ending in #1200.
        url.setFragment(QString::number(FindHelpContext(control)));
        if (OpenHelpUrl(url))
            return THelpResult::Opened;
    }
    return OpenHelpUrl(QUrl::fromLocalFile(file)) ? THelpResult::OpenedContents : THelpResult::NotOpened;
}

THelpResult ShowContextHelpOrSay(QWidget *parent, const QWidget *control, const QString &languageCode,
                                 const QString &folder)
{
    const THelpResult result = ShowContextHelp(control, languageCode, folder);
    if (result != THelpResult::NoHelpFile && result != THelpResult::NotOpened)
        return result;
    // Without a viewer the desktop only complains on standard error, which a user of the
    // window never sees; the box names the file, so it can be opened by hand. Without a
    // file it names the files looked for, so that the user knows where to put one.
    const bool missing = result == THelpResult::NoHelpFile;
    const QString text = missing
        ? LangText(kTextHelpMissing) + QLatin1String("\n\n")
            + TranslateText(QStringLiteral("Looked for: %1"))
                  .replace(QLatin1String("%1"), HelpFilesLookedFor(languageCode, folder).join(QLatin1String(", ")))
        : TranslateText(QStringLiteral("The help file %1 could not be opened: no program to show it is set up on "
                                       "this desktop."))
              .replace(QLatin1String("%1"), FindHelpFile(languageCode, folder));
    // Heap-allocated, deleted on close and shown with open(), so the result returns at once
    // without waiting for the box.
    auto *box = new QMessageBox(QMessageBox::Critical, LangText(kTextError), text, QMessageBox::Ok, parent);
    box->setObjectName(missing ? QStringLiteral("HelpMissingMessage") : QStringLiteral("HelpNotOpenedMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return result;
}

void InstallContextHelpKey(QApplication *application, const QString &folder)
{
    // The QPointer turns null once its filter is deleted with its application, so a new
    // application gets a fresh filter, while a repeat call for the same one installs nothing
    // twice.
    static QPointer<TContextHelpKey> filter;
    if (!filter || filter->parent() != application) {
        filter = new TContextHelpKey(application);
        application->installEventFilter(filter);
    }
    filter->Folder = folder;
}

} // namespace kvl
