#pragma once
// What the help topic tests of the console and of the configuration editor share: the help
// file the build puts beside the program, the window classes the sources declare, and the
// contexts F1 can reach in a window.
#include "foundation/help_files.h"
#include "foundation/widgets/context_help.h"
#include "support/url_catcher.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace kvl::test {

inline QString ProgramFolderOfBuild()
{
    return QStringLiteral(KVL_PROGRAM_DIR);
}

inline QByteArray ReadWholeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The anchors F1 can open in a help file: the ids that are numbers.
inline QSet<int> HelpAnchors(const QByteArray &html)
{
    QSet<int> anchors;
    static const QRegularExpression id(QStringLiteral("\\bid=\"(\\d+)\""));
    for (const QRegularExpressionMatch &match : id.globalMatch(QString::fromUtf8(html)))
        anchors.insert(match.captured(1).toInt());
    return anchors;
}

// The window classes declared in the headers below these source folders.
inline QSet<QString> DeclaredWindowClasses(const QStringList &folders)
{
    QSet<QString> classes;
    static const QRegularExpression declaration(
        QStringLiteral("\\bclass\\s+(T\\w+)\\s*:\\s*public\\s+Q(?:Dialog|MainWindow)\\b"));
    for (const QString &folder : folders) {
        QDirIterator files(QStringLiteral(KVL_TESTS_DIR "/../") + folder, {QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            for (const QRegularExpressionMatch &match :
                 declaration.globalMatch(QString::fromUtf8(ReadWholeFile(files.next()))))
                classes.insert(match.captured(1));
    }
    return classes;
}

inline QString ClassNameOf(const QWidget *window)
{
    return QString::fromLatin1(window->metaObject()->className()).section(QStringLiteral("::"), -1);
}

// What F1 opens on each control of the window, and on the window itself.
inline QSet<int> ContextsReachedIn(const QWidget *window)
{
    QSet<int> contexts{FindHelpContext(window)};
    for (const QWidget *control : window->findChildren<QWidget *>())
        contexts.insert(FindHelpContext(control));
    return contexts;
}

// Fails for every window of `windows` whose reachable contexts the help file beside the
// program lacks, and for every window class of `folders` that `windows` does not hold.
inline void ExpectEveryWindowHasItsTopics(const QList<QWidget *> &windows, const QStringList &folders)
{
    const QString helpFile = FindHelpFile(QStringLiteral("EN"), ProgramFolderOfBuild());
    ASSERT_FALSE(helpFile.isEmpty()) << "no help file beside the program in " << qPrintable(ProgramFolderOfBuild());
    const QByteArray html = ReadWholeFile(helpFile);
    EXPECT_EQ(html, ReadWholeFile(QStringLiteral(KVL_TESTS_DIR "/../resources/help/en.html")))
        << "the help file beside the program is not the one of the sources";
    const QSet<int> anchors = HelpAnchors(html);
    QSet<QString> built;
    for (const QWidget *window : windows) {
        built.insert(ClassNameOf(window));
        for (int context : ContextsReachedIn(window))
            EXPECT_TRUE(anchors.contains(context)) << "F1 in " << qPrintable(ClassNameOf(window)) << " opens topic "
                                                   << context << ", which the help file lacks";
    }
    for (const QString &declared : DeclaredWindowClasses(folders))
        EXPECT_TRUE(built.contains(declared))
            << "window " << qPrintable(declared) << " is not built by the help topic test, so its topic is not checked";
}

// F1 on a control of the shown window that has no context of its own, as most have, opens
// the help file beside the program at `context`.
inline void ExpectF1OpensTopic(QWidget *window, int context)
{
    const QString name = ClassNameOf(window);
    TUrlCatcher catcher;
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << qPrintable(name);
    QWidget *control = window;
    for (QWidget *child : window->findChildren<QWidget *>())
        if (child->focusPolicy() != Qt::NoFocus && child->isVisible() && HelpContextOf(child) == 0) {
            control = child;
            break;
        }
    control->setFocus();
    QTest::keyClick(control, Qt::Key_F1);
    ASSERT_EQ(catcher.opened.size(), 1) << qPrintable(name);
    EXPECT_EQ(catcher.opened.first().fragment(), QString::number(context)) << qPrintable(name);
    EXPECT_EQ(catcher.opened.first().toLocalFile(), FindHelpFile(QString(), ProgramFolderOfBuild())) << qPrintable(name);
    window->hide();
}

} // namespace kvl::test
