// The update packet over a real folder: its golden form, the files it leaves out, its
// cap and its copy; then sent as operation 7 to an agent of the simulator that refuses a
// section.
#include "core/jobs/update_packet.h"

#include "core/jobs/host_process.h"
#include "foundation/text_routines.h"
#include "job_runner.h"
#include "support/agent_sim_process.h"
#include "support/file_bytes.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace kvl;
using namespace kvl::test;

namespace {

QByteArray Pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 31 + i / 251);
    return bytes;
}

class UpdatePacketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(Folder()));
        m_options.Folder = Folder();
        m_options.CopyFolder = m_data.Path();
    }
    QString Folder() const { return m_data.File(QStringLiteral("updatefiles")); }
    QString File(const QString &name) const { return Folder() + QLatin1Char('/') + name; }

    TTempDataFolder m_data;
    TUpdatePacketOptions m_options;
};

TEST_F(UpdatePacketTest, GoldenPacketInNameOrder)
{
    WriteBytes(File(QStringLiteral("hello.txt")), "hello");
    WriteBytes(File(QStringLiteral("empty.dat")), QByteArray());
    WriteBytes(File(QStringLiteral("block.bin")), Pattern(4096));
    WriteBytes(File(QStringLiteral("two.bin")), Pattern(4097));
    ASSERT_TRUE(QDir(Folder()).mkdir(QStringLiteral("sub")));

    QStringList packet;
    QString error;
    ASSERT_TRUE(BuildUpdatePacket(&packet, &error, m_options)) << error.toStdString();
    ASSERT_EQ(packet.size(), 1 + 3 + 2 + 4 + 3 + 1);
    EXPECT_EQ(packet.at(0), QStringLiteral("CMUPDATE"));
    // A file of exactly one block gives one data line.
    EXPECT_TRUE(packet.at(1).startsWith(QStringLiteral("FILE: block.bin*4096*"))) << packet.at(1).toStdString();
    EXPECT_TRUE(packet.at(1).endsWith(QStringLiteral("*1")));
    EXPECT_EQ(packet.at(2), Base64WithChecksum(Pattern(4096)));
    EXPECT_EQ(packet.at(2).size(), 4 + 5462);
    EXPECT_EQ(packet.at(3), QStringLiteral(":ES:"));
    // An empty file: no data line, size 0, CRC 00000000.
    EXPECT_EQ(packet.at(4), QStringLiteral("FILE: empty.dat*0*00000000*1"));
    EXPECT_EQ(packet.at(5), QStringLiteral(":ES:"));
    EXPECT_EQ(packet.mid(6, 4), (QStringList{QStringLiteral("FILE: hello.txt*5*3610A686*1"), QStringLiteral("0214Q6LiR6y"),
                                             QStringLiteral(":ES:"), packet.at(9)}));
    EXPECT_EQ(packet.at(9), QStringLiteral("FILE: two.bin*4097*") + packet.at(9).section(QLatin1Char('*'), 2, 2)
                                + QStringLiteral("*1"));
    EXPECT_EQ(packet.at(10), Base64WithChecksum(Pattern(4096)));
    EXPECT_EQ(packet.at(11), Base64WithChecksum(Pattern(4097).right(1)));
    EXPECT_EQ(packet.at(12), QStringLiteral(":ES:"));
    EXPECT_EQ(packet.last(), QStringLiteral(":EOD:"));

    // The copy holds the same lines, CR LF after each.
    QFile copy(m_data.File(QStringLiteral("updatepacket.txt")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), (packet.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
}

TEST_F(UpdatePacketTest, NamesThePacketCannotCarryAreLeftOut)
{
    WriteBytes(File(QStringLiteral("ok-\u00e9t\u00e9.txt")), "x");  // é is in the code page
    WriteBytes(File(QStringLiteral("star*name")), "x");
    WriteBytes(File(QStringLiteral("line\nbreak")), "x");
    WriteBytes(File(QString::fromUtf8("\u0142odz.txt")), "x"); // ł is not in Windows-1252

    const Result<TUpdatePacket> built = BuildUpdatePacketLines(m_options);
    ASSERT_TRUE(built) << built.Error().toStdString();
    EXPECT_EQ(built.Value().Lines.size(), 1 + 3 + 1);
    EXPECT_TRUE(built.Value().Lines.at(1).startsWith(QStringLiteral("FILE: ok-\u00e9t\u00e9.txt*1*")));
    EXPECT_EQ(built.Value().Skipped.size(), 3);
}

// The agent writes each file into its own folder under the file's name: a name that
// leads out of it refuses the whole packet, and the message names the file.
TEST_F(UpdatePacketTest, NamesLeadingOutOfTheAgentFolderRefuseThePacket)
{
    for (const char *name : {"..\\..\\Windows\\evil.exe", "C:boot.ini", "\\Windows\\win.ini", "sub\\..\\..\\x.dll",
                             "agent.exe:stream"}) {
        SCOPED_TRACE(name);
        QDir(m_options.Folder).removeRecursively();
        QDir().mkpath(m_options.Folder);
        WriteBytes(File(QStringLiteral("agent.exe")), "x");
        WriteBytes(File(QString::fromLatin1(name)), "evil");
        QStringList packet{QStringLiteral("kept")};
        QString error;
        EXPECT_FALSE(BuildUpdatePacket(&packet, &error, m_options));
        EXPECT_EQ(error, QStringLiteral("The update file \"%1\" would be written outside the agent's folder")
                             .arg(QString::fromLatin1(name)));
        EXPECT_EQ(packet, QStringList{QStringLiteral("kept")});
        EXPECT_FALSE(QFile::exists(m_data.File(QStringLiteral("updatepacket.txt"))));
    }
}

TEST_F(UpdatePacketTest, RefusedWhenTooLargeOrWithoutFolderOrList)
{
    WriteBytes(File(QStringLiteral("big.bin")), Pattern(40000));
    m_options.MaxBytes = 50000;
    QStringList packet{QStringLiteral("kept")};
    QString error;
    EXPECT_FALSE(BuildUpdatePacket(&packet, &error, m_options));
    EXPECT_TRUE(error.contains(QStringLiteral("larger"))) << error.toStdString();
    EXPECT_EQ(packet, QStringList{QStringLiteral("kept")});
    EXPECT_FALSE(QFile::exists(m_data.File(QStringLiteral("updatepacket.txt"))));

    m_options.MaxBytes = kMaxUpdatePacketBytes;
    EXPECT_FALSE(BuildUpdatePacket(nullptr, &error, m_options));
    m_options.Folder = m_data.File(QStringLiteral("missing"));
    EXPECT_FALSE(BuildUpdatePacket(&packet, &error, m_options));
}

// Operation 7 waits for "OK" after each section and stops at the first other answer.
TEST_F(UpdatePacketTest, SentAsSectionsStopsAfterARefusedSection)
{
    TAgentSimProcess sim;
    ASSERT_TRUE(sim.Start(1));
    ASSERT_TRUE(sim.Control({{"cmd", "set"}, {"agent", 0}, {"refuse_section", 1}, {"refuse_reply", "ERR disk full"}})
                    .value(QStringLiteral("ok"))
                    .toBool());
    for (const char *name : {"a.bin", "b.bin", "c.bin"})
        WriteBytes(File(QLatin1String(name)), Pattern(5000));
    QStringList packet;
    QString error;
    ASSERT_TRUE(BuildUpdatePacket(&packet, &error, m_options)) << error.toStdString();

    // The packet's own time-outs: the simulator answers at once when the machine is idle, but
    // under load its replies can take seconds.
    const TJobOutcome o =
        RunJob({QStringLiteral("127.0.0.1"), sim.Ports.at(0), OpSendPacketChecked, packet}, THostProcessSettings());
    EXPECT_EQ(o.Result, kJobSectionRefused);
    EXPECT_EQ(o.Lines, (QStringList{QStringLiteral("OK"), QStringLiteral("ERR disk full"),
                                    QStringLiteral("Error ") + QString::number(kJobSectionRefused)}));

    const QJsonArray connections =
        sim.Control({{"cmd", "received"}, {"agent", 0}}).value(QStringLiteral("connections")).toArray();
    ASSERT_EQ(connections.size(), 1);
    // Everything up to the refused section's end arrived, nothing of the third file.
    const QByteArray received = connections.at(0).toString().toLatin1();
    const QByteArray sent = (packet.mid(0, 9).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1();
    EXPECT_EQ(packet.at(8), QStringLiteral(":ES:"));
    EXPECT_EQ(received, sent);
}

} // namespace
