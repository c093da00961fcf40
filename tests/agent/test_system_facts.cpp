/*
 * Tests ReadSystemFacts against a fake root folder. FakeHost writes proc, etc and sys files and
 * symlinks into a temporary folder, laid out like a Linux host, and each test reads them back
 * through the reader's root argument. The sysfs links lead from a mountinfo device number in
 * sys/dev/block to a partition, from a partition to its disk, and from md and device-mapper
 * devices to their slaves, so a mount can be traced down to physical disks. The last test reads
 * the running host instead.
 */
#include "agent/report_input.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kvl::agent {
namespace {

// A fake /proc, /sys and /etc of a host with: / on a partition of sda, /home on LVM over
// an md mirror of sda3 and sdb3, /boot/efi on an NVMe partition, a USB disk sdc, and the
// mounts that are no disk at all.
class FakeHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        Write("proc/sys/kernel/hostname", "web-07\n");
        Write("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
        // The uptime's fraction is dropped: 273645.12 is expected back as 273645 seconds.
        Write("proc/uptime", "273645.12 1000000.00\n");
        Write("etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
        Write("proc/cpuinfo", "processor\t: 0\nmodel name\t: Quadrant Q7-4400 @ 3.60GHz\ncpu MHz\t\t: 3600.000\n\n"
                              "processor\t: 1\nmodel name\t: Quadrant Q7-4400 @ 3.60GHz\ncpu MHz\t\t: 3590.000\n");
        // For cpu0, user 50 plus system 50 make 100 busy ticks out of 500 in all, with idle 350
        // and I/O wait 50 counted in the total only. Just the cpu, cpu0 and cpu1 lines are tick
        // entries, three in all; the intr line is not one.
        Write("proc/stat", "cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 50 0 50 350 50 0 0 0 0 0\n"
                           "cpu1 50 0 50 350 50 0 0 0 0 0\nintr 12345\n");
        Write("proc/meminfo", "MemTotal:       16384000 kB\nMemFree:         1000000 kB\nMemAvailable:    8192000 kB\n"
                              "SwapTotal:       2048000 kB\nSwapFree:        2048000 kB\n");
        // Only four of these mounts are expected back. tmpfs, overlay and the squashfs loop are
        // not disks, and loop1 has no slaves that lead to a disk. The bind of /srv shares 8:2 with
        // /, and the malformed last line adds no error. The \040 in the USB mount point is the
        // escape for a space.
        Write("proc/self/mountinfo",
              "21 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
              "22 21 253:1 / /home rw,relatime shared:2 - xfs /dev/mapper/vg0-home rw\n"
              "23 21 259:1 / /boot/efi rw,relatime shared:3 - vfat /dev/nvme0n1p1 rw\n"
              "24 21 0:25 / /run rw - tmpfs tmpfs rw\n"
              "25 21 0:40 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n"
              "26 21 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
              "27 21 8:2 /srv /srv/bind rw - ext4 /dev/sda2 rw\n"
              "28 21 8:33 / /media/backup\\040disk rw - ext4 /dev/sdc1 rw\n"
              "29 21 7:1 / /mnt/image rw - ext4 /dev/loop1 rw\n"
              "broken line\n");
        // The mount points exist below the fake root, with the USB one's escape already turned
        // into a space.
        for (const char *dir : {"home", "boot/efi", "srv/bind", "media/backup disk", "mnt/image"})
            QDir().mkpath(Path(dir));

        // Only the sdc path runs through usb2; sda and sdb hang off ATA ports.
        const char *pci = "sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/";
        const char *pci2 = "sys/devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/";
        const char *usb = "sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/";
        const char *nvme = "sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/";
        Disk(pci, "sda", {"sda2", "sda3"});
        Disk(pci2, "sdb", {"sdb3"});
        Disk(usb, "sdc", {"sdc1"});
        Disk(nvme, "nvme0n1", {"nvme0n1p1"});
        // The model and vendor carry padding that must be trimmed; size is a count of 512-byte
        // sectors.
        Write(QLatin1String(pci) + QStringLiteral("sda/device/model"), "TH2000-7K       \n");
        Write(QLatin1String(pci) + QStringLiteral("sda/device/vendor"), "TARROW  \n");
        Write(QLatin1String(pci) + QStringLiteral("sda/size"), "3907029168\n");
        // vda has no partitions and no device/model file, only a vendor id and a serial.
        const char *virtio = "sys/devices/pci0000:00/0000:00:05.0/virtio2/block/";
        Disk(virtio, "vda", {});
        Write(QLatin1String(virtio) + QStringLiteral("vda/serial"), "12866313109773070\n");
        Write(QLatin1String(virtio) + QStringLiteral("vda/device/vendor"), "0x1af4\n");
        Write(QLatin1String(virtio) + QStringLiteral("vda/size"), "536870912\n");
        // md0 mirrors sda3 and sdb3, and dm-1 is built on md0, which gives the chain that /home is
        // traced through.
        Virtual("md0", {"sda3", "sdb3"});
        Virtual("dm-1", {"md0"});
        Virtual("loop0", {});
        Virtual("loop1", {});
        // Each link is named by the major:minor pair that a mountinfo line gives.
        Link("sys/dev/block/8:2", "sys/class/block/sda2");
        Link("sys/dev/block/253:1", "sys/class/block/dm-1");
        Link("sys/dev/block/259:1", "sys/class/block/nvme0n1p1");
        Link("sys/dev/block/8:33", "sys/class/block/sdc1");
        Link("sys/dev/block/7:0", "sys/class/block/loop0");
        Link("sys/dev/block/7:1", "sys/class/block/loop1");
    }

    QString Path(const QString &relative) const { return root.path() + QLatin1Char('/') + relative; }
    void Write(const QString &relative, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(Path(relative)).path());
        QFile file(Path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    void Link(const QString &from, const QString &to)
    {
        QDir().mkpath(QFileInfo(Path(from)).path());
        // The target is made relative to the link's own folder, as sysfs links are, and the <<
        // puts the link's path in the failure message.
        ASSERT_TRUE(QFile::link(QFileInfo(Path(from)).dir().relativeFilePath(Path(to)), Path(from))) << from.toStdString();
    }
    // A disk below its device path, its partitions inside it, each linked from
    // /sys/class/block and the disk from /sys/block, as the kernel lays them out.
    void Disk(const QString &parent, const QString &name, const QStringList &partitions)
    {
        const QString disk = parent + name;
        QDir().mkpath(Path(disk));
        Link(QStringLiteral("sys/block/") + name, disk);
        Link(QStringLiteral("sys/class/block/") + name, disk);
        for (const QString &p : partitions) {
            // A partition is marked by a partition file inside a folder within its disk's folder,
            // so that parent folder names the disk.
            Write(disk + QLatin1Char('/') + p + QStringLiteral("/partition"), "1\n");
            Link(QStringLiteral("sys/class/block/") + p, disk + QLatin1Char('/') + p);
        }
    }
    // A device under devices/virtual whose slaves folder links to the devices it is built on; with
    // no slaves, as for the loops, no disk is reached.
    void Virtual(const QString &name, const QStringList &slaves)
    {
        const QString dir = QStringLiteral("sys/devices/virtual/block/") + name;
        QDir().mkpath(Path(dir + QStringLiteral("/slaves")));
        for (const QString &s : slaves)
            Link(dir + QStringLiteral("/slaves/") + s, QStringLiteral("sys/class/block/") + s);
        Link(QStringLiteral("sys/class/block/") + name, dir);
        Link(QStringLiteral("sys/block/") + name, dir);
    }

    // The folder is removed with its contents when the fixture ends, so each test starts from a
    // fresh tree.
    QTemporaryDir root;
};

TEST_F(FakeHost, HostFactsFromProcAndEtc)
{
    const TSystemFacts f = ReadSystemFacts(root.path());
    EXPECT_EQ(f.HostName, QStringLiteral("web-07"));
    EXPECT_EQ(f.KernelRelease, QStringLiteral("6.1.0-18-amd64"));
    EXPECT_EQ(f.OsName, QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    EXPECT_EQ(f.UptimeSeconds, 273645);
    // Two processor blocks in cpuinfo give the count.
    EXPECT_EQ(f.CpuCount, 2);
    EXPECT_EQ(f.CpuModel, QStringLiteral("Quadrant Q7-4400 @ 3.60GHz"));
    // Idle and I/O wait are not busy.
    EXPECT_EQ(f.CpuTicks.value(QStringLiteral("cpu0")), (QPair<quint64, quint64>{100, 500}));
    EXPECT_EQ(f.CpuTicks.size(), 3);
    // meminfo gives kB, so each value is multiplied by 1024.
    EXPECT_EQ(f.MemTotalBytes, 16384000ull * 1024);
    EXPECT_EQ(f.MemAvailableBytes, 8192000ull * 1024);
    EXPECT_EQ(f.SwapTotalBytes, 2048000ull * 1024);
    // Only sdc lies below a USB path, and it is named by its disk rather than its partition.
    EXPECT_EQ(f.UsbDevices, QStringList{QStringLiteral("/dev/sdc")});
    // What the kernel knows of disks smartctl may not read; virtual block devices are none.
    EXPECT_EQ(f.BlockDevices.value(QStringLiteral("/dev/sda")).Model, QStringLiteral("TARROW TH2000-7K"));
    // 3907029168 sectors of 512 bytes each.
    EXPECT_EQ(f.BlockDevices.value(QStringLiteral("/dev/sda")).SizeBytes, 3907029168ull * 512);
    const TBlockIdentity vda = f.BlockDevices.value(QStringLiteral("/dev/vda"));
    // With no model file, the expected model is a generic virtio name.
    EXPECT_EQ(vda.Model, QStringLiteral("Virtual disk (virtio)"));
    EXPECT_EQ(vda.Serial, QStringLiteral("12866313109773070"));
    // 536870912 sectors × 512 bytes = 2^29 × 2^9 = 2^38 bytes, which is 256 << 30.
    EXPECT_EQ(vda.SizeBytes, 256ull << 30);
    // md0 and loop0 live under devices/virtual and are not listed as block devices.
    EXPECT_FALSE(f.BlockDevices.contains(QStringLiteral("/dev/md0")));
    EXPECT_FALSE(f.BlockDevices.contains(QStringLiteral("/dev/loop0")));
    // This also requires that the malformed mountinfo line produced no error.
    EXPECT_TRUE(f.Errors.isEmpty()) << f.Errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(FakeHost, EachBlockFileSystemOnceWithTheDisksUnderIt)
{
    const TSystemFacts f = ReadSystemFacts(root.path());
    std::vector<std::pair<QString, QStringList>> mounts;
    for (const TMountFacts &m : f.Mounts)
        mounts.emplace_back(m.MountPoint, m.PhysicalDevices);
    // The order is by mount point, not by mountinfo, where /home comes before /boot/efi.
    const std::vector<std::pair<QString, QStringList>> expected{
        {QStringLiteral("/"), {QStringLiteral("/dev/sda")}},
        {QStringLiteral("/boot/efi"), {QStringLiteral("/dev/nvme0n1")}},
        // LVM on an md mirror: down to both disks.
        {QStringLiteral("/home"), {QStringLiteral("/dev/sda"), QStringLiteral("/dev/sdb")}},
        {QStringLiteral("/media/backup disk"), {QStringLiteral("/dev/sdc")}},
    };
    EXPECT_EQ(mounts, expected);
    // Stop here so that Mounts[0] is never read from an empty list.
    ASSERT_FALSE(f.Mounts.empty());
    EXPECT_GT(f.Mounts[0].TotalBytes, 0u);
    EXPECT_EQ(f.Mounts[0].FsType, QStringLiteral("ext4"));
}

TEST_F(FakeHost, MissingFilesAreNamedNotFatal)
{
    // The other files are still read, and each missing file is named once in Errors.
    QFile::remove(Path(QStringLiteral("proc/meminfo")));
    QFile::remove(Path(QStringLiteral("proc/self/mountinfo")));
    const TSystemFacts f = ReadSystemFacts(root.path());
    EXPECT_EQ(f.HostName, QStringLiteral("web-07"));
    EXPECT_EQ(f.MemTotalBytes, 0u);
    EXPECT_TRUE(f.Mounts.empty());
    EXPECT_EQ(f.Errors.filter(QStringLiteral("/proc/meminfo")).size(), 1);
    EXPECT_EQ(f.Errors.filter(QStringLiteral("/proc/self/mountinfo")).size(), 1);
}

TEST(SystemFacts, ThisHostReadsWithoutErrors)
{
    // With no root given, the running host's own files are read.
    const TSystemFacts f = ReadSystemFacts();
    EXPECT_FALSE(f.HostName.isEmpty());
    EXPECT_GT(f.MemTotalBytes, 0u);
    EXPECT_GT(f.UptimeSeconds, 0);
    EXPECT_TRUE(f.Errors.isEmpty()) << f.Errors.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace kvl::agent
