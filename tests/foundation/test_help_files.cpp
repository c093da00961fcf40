/*
 * Checks FindHelpFile against a table of help-folder layouts. Each case builds its files and
 * folders in a fresh temporary folder, points the program folder at that folder or a subfolder of
 * it, and compares the returned path with the expected one. The cases expect the UI language's
 * .html file first and English second, with file names matched without regard to case. Folders and
 * language codes that are paths are skipped, and the folder beside the program is searched before
 * the shared install folder.
 */
#include "foundation/help_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// One row of the table; name also becomes the test's own name through the name generator given to
// the instantiation.
struct HelpCase {
    const char *name;
    const char *language;
    QStringList files;    // files in the help folder; a name ending in "/" is a folder
    const char *expected; // the file found, empty for none
    const char *programFolder = ""; // below the test's folder
};

class HelpFileTest : public ::testing::TestWithParam<HelpCase> {};

} // namespace

TEST_P(HelpFileTest, FindsTheLanguageOrEnglish)
{
    QTemporaryDir dir;
    for (const QString &name : GetParam().files) {
        // A trailing slash marks a folder: it is created with mkpath and no file is written, so
        // FolderIsNoFile gets a folder called de.html.
        if (name.endsWith(QLatin1Char('/'))) {
            QDir(dir.path()).mkpath(name);
            continue;
        }
        // Parent folders are made first so nested names can be opened; opening WriteOnly creates
        // an empty file, which is all the lookup needs to find it.
        QDir(dir.path()).mkpath(QFileInfo(name).path());
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString expected = QString::fromUtf8(GetParam().expected);
    const QString program = dir.filePath(QString::fromUtf8(GetParam().programFolder));
    // An empty expected name means no help file, which must come back as a null QString rather
    // than a path inside the folder.
    EXPECT_EQ(FindHelpFile(QString::fromUtf8(GetParam().language), program),
              expected.isEmpty() ? QString() : dir.filePath(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Files, HelpFileTest,
    ::testing::Values(
        HelpCase{"OwnLanguage", "DE", {"DE.html", "en.html"}, "DE.html"},
        HelpCase{"OnlyEnglish", "DE", {"en.html"}, "en.html"},
        HelpCase{"CaseOfFileIgnored", "PTBR", {"ptbr.HTML", "EN.html"}, "ptbr.HTML"},
        HelpCase{"NoLanguageYet", "", {"en.html", "de.html"}, "en.html"},
        HelpCase{"EnglishItself", "EN", {"en.html"}, "en.html"},
        HelpCase{"NoHelpAtAll", "DE", {"de.chm"}, ""},
        HelpCase{"FolderIsNoFile", "DE", {"de.html/", "en.html"}, "en.html"},
        HelpCase{"CodeThatIsAPath", "../de", {"de.html", "en.html"}, "en.html"},
        // Installed: the program in /usr/bin, its help in /usr/share/korvanel-server.
        HelpCase{"Installed", "DE", {"bin/", "share/korvanel-server/en.html"}, "share/korvanel-server/en.html", "bin"},
        HelpCase{"InstalledOwnLanguage", "DE", {"bin/", "share/korvanel-server/de.html", "share/korvanel-server/en.html"},
                 "share/korvanel-server/de.html", "bin"},
        HelpCase{"BesideTheProgramFirst", "", {"bin/en.html", "share/korvanel-server/en.html"}, "bin/en.html", "bin"}),
    [](const ::testing::TestParamInfo<HelpCase> &info) { return std::string(info.param.name); });
