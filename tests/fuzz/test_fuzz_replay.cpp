// Every fuzz target's seeds and every input a fuzzer found for it (regressions/<target>/),
// fed to the same entry the fuzzer calls. An entry aborts when a property breaks, so a
// failure names the input last replayed on stderr.
#include "fuzz_entries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstdio>

namespace kvl::fuzz {
namespace {

// The repository root, which the folders in targets.txt are relative to.
const QString kRepository = QStringLiteral(KVL_TESTS_DIR "/..");

struct TReplay {
    std::string Target;
    QStringList Folders;
};

// Each line of targets.txt that is not empty and does not start with '#' gives the target's name
// followed by its seed folders. The target's regressions folder is always added last, so "pipe
// seeds/pipe" gives the folders root/seeds/pipe and regressions/pipe. An unreadable list gives no
// replays.
std::vector<TReplay> Replays()
{
    std::vector<TReplay> replays;
    QFile list(QStringLiteral(KVL_TESTS_DIR "/fuzz/targets.txt"));
    if (!list.open(QIODevice::ReadOnly))
        return replays;
    for (const QString &line : QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        TReplay replay{words.takeFirst().toStdString(), {}};
        for (const QString &folder : words)
            replay.Folders.append(kRepository + QLatin1Char('/') + folder);
        replay.Folders.append(QStringLiteral(KVL_TESTS_DIR "/fuzz/regressions/") + QString::fromStdString(replay.Target));
        replays.push_back(replay);
    }
    return replays;
}

class FuzzReplay : public ::testing::TestWithParam<TReplay> {};

TEST(FuzzTargets, EveryTargetHasItsEntryAndSeeds)
{
    size_t count = 0;
    // Fills count with the number of targets the entries declare; targets.txt must list exactly
    // that many.
    FuzzTargets(count);
    const std::vector<TReplay> replays = Replays();
    ASSERT_EQ(replays.size(), count);
    for (const TReplay &replay : replays) {
        EXPECT_NE(FindFuzzEntry(replay.Target.c_str()), nullptr) << replay.Target;
        // Only the first folder listed must exist; the regressions folder may be missing.
        EXPECT_TRUE(QDir(replay.Folders.first()).exists()) << replay.Target;
    }
}

TEST_P(FuzzReplay, SeedsAndFoundInputsPass)
{
    const TFuzzEntry entry = FindFuzzEntry(GetParam().Target.c_str());
    ASSERT_NE(entry, nullptr);
    int replayed = 0;
    for (const QString &folder : GetParam().Folders) {
        // Walks subfolders and includes hidden files.
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QByteArray input = file.readAll();
            std::fprintf(stderr, "replaying %s\n", qPrintable(path));
            EXPECT_EQ(entry(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size())), 0)
                << path.toStdString();
            ++replayed;
        }
    }
    // A target with no file in any of its folders fails.
    EXPECT_GT(replayed, 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(Replays()),
                         [](const ::testing::TestParamInfo<TReplay> &info) { return info.param.Target; });

} // namespace
} // namespace kvl::fuzz
