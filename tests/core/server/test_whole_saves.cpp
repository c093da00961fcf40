// Files the server keeps for the user are replaced whole or not at all: a save that runs
// out of room (full disk, size limit) reports failure and leaves the old file as it was.
#include "core/model/event_log_file.h"
#include "core/model/host_ini.h"
#include "core/model/host_keys.h"
#include "core/server/poll_list.h"
#include "core/server/settings.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <functional>
#include <gtest/gtest.h>

using namespace kvl;
using namespace kvl::test;

namespace {

// Far below Qt's write buffer, so every byte of the new file still sits in memory when
// the save finishes: only the last flush meets the limit.
constexpr rlim_t kLimit = 64;

struct TSaveCase {
    const char *name;
    // The file the save replaces, made with the data folder in place.
    std::function<QString(const TTempDataFolder &)> target;
    // Saves more than kLimit bytes over it; whether the save says it succeeded.
    std::function<bool(const QString &path)> save;
};

QString LongText(const char *what)
{
    return QString::fromLatin1(what) + QString(200, QLatin1Char('x'));
}

} // namespace

TEST(WholeSaves, ASaveThatCannotBeWrittenWholeFailsAndKeepsTheOldFile)
{
    const TSaveCase cases[] = {
        {"settings file", [](const TTempDataFolder &d) { return d.File("korvanel-server.ini"); },
         [](const QString &path) {
             TServerSettings settings;
             settings.MailSenderName = LongText("sender");
             return settings.SaveToFile(path).IsOk();
         }},
        {"poll list", [](const TTempDataFolder &d) { return d.File(PollListFileName); },
         [](const QString &path) {
             TPollList list;
             for (int i = 0; i < 20; ++i)
                 list.Append(MakePollListLine(QStringLiteral("host%1.example").arg(i), QStringLiteral("3260")));
             return list.SaveToFile(path).IsOk();
         }},
        {"trimmed event log", [](const TTempDataFolder &d) { return d.File("events.log"); },
         [](const QString &path) { return WriteEventLogFile(path, {LongText("line")}).IsOk(); }},
        {"host.ini",
         [](const TTempDataFolder &) {
             const QString folder = GetHostDataFolder(QStringLiteral("hosta"), QStringLiteral("3260")).Value();
             QDir().mkpath(folder);
             return QDir(folder).filePath(HostIniFileName);
         },
         [](const QString &) { return WriteHostDescription(QStringLiteral("hosta"), QStringLiteral("3260"), LongText("d")); }},
    };
    for (const TSaveCase &c : cases) {
        TTempDataFolder data;
        const QString path = c.target(data);
        const QByteArray old = "[General]\nold=1\n";
        WriteBytes(path, old);
        const QStringList before = QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden);
        bool saved = true;
        {
            TFileSizeLimit limit(kLimit);
            saved = c.save(path);
        }
        EXPECT_FALSE(saved) << c.name;
        EXPECT_EQ(ReadBytes(path), old) << c.name;
        // No temporary file stays behind next to it.
        EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), before) << c.name;
        // With room the same save goes through: the case really writes past the limit.
        EXPECT_TRUE(c.save(path)) << c.name;
        EXPECT_GT(ReadBytes(path).size(), qsizetype(kLimit)) << c.name;
    }
}
