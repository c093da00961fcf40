/*
 * Checks path joining and URL normalising on fixed inputs, and checks that the temporary folder
 * exists and ends in a slash.
 */
#include "foundation/paths.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

QString U(const char *utf8) { return QString::fromUtf8(utf8); }

TEST(Paths, IncludeAndJoin)
{
    // A single separator joins folder and name whatever the name starts with. The folder's own
    // separator style is kept, so "C:\dir\" keeps its backslashes, and an empty folder gives the
    // bare name with its leading separator removed.
    const struct { const char *folder, *name, *expected; } cases[] = {
        {"/data/", "/x.txt", "/data/x.txt"},
        {"/data", "x.txt", "/data/x.txt"},
        {"/data", "\\x.txt", "/data/x.txt"},
        {"C:\\dir\\", "\\x.txt", "C:\\dir\\x.txt"},
        {"", "\\x.txt", "x.txt"},
        {"", "x.txt", "x.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IncludePath(U(c.folder), U(c.name)), U(c.expected)) << c.folder << " + " << c.name;
    EXPECT_EQ(JoinPath(U("/d"), U("a"), U("/b")), U("/d/a/b"));
    EXPECT_EQ(JoinPath(U("/d"), U("a")), U("/d/a"));
}

TEST(Paths, TempFolderAndURL)
{
    const QString temp = GetTempFolder();
    EXPECT_TRUE(temp.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QDir(temp).exists());

    const struct { const char *address, *expected; } urls[] = {
        {" example.com/x ", "http://example.com/x/"},
        {"HTTPS://h/", "HTTPS://h/"},
        {"http://h", "http://h/"},
    };
    for (const auto &c : urls)
        EXPECT_EQ(NormaliseURL(U(c.address)), U(c.expected)) << c.address;
}

} // namespace
