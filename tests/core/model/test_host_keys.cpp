/*
 * Checks the helpers that turn a host's name and port into keys and folder names. MakeHostKey
 * builds an upper-case key, and ParsePortText and SplitNameNumber read numbers out of text.
 * MakeHostFolderName builds the folder name that GetHostDataFolder, RenameHostFolder and
 * ResolvesInsideHostData then use under the data folder's HostData root. The pure functions are
 * driven by case tables. The folder tests use the HostFolders fixture, which makes real folders in
 * a temporary data folder, so that case-blind lookup, renames and links are checked against the
 * file system itself.
 */
#include "core/model/host_keys.h"

#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvl;

TEST(HostKeys, MakeHostKey)
{
    // The name is trimmed and upper-cased and "_port" is appended. A name starting with ".GUID-"
    // takes no port at all, even after trimming, as the last case shows.
    struct Case { const char *Name; int Port; const char *Key; };
    const Case cases[] = {
        {" myhost ", 61230, "MYHOST_61230"},
        {"10.0.0.5", 61230, "10.0.0.5_61230"},
        {"Srv-db01", 8080, "SRV-DB01_8080"},
        {".guid-abc", 61230, ".GUID-ABC"},
        {" .Guid-1F2E", 0, ".GUID-1F2E"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MakeHostKey(QString::fromUtf8(c.Name), c.Port), QString::fromUtf8(c.Key)) << c.Name;
    // The ".GUID-" prefix is matched without regard to case, but the text is not trimmed first, so
    // a leading blank refuses it.
    EXPECT_TRUE(IsGUIDHostKey(QStringLiteral(".gUiD-x")));
    EXPECT_FALSE(IsGUIDHostKey(QStringLiteral("guid-x")));
    EXPECT_FALSE(IsGUIDHostKey(QStringLiteral(" .GUID-x")));
}

TEST(HostKeys, ParsePortText)
{
    struct Case { const char *Text; int Port; }; // -1: not a port
    // Leading zeros and a leading blank are accepted. Only 0 to 65535 count as ports; a sign, a
    // trailing letter, an inner blank, an empty text or a number too wide for any integer is
    // refused.
    const Case cases[] = {
        {"61230", 61230}, {"061230", 61230}, {" 61230", 61230}, {"0", 0}, {"65535", 65535},
        {"65536", -1}, {"", -1}, {"-5", -1}, {"61230x", -1}, {"6 1230", -1}, {"99999999999999", -1},
    };
    for (const Case &c : cases) {
        const std::optional<int> port = ParsePortText(QString::fromUtf8(c.Text));
        // value_or(-1) maps a refused text onto the table's marker. This is unambiguous because -1
        // is never a port.
        EXPECT_EQ(port.value_or(-1), c.Port) << c.Text;
    }
}

TEST(HostKeys, SplitNameNumber)
{
    struct Case { const char *Text; const char *Name; int Number; };
    // The split is at the last underscore that is not the final character, and digits after it are
    // read up to the first other character. With no such underscore, the whole text is the name
    // and the number is 0. For "my_host_", the underscore at index 2 is used, "host_" gives no
    // digits, so the result is "my" and 0.
    const Case cases[] = {
        {"10.0.0.5_61230", "10.0.0.5", 61230},
        {"Myhost_61230", "Myhost", 61230},
        {"myhost", "myhost", 0},
        {"myhost_", "myhost_", 0},       // the last character does not count
        {"my_host_", "my", 0},
        {"a_b_8080", "a_b", 8080},
        {"host_12ab", "host", 12},       // reading stops at the first other character
        {"_61230", "", 61230},
        {"_", "_", 0},
        {"", "", 0},
    };
    for (const Case &c : cases) {
        const TNameNumber split = SplitNameNumber(QString::fromUtf8(c.Text));
        EXPECT_EQ(split.Name, QString::fromUtf8(c.Name)) << c.Text;
        EXPECT_EQ(split.Number, c.Number) << c.Text;
    }
}

TEST(HostKeys, HostFolderNames)
{
    struct Case { QString Name; const char *Port; const char *Folder; }; // empty: refused; LONG: name + "_1"; GUID: name
    // Ports are normalised through the same parsing as ParsePortText, so "061230" and " 61230"
    // both give "_61230". Path separators, "..", colons, NUL, tab and an all-blank name are
    // refused. The limit is 255 bytes for the whole folder name: 253 'h' plus "_1" is 255 and
    // accepted, while 254 plus "_1" is 256 and refused. With two-byte letters, 126 give 254 and
    // 127 give 256. ".GUID-" plus 249 letters is 255 bytes and accepted.
    const Case cases[] = {
        {QStringLiteral("Srv-db01"), "61230", "Srv-db01_61230"},
        {QStringLiteral("Srv-db01"), "061230", "Srv-db01_61230"},
        {QStringLiteral("Srv-db01"), " 61230", "Srv-db01_61230"},
        {QStringLiteral(".GUID-abc"), "0", ".GUID-abc"},
        {QStringLiteral("host"), "x", ""},
        {QStringLiteral("../etc"), "61230", ""},
        {QStringLiteral(".."), "61230", ""},
        {QStringLiteral("a/b"), "61230", ""},
        {QStringLiteral("a\\b"), "61230", ""},
        {QStringLiteral("fe80::1"), "61230", ""},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), "61230", ""},
        {QStringLiteral("a\tb"), "61230", ""},
        {QStringLiteral(" "), "61230", ""},
        // The whole folder name counts, in the bytes the file system stores.
        {QString(253, QLatin1Char('h')), "1", "LONG"},
        {QString(254, QLatin1Char('h')), "1", ""},
        {QString(126, QChar(0xE9)), "1", "LONG"},  // 252 + 2 bytes
        {QString(127, QChar(0xE9)), "1", ""},
        {QString(150, QChar(0xE9)), "1", ""},      // 150 characters, 302 bytes
        {QStringLiteral(".GUID-") + QString(249, QLatin1Char('a')), "0", "GUID"},
        {QStringLiteral(".GUID-") + QString(250, QLatin1Char('a')), "0", ""},
        {QStringLiteral(".GUID-../x"), "0", ""},
    };
    for (const Case &c : cases) {
        const Result<QString> folder = MakeHostFolderName(c.Name, QString::fromUtf8(c.Port));
        // ValueOr(QString()) turns a refused name into an empty string, which is why an empty
        // Folder means refused.
        const QString expected = qstrcmp(c.Folder, "LONG") == 0 ? c.Name + QStringLiteral("_1")
                                 : qstrcmp(c.Folder, "GUID") == 0 ? c.Name
                                                                  : QString::fromUtf8(c.Folder);
        EXPECT_EQ(folder.ValueOr(QString()), expected) << c.Name.toStdString() << " " << c.Port;
    }
}

// Each test gets a fresh temporary data folder. Path() is joined directly to "HostData/", so it
// carries its trailing separator.
class HostFolders : public ::testing::Test {
protected:
    // Makes HostData/<name> under the data folder, with any missing parents, and returns the path
    // spelled as GetHostDataFolder returns it.
    QString MakeFolder(const QString &name)
    {
        QDir().mkpath(data.Path() + QStringLiteral("HostData/") + name);
        return data.Path() + QStringLiteral("HostData/") + name;
    }
    test::TTempDataFolder data;
};

// The limit is the file system's own: a name is refused exactly when its folder could
// not be made.
TEST_F(HostFolders, AcceptedExactlyWhenTheFolderCanBeMade)
{
    // The three letters take one, two and three bytes in UTF-8, so lengths from 80 to 260 cross
    // the file system's name limit for each of them.
    for (const QChar letter : {QChar(u'h'), QChar(0xE9), QChar(0x20AC)}) {
        for (int length = 80; length <= 260; ++length) {
            const QString name(length, letter);
            const bool accepted = GetHostDataFolder(name, QStringLiteral("61230")).IsOk();
            const QString path = data.Path() + QStringLiteral("HostData/") + name + QStringLiteral("_61230");
            // ASSERT stops at the first length where the accepted names and the makeable folders
            // disagree.
            ASSERT_EQ(accepted, QDir().mkpath(path)) << length << " x U+" << std::hex << int(letter.unicode());
            // Only the leaf folder is removed, so each length starts from the same HostData root.
            QDir().rmdir(path);
        }
    }
}

TEST_F(HostFolders, FoundWithoutRegardToCase)
{
    const QString onDisk = MakeFolder(QStringLiteral("SRV-DB01_61230"));
    // The asked name and port differ in case and leading zero from the folder on disk, yet the
    // on-disk spelling is returned.
    EXPECT_EQ(GetHostDataFolder(QStringLiteral("Srv-db01"), QStringLiteral("061230")).Value(), onDisk);
    // A folder that does not exist yet is named as asked.
    EXPECT_EQ(GetHostDataFolder(QStringLiteral("New"), QStringLiteral("1")).Value(),
              data.Path() + QStringLiteral("HostData/New_1"));
    // The root itself is matched without regard to case too.
    QDir(data.Path()).rename(QStringLiteral("HostData"), QStringLiteral("Hostdata"));
    // After the root is renamed to "Hostdata", the returned path uses that spelling, not the one
    // the code would build.
    EXPECT_EQ(GetHostDataFolder(QStringLiteral("srv-db01"), QStringLiteral("61230")).Value(),
              data.Path() + QStringLiteral("Hostdata/SRV-DB01_61230"));
}

TEST_F(HostFolders, Rename)
{
    const QString root = data.Path() + QStringLiteral("HostData/");
    MakeFolder(QStringLiteral("old_61230"));
    // The source " Old " is trimmed and found as old_61230 without regard to case. The target is
    // built from the trimmed " new " and port 1234, keeping its case, which gives new_1234.
    EXPECT_TRUE(RenameHostFolder(QStringLiteral(" Old "), QStringLiteral(" new "), QStringLiteral("61230"), QStringLiteral("1234")));
    EXPECT_TRUE(QDir(root + QStringLiteral("new_1234")).exists());
    EXPECT_FALSE(QDir(root + QStringLiteral("old_61230")).exists());

    // A change of letter case only.
    EXPECT_TRUE(RenameHostFolder(QStringLiteral("new"), QStringLiteral("NEW"), QStringLiteral("1234"), QStringLiteral("1234")));
    // Exactly one entry remains, spelled as asked, so a rename that changes only case does not
    // leave the old spelling behind.
    EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("NEW_1234")});

    // The target is another host's folder, the source is missing, or a name is refused.
    MakeFolder(QStringLiteral("other_1"));
    // other_1 already exists, so the rename is refused rather than merging into it.
    EXPECT_FALSE(RenameHostFolder(QStringLiteral("new"), QStringLiteral("Other"), QStringLiteral("1234"), QStringLiteral("1")));
    EXPECT_FALSE(RenameHostFolder(QStringLiteral("missing"), QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("1")));
    EXPECT_FALSE(RenameHostFolder(QStringLiteral("new"), QStringLiteral("../x"), QStringLiteral("1234"), QStringLiteral("1")));
    // None of the three refused renames moved NEW_1234.
    EXPECT_TRUE(QDir(root + QStringLiteral("NEW_1234")).exists());
}

TEST_F(HostFolders, LinkLeadingOutsideIsNeverRenamed)
{
    QTemporaryDir outside;
    QDir().mkpath(data.Path() + QStringLiteral("HostData"));
    // A symbolic link inside HostData points at a folder outside it. ASSERT stops the test where
    // links cannot be made.
    ASSERT_TRUE(QFile::link(outside.path(), data.Path() + QStringLiteral("HostData/evil_1")));
    // The link is judged by where it leads, not by where its own name lies.
    EXPECT_FALSE(ResolvesInsideHostData(data.Path() + QStringLiteral("HostData/evil_1")));
    EXPECT_FALSE(RenameHostFolder(QStringLiteral("evil"), QStringLiteral("good"), QStringLiteral("1"), QStringLiteral("1")));
    // The refused rename left the link's target folder in place.
    EXPECT_TRUE(QDir(outside.path()).exists());

    EXPECT_TRUE(ResolvesInsideHostData(MakeFolder(QStringLiteral("fine_1"))));
    // A path that does not exist yet but lies directly under HostData is accepted.
    EXPECT_TRUE(ResolvesInsideHostData(data.Path() + QStringLiteral("HostData/notyet_1")));
    // The HostData root itself is refused, and so is anything below a host folder: only direct
    // children count.
    EXPECT_FALSE(ResolvesInsideHostData(data.Path() + QStringLiteral("HostData")));
    EXPECT_FALSE(ResolvesInsideHostData(data.Path() + QStringLiteral("HostData/fine_1/deeper")));
}
