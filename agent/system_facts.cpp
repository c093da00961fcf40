/*
 * Collects a snapshot of the host into one TSystemFacts: host name, kernel, OS name, uptime, CPU
 * and memory figures, the mounted file systems with the whole disks beneath each, and the model,
 * serial and WWN of each block disk. Every path goes through TReader, which puts a root prefix in
 * front, so a test can point the whole reading at a fake tree; with an empty prefix a few values
 * come from QSysInfo and the host's addresses instead. ReadSystemFacts calls the readers in turn,
 * each filling its own fields. A file read with Errors passed adds a line there when it cannot be
 * opened; the rest just leave their fields empty.
 */
#include "agent/disk_identity.h"
#include "agent/ip_address.h"
#include "agent/name_forms.h"
#include "agent/report_input.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSysInfo>
#include <sys/statvfs.h>

namespace kvl::agent {
namespace {

// Files under /proc and /sys are small; a bigger one is not what we expect to read.
constexpr qint64 MaxProcFileBytes = 4 * 1024 * 1024;
// Bounds the recursion of PhysicalDisks through slaves and partition parents, so a cycle of sysfs
// links cannot recurse without end.
constexpr int MaxChainDepth = 16;

// File systems that live on no disk of this host, or on read-only media.
const QSet<QString> &SkippedFsTypes()
{
    // Built once on the first call; the fs type from mountinfo must match one of these exactly.
    static const QSet<QString> types{
        QStringLiteral("squashfs"), QStringLiteral("iso9660"), QStringLiteral("udf"), QStringLiteral("tmpfs"),
        QStringLiteral("devtmpfs"), QStringLiteral("overlay"), QStringLiteral("ramfs"), QStringLiteral("erofs"),
        QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("cifs"), QStringLiteral("smb3"),
        QStringLiteral("fuse.sshfs"), QStringLiteral("autofs")};
    return types;
}

// Each path becomes Root followed by the absolute path: Root "/tmp/fake" reads "/proc/cpuinfo"
// from "/tmp/fake/proc/cpuinfo", and an empty Root reads the host itself.
class TReader {
public:
    explicit TReader(const QString &root) : Root(root) {}

    QString Path(const QString &absolute) const { return Root + absolute; }

    // Gives nullopt only when the file cannot be opened; an empty but readable file gives an empty
    // array.
    std::optional<QByteArray> Read(const QString &absolute, QStringList *errors) const
    {
        QFile file(Path(absolute));
        if (!file.open(QIODevice::ReadOnly)) {
            if (errors)
                *errors << QStringLiteral("cannot read %1: %2").arg(absolute, file.errorString());
            return std::nullopt;
        }
        // Files of /proc report size 0, and /proc/sys refuses one read of the whole
        // cap: read in small pieces up to it.
        QByteArray data;
        // The last piece may carry the data past the cap by less than 64 KiB; an empty piece (end
        // of file or a read error) ends the loop.
        while (data.size() < MaxProcFileBytes) {
            const QByteArray piece = file.read(64 * 1024);
            if (piece.isEmpty())
                break;
            data += piece;
        }
        return data;
    }

    QString Root;
};

// "\040" and the other octal escapes of mountinfo's fields.
QString UnescapeMountField(const QByteArray &field)
{
    // A backslash counts as an escape only when three octal digits follow and the first is 0 to 3,
    // so the value fits one byte: "/mnt/my\040disk" gives "/mnt/my disk". Any other backslash is
    // copied as it is, and the decoded bytes are read as UTF-8.
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3'
            && field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.append(char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            out.append(field[i]);
        }
    }
    return QString::fromUtf8(out);
}

// Takes a kernel name without "/dev/".
bool IsVirtualBlock(const QString &name)
{
    return name.startsWith(QLatin1String("loop")) || name.startsWith(QLatin1String("zram"))
           || name.startsWith(QLatin1String("ram")) || name.startsWith(QLatin1String("nbd"));
}

// The whole disks under a block device: through dm (LVM, dm-crypt) and md by their
// slaves, from a partition to its disk.
void PhysicalDisks(const TReader &r, const QString &name, int depth, QStringList &out)
{
    // A name holding "/" would lead out of /sys/class/block, so it is refused like an empty one.
    if (depth > MaxChainDepth || name.isEmpty() || name.contains(QLatin1Char('/')))
        return;
    const QString classPath = r.Path(QStringLiteral("/sys/class/block/") + name);
    const QStringList slaves = QDir(classPath + QStringLiteral("/slaves")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    // A dm or md device is not itself a disk: only the devices its slaves directory lists are
    // followed, in name order, and it adds nothing of its own.
    if (!slaves.isEmpty()) {
        for (const QString &slave : slaves)
            PhysicalDisks(r, slave, depth + 1, out);
        return;
    }
    // The canonical sysfs path of a partition lies inside its disk's directory, so the parent
    // directory's name is the disk: ".../block/sda/sda1" gives "sda".
    if (QFileInfo::exists(classPath + QStringLiteral("/partition"))) {
        const QString parent = QFileInfo(QFileInfo(QFileInfo(classPath).canonicalFilePath()).path()).fileName();
        if (!parent.isEmpty() && parent != name)
            PhysicalDisks(r, parent, depth + 1, out);
        return;
    }
    // Anything else is a whole disk; a disk reached twice (two volumes on one disk) is listed
    // once.
    const QString dev = QStringLiteral("/dev/") + name;
    if (!out.contains(dev))
        out << dev;
}

// A mountinfo line holds a varying number of optional fields before the "-" separator, so the fs
// type and the source are found after the "-", which must sit at index 6 or later. A blank line,
// such as the one after the final newline, fails the size test and is skipped.
void ReadMounts(const TReader &r, TSystemFacts &f)
{
    const std::optional<QByteArray> info = r.Read(QStringLiteral("/proc/self/mountinfo"), &f.Errors);
    if (!info)
        return;
    QSet<QByteArray> seenDevices;
    for (const QByteArray &line : info->split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 7 || dash < 6 || dash + 2 >= fields.size())
            continue;
        const QByteArray majorMinor = fields[2];
        const QString fsType = QString::fromUtf8(fields[dash + 1]);
        // Device numbers with major 0 belong to no block device, as with the pseudo file systems.
        if (SkippedFsTypes().contains(fsType) || majorMinor.startsWith("0:"))
            continue;
        // A bind mount or a second subvolume of one file system counts once.
        if (seenDevices.contains(majorMinor))
            continue;
        // /sys/dev/block/MAJ:MIN links to the device's sysfs directory, whose last path part is
        // the kernel name ("sda1", "dm-0"); a link that does not resolve skips the mount.
        const QString sysDev = r.Path(QStringLiteral("/sys/dev/block/") + QString::fromLatin1(majorMinor));
        const QString blockName = QFileInfo(QFileInfo(sysDev).canonicalFilePath()).fileName();
        if (blockName.isEmpty())
            continue;
        TMountFacts m;
        m.MountPoint = UnescapeMountField(fields[4]);
        m.Source = UnescapeMountField(fields[dash + 2]);
        m.FsType = fsType;
        PhysicalDisks(r, blockName, 0, m.PhysicalDevices);
        // A mount all of whose disks are loop, zram, ram or nbd devices is dropped; mid(5) removes
        // "/dev/". A mount whose disks could not be found at all is kept.
        if (!m.PhysicalDevices.isEmpty()
            && std::all_of(m.PhysicalDevices.begin(), m.PhysicalDevices.end(),
                           [](const QString &d) { return IsVirtualBlock(d.mid(5)); }))
            continue;
        // Recorded only once the mount is kept, so of several lines with one device number the
        // first in mountinfo order wins.
        seenDevices.insert(majorMinor);
        struct statvfs st {};
        // Through the root prefix, so a fake tree measures its own directory. f_bavail counts the
        // blocks an unprivileged user may still take; with f_frsize 4096, f_blocks 1000000 gives
        // 4096000000 total bytes.
        if (::statvfs(QFile::encodeName(r.Path(m.MountPoint)).constData(), &st) == 0) {
            m.TotalBytes = quint64(st.f_blocks) * st.f_frsize;
            m.FreeBytes = quint64(st.f_bavail) * st.f_frsize;
        } else {
            f.Errors << QStringLiteral("cannot read the size of %1").arg(m.MountPoint);
        }
        f.Mounts.push_back(std::move(m));
    }
    // Stable, so mounts with equal mount points keep their mountinfo order.
    std::stable_sort(f.Mounts.begin(), f.Mounts.end(),
                     [](const TMountFacts &a, const TMountFacts &b) { return a.MountPoint < b.MountPoint; });
}

// "cpu MHz\t\t: 2400.000" gives "2400.000"; a line without a colon gives an empty string.
QString ValueAfterColon(const QByteArray &line)
{
    const qsizetype colon = line.indexOf(':');
    return colon < 0 ? QString() : QString::fromUtf8(line.mid(colon + 1)).trimmed();
}

// CpuCount is the number of lines beginning "processor"; model and speed come from the first line
// of their kind, and CpuMhz stays 0 when no such line is found or its value does not parse.
void ReadCpu(const TReader &r, TSystemFacts &f)
{
    if (const std::optional<QByteArray> info = r.Read(QStringLiteral("/proc/cpuinfo"), &f.Errors)) {
        for (const QByteArray &line : info->split('\n')) {
            if (line.startsWith("processor"))
                ++f.CpuCount;
            else if (f.CpuModel.isEmpty() && (line.startsWith("model name") || line.startsWith("Model") || line.startsWith("Hardware")))
                f.CpuModel = ValueAfterColon(line);
            else if (f.CpuMhz == 0 && line.startsWith("cpu MHz"))
                f.CpuMhz = ValueAfterColon(line).toDouble();
        }
    }
    // Both the total "cpu" line and each per-core "cpuN" line are kept, keyed by their first
    // field.
    if (const std::optional<QByteArray> stat = r.Read(QStringLiteral("/proc/stat"), &f.Errors)) {
        for (const QByteArray &line : stat->split('\n')) {
            if (!line.startsWith("cpu"))
                continue;
            const QList<QByteArray> fields = line.simplified().split(' ');
            // user nice system idle iowait irq softirq steal: idle and iowait are not busy.
            if (fields.size() < 5)
                continue;
            quint64 total = 0, idle = 0;
            // Sums fields 1 to 8 and counts 4 and 5 as idle: "cpu 100 0 50 800 50 0 0 0" gives
            // total 1000, idle 850, stored as {150, 1000}. Later fields are left out of the total.
            for (qsizetype i = 1; i < fields.size() && i <= 8; ++i) {
                const quint64 v = fields[i].toULongLong();
                total += v;
                if (i == 4 || i == 5)
                    idle += v;
            }
            f.CpuTicks.insert(QString::fromLatin1(fields[0]), {total - idle, total});
        }
    }
}

// meminfo gives kibibytes, hence the factor 1024; a key that never appears leaves its field at its
// default.
void ReadMemory(const TReader &r, TSystemFacts &f)
{
    const std::optional<QByteArray> info = r.Read(QStringLiteral("/proc/meminfo"), &f.Errors);
    if (!info)
        return;
    for (const QByteArray &line : info->split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        const quint64 bytes = fields[1].toULongLong() * 1024;
        if (fields[0] == "MemTotal:")
            f.MemTotalBytes = bytes;
        else if (fields[0] == "MemAvailable:")
            f.MemAvailableBytes = bytes;
        else if (fields[0] == "SwapTotal:")
            f.SwapTotalBytes = bytes;
        else if (fields[0] == "SwapFree:")
            f.SwapFreeBytes = bytes;
    }
}

// The first PRETTY_NAME found wins, /etc before /usr/lib; a value that begins with a quote loses
// its first and last characters. Without either file, or the key, the name is "Linux".
QString OsName(const TReader &r)
{
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        const std::optional<QByteArray> text = r.Read(QLatin1String(path), nullptr);
        if (!text)
            continue;
        for (const QByteArray &line : text->split('\n')) {
            if (line.startsWith("PRETTY_NAME=")) {
                QString value = QString::fromUtf8(line.mid(12)).trimmed();
                if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))))
                    value = value.mid(1, value.size() - 2);
                return value;
            }
        }
    }
    return QStringLiteral("Linux");
}

QString FirstLine(const TReader &r, const QString &path, QStringList *errors)
{
    const std::optional<QByteArray> text = r.Read(path, errors);
    return text ? QString::fromUtf8(text->split('\n').value(0)).trimmed() : QString();
}

// simplified() drops the trailing newline of a sysfs attribute and any padding, and joins inner
// runs of whitespace to one blank.
QString SysText(const TReader &r, const QString &path)
{
    const std::optional<QByteArray> text = r.Read(path, nullptr);
    return text ? QString::fromUtf8(*text).simplified() : QString();
}

// The unit serial number page (VPD 0x80) as the kernel keeps it: read from the disk when it
// was found, so reading it wakes nothing. Four bytes of header, then the serial.
QString VpdSerial(const TReader &r, const QString &path)
{
    // Byte 1 is the page code; anything shorter than the header or of another page gives an empty
    // serial.
    const std::optional<QByteArray> page = r.Read(path, nullptr);
    if (!page || page->size() < 4 || uchar(page->at(1)) != 0x80)
        return {};
    // A big-endian length in bytes 2 and 3: 00 14 gives 20; mid() stops at the end of the data
    // when the page is shorter.
    const int length = (uchar(page->at(2)) << 8) | uchar(page->at(3));
    QByteArray serial = page->mid(4, length);
    serial.replace('\0', ' ');
    return QString::fromLatin1(serial).trimmed();
}

// The names udev gives each whole disk in /dev/disk/by-id ("ata-MODEL_SERIAL",
// "wwn-0x5000c500a1b2c3d4"), by the kernel's name of the disk.
QHash<QString, QStringList> DiskIdLinks(const TReader &r)
{
    // Partition links are skipped; a relative target such as "../../sda" gives the key "sda", and
    // a disk with several links collects all of them in name order.
    QHash<QString, QStringList> links;
    const QDir byId(r.Path(QStringLiteral("/dev/disk/by-id")));
    for (const QString &name : byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (name.contains(QLatin1String("-part")))
            continue;
        const QString target = QFileInfo(byId.filePath(name)).symLinkTarget();
        if (!target.isEmpty())
            links[QFileInfo(target).fileName()] << name;
    }
    return links;
}

// Model and serial from a link "ata-Samsung_SSD_860_EVO_500GB_S3Z1NB0K123456": udev writes
// blanks as "_", so the serial, when the kernel gave it, marks where the model ends.
void IdentityFromLinks(const QStringList &links, TBlockIdentity &id)
{
    // The first wwn- link sets Wwn, and only when the kernel gave none.
    for (const QString &link : links) {
        if (link.startsWith(QLatin1String("wwn-")) && !id.Wwn)
            id.Wwn = WwnFromText(QStringView(link).mid(4));
    }
    // Only "ata-" and "nvme-" links are tried, leaving out those beginning "nvme-eui." and
    // "nvme-nvme.".
    for (const QString &link : links) {
        const bool ata = link.startsWith(QLatin1String("ata-"));
        if (!ata && (!link.startsWith(QLatin1String("nvme-")) || link.startsWith(QLatin1String("nvme-eui."))
                     || link.startsWith(QLatin1String("nvme-nvme."))))
            continue;
        const QString rest = link.mid(ata ? 4 : 5);
        // Without a kernel serial, the part after the last "_" is taken:
        // "ata-Samsung_SSD_860_EVO_500GB_S3Z1NB0K123456" gives serial "S3Z1NB0K123456" and model
        // "Samsung SSD 860 EVO 500GB". A kernel serial with blanks is matched with them turned
        // into "_"; a link not ending in it is passed over, and the first one that matches ends
        // the search.
        QString serial = id.Serial;
        if (serial.isEmpty())
            serial = rest.section(QLatin1Char('_'), -1);
        const QString suffix = QLatin1Char('_') + QString(serial).replace(QLatin1Char(' '), QLatin1Char('_'));
        if (serial.isEmpty() || !rest.endsWith(suffix))
            continue;
        id.Serial = serial;
        id.Model = rest.chopped(suffix.size()).replace(QLatin1Char('_'), QLatin1Char(' '));
        return;
    }
}

// Entries whose names HasAnyForm matches against the listed forms are skipped; each other entry
// becomes one TBlockIdentity keyed by its /dev path.
void ReadBlockDevices(const TReader &r, TSystemFacts &f)
{
    const QDir block(r.Path(QStringLiteral("/sys/block")));
    QHash<QString, QStringList> links;
    bool linksRead = false;
    for (const QString &name : block.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
        if (HasAnyForm(name, {"loop", "zram", "ram", "nbd", "dm-", "md", "sr"}, true))
            continue;
        const QString dev = QStringLiteral("/dev/") + name;
        const QString base = QStringLiteral("/sys/block/") + name;
        const QString canonical = QFileInfo(block.filePath(name)).canonicalFilePath();
        // A disk whose canonical sysfs path runs through a USB node is kept as usual and also
        // listed in UsbDevices.
        if (canonical.contains(QLatin1String("/usb")))
            f.UsbDevices << dev;
        TBlockIdentity id;
        id.Model = SysText(r, base + QStringLiteral("/device/model"));
        const QString vendor = SysText(r, base + QStringLiteral("/device/vendor"));
        // A PCI vendor number ("0x1af4") is no name.
        if (!vendor.isEmpty() && !vendor.startsWith(QLatin1String("0x")) && !id.Model.startsWith(vendor))
            id.Model = (vendor + QLatin1Char(' ') + id.Model).trimmed();
        if (id.Model.isEmpty() && canonical.contains(QLatin1String("/virtio")))
            id.Model = QStringLiteral("Virtual disk (virtio)");
        // The serial is taken from the first source that gives one: /serial, then /device/serial,
        // then the VPD page.
        id.Serial = SysText(r, base + QStringLiteral("/serial"));
        if (id.Serial.isEmpty())
            id.Serial = SysText(r, base + QStringLiteral("/device/serial"));
        // A SATA or SAS disk names its serial only in the page the kernel read at start.
        if (id.Serial.isEmpty())
            id.Serial = VpdSerial(r, base + QStringLiteral("/device/vpd_pg80"));
        id.Wwn = WwnFromText(SysText(r, base + QStringLiteral("/device/wwid")));
        // The size attribute counts 512-byte sectors whatever the disk's block size: 976773168
        // sectors give 500107862016 bytes.
        id.SizeBytes = SysText(r, base + QStringLiteral("/size")).toULongLong() * 512;
        // The by-id listing is read once and shared by all disks, and only when one passed the
        // name filter.
        if (!linksRead) {
            links = DiskIdLinks(r);
            linksRead = true;
        }
        // The model as the disk gives it: the kernel's of an ATA disk is "ATA" and 16 characters.
        IdentityFromLinks(links.value(name), id);
        f.BlockDevices.insert(dev, id);
    }
}

} // namespace

TSystemFacts ReadSystemFacts(const QString &rootPrefix)
{
    const TReader r(rootPrefix);
    TSystemFacts f;
    f.HostName = FirstLine(r, QStringLiteral("/proc/sys/kernel/hostname"), &f.Errors);
    if (f.HostName.isEmpty() && rootPrefix.isEmpty())
        f.HostName = QSysInfo::machineHostName();
    f.KernelRelease = FirstLine(r, QStringLiteral("/proc/sys/kernel/osrelease"), &f.Errors);
    f.OsName = OsName(r);
    f.Machine = rootPrefix.isEmpty() ? QSysInfo::currentCpuArchitecture() : QString();
    bool ok = false;
    // The first field of /proc/uptime is seconds with a fraction: "12345.67 ..." gives 12345. A
    // value that does not parse, or a negative one, leaves UptimeSeconds at its default.
    const double uptime = FirstLine(r, QStringLiteral("/proc/uptime"), &f.Errors).section(QLatin1Char(' '), 0, 0).toDouble(&ok);
    if (ok && uptime >= 0)
        f.UptimeSeconds = qint64(uptime);
    ReadCpu(r, f);
    ReadMemory(r, f);
    ReadMounts(r, f);
    ReadBlockDevices(r, f);
    // The host's own addresses are not under a test's fake tree.
    if (rootPrefix.isEmpty()) {
        for (const TIpAddress &a : HostAddresses())
            f.IpAddresses << a.ToString();
    }
    return f;
}

} // namespace kvl::agent
