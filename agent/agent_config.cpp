/*
 * Turns the agent's INI text into a checked TAgentConfig and prints a TAgentConfig back as INI
 * text. ReadConfigText first splits the bytes into lower-cased sections and keys, and refuses
 * unknown sections, unknown keys, repeats and malformed lines. ParseAgentConfig then checks each
 * key that is present, in a fixed order, and returns at the first bad value with one line built by
 * Bad. LoadAgentConfig reads the file, bounded by kMaxIniFileBytes, and hands its bytes to
 * ParseAgentConfig. A key that is left out keeps the default that TAgentConfig is constructed
 * with.
 */
#include "agent/agent_config.h"

#include "agent/name_forms.h"
#include "foundation/ini_file.h"

#include <QHash>
#include <QStringDecoder>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace kvl::agent {

namespace {

// Section names as they appear in messages; TConfigText lower-cases them for lookup, so their
// casing matters only in the error text.
constexpr char kSection[] = "Agent";
constexpr char kThresholds[] = "ClientThresholds";

// The accepted Standby values, compared against the lower-cased input; the same list, in this
// order, is joined into the error message.
const QStringList kStandbyLevels{QStringLiteral("never"), QStringLiteral("sleep"), QStringLiteral("standby"),
                                 QStringLiteral("idle")};

// Formats the one error line for a bad value: Bad("Agent", "Port", "0", "too low") gives:
// configuration: [Agent] Port="0": too low.
QString Bad(const QString &section, const QString &key, const QString &value, const QString &why)
{
    return QStringLiteral("configuration: [%1] %2=\"%3\": %4").arg(section, key, value, why);
}

// Base 10 only, so "0x10" fails; both bounds are inclusive: ReadInt("65535", 1, 65535) gives
// 65535, while "65536" or an empty value gives nullopt.
std::optional<int> ReadInt(const QString &value, int low, int high)
{
    bool ok = false;
    const int number = value.toInt(&ok, 10);
    if (!ok || number < low || number > high)
        return std::nullopt;
    return number;
}

// "/dev/sdb", "/dev/sdb -d sat", "/dev/bus/0 -d megaraid,3". The name must be a device
// node path, never an option, and the type a plain word of smartctl's device types.
std::optional<TConfiguredDevice> ParseDevice(const QString &entry)
{
    // simplified() collapses runs of blanks, so "/dev/sdb   -d  sat" becomes three words; a single
    // name or exactly name, "-d", type is accepted, and "/dev/sdb -d" (two words) or any further
    // option fails.
    const QStringList words = entry.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() != 1 && !(words.size() == 3 && words[1] == QLatin1String("-d")))
        return std::nullopt;
    const QString &name = words.value(0);
    // The part after the five characters of "/dev/" is checked with IsWordOf against the extra
    // characters "_./-", and ".." is refused separately so that the name cannot climb out of /dev.
    if (!name.startsWith(QLatin1String("/dev/")) || !IsWordOf(QStringView(name).mid(5), "_./-")
        || name.contains(QLatin1String("..")))
        return std::nullopt;
    // The type allows ',' and '+', so an entry such as "megaraid,3" passes.
    if (words.size() == 3 && !IsWordOf(words[2], "_,+"))
        return std::nullopt;
    // words.value(2) is empty when only a name was given, which TConfiguredDevice reads as
    // smartctl's own choice.
    return TConfiguredDevice{name, words.value(2)};
}

// "a, b c": the parts between commas and blanks.
QStringList ListParts(const QString &value)
{
    QString spaced = value;
    // Commas become blanks before the split, so "a,,b" and "a , b" both give ["a", "b"], and an
    // all-blank value gives an empty list.
    spaced.replace(QLatin1Char(','), QLatin1Char(' '));
    return spaced.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

QString TAgentConfig::StateFile() const
{
    // The state file and the client-id file both live directly inside StateFolder, which the
    // parser only accepts as an absolute path.
    return QDir(StateFolder).filePath(QStringLiteral("state.ini"));
}

QString TAgentConfig::ClientIdFile() const
{
    return QDir(StateFolder).filePath(QStringLiteral("client-id"));
}

bool TAgentConfig::IsAllowed(const TIpAddress &peer) const
{
    // A listener on "::" sees IPv4 peers as mapped addresses.
    const TIpAddress address = peer.Unmapped();
    // Without an allow-list only loopback peers pass; once any network is listed, loopback passes
    // only if a listed network contains it.
    if (AllowedServers.isEmpty())
        return address.IsLoopback();
    for (const TIpNetwork &network : AllowedServers) {
        if (network.Contains(address))
            return true;
    }
    return false;
}

namespace {

// The file as sections of keys, read strictly: what a lenient reader would drop or take
// twice (a key outside a section, a section or key given twice, a line that is no key)
// is named on one line, so that a typing error never leaves a setting silently unset.
struct TConfigText {
    // A section seen with no keys still has an (empty) entry here, which is what lets a second
    // empty [Agent] be caught as a repeat.
    QHash<QString, QHash<QString, QString>> Values; // section and key in lower case

    // Has tells a key given empty ("Key=") from a key left out; Value returns an empty string for
    // both, so callers ask Has first.
    bool Has(const char *section, const char *key) const
    {
        return Values.value(QString::fromLatin1(section).toLower()).contains(QString::fromLatin1(key).toLower());
    }
    QString Value(const char *section, const char *key) const
    {
        return Values.value(QString::fromLatin1(section).toLower()).value(QString::fromLatin1(key).toLower());
    }
};

Result<TConfigText> ReadConfigText(const QByteArray &bytes)
{
    // The known keys of each section, matched without regard to case; any other key fails, even
    // when its value would be well formed.
    static const QStringList agentKeys{QStringLiteral("ListenAddress"), QStringLiteral("Port"),
                                       QStringLiteral("AllowedServers"), QStringLiteral("Interval"),
                                       QStringLiteral("SmartctlPath"), QStringLiteral("SmartctlTimeout"),
                                       QStringLiteral("Devices"), QStringLiteral("Standby"),
                                       QStringLiteral("StateFolder"), QStringLiteral("LogFile"),
                                       QStringLiteral("PushAddress"), QStringLiteral("MaxConnections"),
                                       QStringLiteral("MaxConnectionsPerAddress"), QStringLiteral("CodePage"),
                                       QStringLiteral("PushCAFile")};
    static const QStringList thresholdKeys{QStringLiteral("HealthWarning"), QStringLiteral("HealthCritical"),
                                           QStringLiteral("TempWarning"), QStringLiteral("TempCritical")};
    // Line numbers in messages are 1-based, counted over the '\n'-separated lines of the text,
    // including blank and comment lines.
    const auto fail = [](int line, const QString &why) {
        return Result<TConfigText>::Fail(QStringLiteral("configuration: line %1: %2").arg(line).arg(why));
    };
    QByteArray content = bytes;
    if (content.startsWith("\xEF\xBB\xBF"))
        content.remove(0, 3);
    TConfigText out;
    QString section;      // as written
    QString sectionLower; // empty before the first section
    // Splitting on '\n' alone still reads CRLF files, since trimmed() on each line drops the '\r'.
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = int(i + 1);
        const QString line = QString::fromUtf8(lines[i]).trimmed();
        // Comments are recognised only at the start of a line: "Port=1 ; x" keeps "1 ; x" as the
        // value, which then fails ReadInt.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                return fail(number, QStringLiteral("\"%1\" is no section line ([Agent])").arg(line.left(80)));
            // Blanks inside the brackets are trimmed, so "[ Agent ]" names the Agent section.
            section = line.mid(1, line.size() - 2).trimmed();
            sectionLower = section.toLower();
            if (sectionLower != QLatin1String("agent") && sectionLower != QLatin1String("clientthresholds"))
                return fail(number, QStringLiteral("unknown section [%1] (known: [Agent], [ClientThresholds])").arg(section.left(80)));
            if (out.Values.contains(sectionLower))
                return fail(number, QStringLiteral("section [%1] given twice").arg(section));
            out.Values.insert(sectionLower, {});
            continue;
        }
        // Only the first '=' splits the line, so a value may itself contain '=', as in a URL with
        // a query.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            return fail(number, QStringLiteral("\"%1\" has no \"=\" (expected Key=value)").arg(line.left(80)));
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // A key before any section is refused instead of being filed under a nameless section.
        if (sectionLower.isEmpty())
            return fail(number, QStringLiteral("%1= stands before any section ([Agent] or [ClientThresholds])").arg(key.left(80)));
        const QStringList &known = sectionLower == QLatin1String("agent") ? agentKeys : thresholdKeys;
        // This failure names the section, key and value through Bad instead of the line number.
        if (!known.contains(key, Qt::CaseInsensitive))
            return Result<TConfigText>::Fail(Bad(section, key.left(80), value.left(80), QStringLiteral("unknown key")));
        QHash<QString, QString> &keys = out.Values[sectionLower];
        // Keys are compared in lower case, so "Port" and "PORT" in one section count as the same
        // key given twice.
        if (keys.contains(key.toLower()))
            return fail(number, QStringLiteral("[%1] %2 given twice").arg(section, key));
        keys.insert(key.toLower(), value);
    }
    return Result<TConfigText>::Ok(std::move(out));
}

} // namespace

// Each check returns at the first bad value, so a file with several errors reports only the first
// in this order; the thresholds are cross-checked last, once all four are read.
Result<TAgentConfig> ParseAgentConfig(const QByteArray &text)
{
    const Result<TConfigText> read = ReadConfigText(text);
    if (!read)
        return Result<TAgentConfig>::Fail(read.Error());
    const TConfigText &ini = read.Value();
    TAgentConfig config;

    const auto has = [&](const char *section, const char *key) { return ini.Has(section, key); };
    const auto value = [&](const char *section, const char *key) { return ini.Value(section, key); };
    const auto fail = [](const char *section, const char *key, const QString &v, const QString &why) {
        return Result<TAgentConfig>::Fail(Bad(QLatin1String(section), QLatin1String(key), v, why));
    };

    if (has(kSection, "ListenAddress")) {
        const QString v = value(kSection, "ListenAddress");
        const std::optional<TIpAddress> address = TIpAddress::Parse(v);
        if (!address)
            return fail(kSection, "ListenAddress", v, QStringLiteral("not an IP address"));
        if (address->IsMapped())
            return fail(kSection, "ListenAddress", v, QStringLiteral("write the IPv4 address as a.b.c.d"));
        // The text is stored as written, not in its parsed form; OpenListener parses it again when
        // it binds.
        config.ListenAddress = v;
    }
    // The integer keys with inclusive bounds; Target points into config, so the loop writes each
    // field directly and leaves absent keys at their defaults.
    const struct {
        const char *Key;
        int *Target;
        int Low, High;
    } numbers[] = {{"Port", &config.Port, 1, 65535},
                   {"Interval", &config.IntervalSeconds, 10, 86400},
                   {"SmartctlTimeout", &config.SmartctlTimeoutSeconds, 1, 3600},
                   {"MaxConnections", &config.MaxConnections, 1, 10000},
                   {"MaxConnectionsPerAddress", &config.MaxConnectionsPerAddress, 1, 10000}};
    for (const auto &number : numbers) {
        if (!has(kSection, number.Key))
            continue;
        const QString v = value(kSection, number.Key);
        const std::optional<int> read = ReadInt(v, number.Low, number.High);
        if (!read)
            return fail(kSection, number.Key, v,
                        QStringLiteral("expected a whole number from %1 to %2").arg(number.Low).arg(number.High));
        *number.Target = *read;
    }
    if (has(kSection, "AllowedServers")) {
        const QString v = value(kSection, "AllowedServers");
        // Networks are appended in the order written; "AllowedServers=" with an empty value leaves
        // the list empty, which IsAllowed reads as loopback only.
        for (const QString &part : ListParts(v)) {
            const std::optional<TIpNetwork> network = TIpNetwork::Parse(part);
            if (!network)
                return fail(kSection, "AllowedServers", v,
                            QStringLiteral("\"%1\" is not an address or network (a.b.c.d or a.b.c.d/n)").arg(part));
            // The listener sees an IPv4 peer in its IPv4 form: a mapped entry would match
            // nobody, or not what it seems to say.
            if (network->Address.IsMapped())
                return fail(kSection, "AllowedServers", v,
                            QStringLiteral("\"%1\" is an IPv4 address in IPv6 form; write it as a.b.c.d").arg(part));
            config.AllowedServers.append(*network);
        }
    }
    if (has(kSection, "CodePage")) {
        const QString v = value(kSection, "CodePage");
        // The name is passed to QStringDecoder as Latin-1 and must name a codec it can build; an
        // empty value is refused before that check.
        if (v.isEmpty() || !QStringDecoder(v.toLatin1().constData()).isValid())
            return fail(kSection, "CodePage", v, QStringLiteral("not a code page this system knows (windows-1252, ISO-8859-2, UTF-8, ...)"));
        config.CodePage = v;
    }
    if (has(kSection, "SmartctlPath")) {
        const QString v = value(kSection, "SmartctlPath");
        // A value starting with '-' is refused so that it cannot read as an option of the command
        // line.
        if (v.isEmpty() || v.startsWith(QLatin1Char('-')))
            return fail(kSection, "SmartctlPath", v, QStringLiteral("expected a program name or path"));
        config.SmartctlPath = v;
    }
    if (has(kSection, "Devices")) {
        const QString v = value(kSection, "Devices");
        // Entries are separated by ';'; blank entries are skipped, so a trailing ';' is harmless,
        // and a value with no entries leaves Devices empty, which means scanning.
        for (const QString &entry : v.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (entry.trimmed().isEmpty())
                continue;
            const std::optional<TConfiguredDevice> device = ParseDevice(entry);
            if (!device)
                return fail(kSection, "Devices", v,
                            QStringLiteral("\"%1\" is not \"/dev/NAME\" or \"/dev/NAME -d TYPE\"").arg(entry.trimmed()));
            config.Devices.append(*device);
        }
    }
    if (has(kSection, "Standby")) {
        const QString v = value(kSection, "Standby");
        if (!kStandbyLevels.contains(v.toLower()))
            return fail(kSection, "Standby", v, QStringLiteral("expected one of ") + kStandbyLevels.join(QStringLiteral(", ")));
        // Stored lower-cased: "Standby" is kept as "standby".
        config.Standby = v.toLower();
    }
    // StateFolder must be a non-empty absolute path; LogFile may be empty (no log file) but
    // otherwise must be absolute too.
    const struct {
        const char *Key;
        QString *Target;
        bool MayBeEmpty;
    } paths[] = {{"StateFolder", &config.StateFolder, false}, {"LogFile", &config.LogFile, true}};
    for (const auto &path : paths) {
        if (!has(kSection, path.Key))
            continue;
        const QString v = value(kSection, path.Key);
        if ((v.isEmpty() && !path.MayBeEmpty) || (!v.isEmpty() && !QDir::isAbsolutePath(v)))
            return fail(kSection, path.Key, v, QStringLiteral("expected an absolute path"));
        *path.Target = v;
    }
    if (has(kSection, "PushAddress")) {
        const QString v = value(kSection, "PushAddress");
        const QUrl url(v, QUrl::StrictMode);
        // https: through a TLS proxy in front of the endpoint, which speaks plain HTTP.
        const bool scheme = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
        if (!v.isEmpty() && (!url.isValid() || url.host().isEmpty() || !scheme))
            return fail(kSection, "PushAddress", v,
                        QStringLiteral("expected an address such as http://server:61280/ or https://server/"));
        config.PushAddress = v;
    }
    if (has(kSection, "PushCAFile")) {
        const QString v = value(kSection, "PushCAFile");
        // The file is checked at parse time: it must exist, be a regular file and be readable now;
        // an empty value means the system's certificates.
        if (!v.isEmpty() && (!QDir::isAbsolutePath(v) || !QFileInfo(v).isFile() || !QFileInfo(v).isReadable()))
            return fail(kSection, "PushCAFile", v, QStringLiteral("expected the absolute path of a readable PEM file"));
        config.PushCAFile = v;
    }

    // The thresholds go into optionals, so a key left out stays nullopt and is printed as an empty
    // value by DescribeAgentConfig.
    const struct {
        const char *Key;
        std::optional<int> *Target;
        int Low, High;
    } limits[] = {{"HealthWarning", &config.HealthWarning, 0, 100},
                  {"HealthCritical", &config.HealthCritical, 0, 100},
                  {"TempWarning", &config.TempWarning, -40, 150},
                  {"TempCritical", &config.TempCritical, -40, 150}};
    for (const auto &limit : limits) {
        if (!has(kThresholds, limit.Key))
            continue;
        const QString v = value(kThresholds, limit.Key);
        const std::optional<int> read = ReadInt(v, limit.Low, limit.High);
        if (!read)
            return fail(kThresholds, limit.Key, v,
                        QStringLiteral("expected a whole number from %1 to %2").arg(limit.Low).arg(limit.High));
        *limit.Target = *read;
    }
    // Lower health is worse, so the critical level may not be above the warning one: Warning 50
    // with Critical 60 fails, while Warning 50 with Critical 50 passes; the check runs only when
    // both are given.
    if (config.HealthWarning && config.HealthCritical && *config.HealthCritical > *config.HealthWarning)
        return fail(kThresholds, "HealthCritical", value(kThresholds, "HealthCritical"),
                    QStringLiteral("must not be above HealthWarning"));
    // Higher temperature is worse, so TempWarning 50 with TempCritical 45 fails; as with health,
    // only when both are given.
    if (config.TempWarning && config.TempCritical && *config.TempCritical < *config.TempWarning)
        return fail(kThresholds, "TempCritical", value(kThresholds, "TempCritical"),
                    QStringLiteral("must not be below TempWarning"));
    return Result<TAgentConfig>::Ok(std::move(config));
}

Result<TAgentConfig> LoadAgentConfig(const QString &path, bool mayBeMissing)
{
    QFile file(path);
    // mayBeMissing excuses only an absent file; a file that exists but cannot be read or is too
    // large always fails.
    if (!file.exists()) {
        if (mayBeMissing)
            return Result<TAgentConfig>::Ok(TAgentConfig());
        return Result<TAgentConfig>::Fail(QStringLiteral("configuration: %1: no such file").arg(path));
    }
    // The size is checked before the file is opened, so an oversized file is never read into
    // memory.
    if (file.size() > kMaxIniFileBytes || !file.open(QIODevice::ReadOnly))
        return Result<TAgentConfig>::Fail(QStringLiteral("configuration: %1: cannot be read").arg(path));
    return ParseAgentConfig(file.readAll());
}

QString DescribeAgentConfig(const TAgentConfig &config)
{
    QStringList allowed;
    for (const TIpNetwork &network : config.AllowedServers)
        allowed << network.ToString();
    QStringList devices;
    for (const TConfiguredDevice &device : config.Devices)
        devices << (device.Type.isEmpty() ? device.Name : device.Name + QStringLiteral(" -d ") + device.Type);
    // An unset threshold prints as an empty value, matching a key given empty.
    const auto optional = [](const std::optional<int> &v) { return v ? QString::number(*v) : QString(); };
    // Each .arg fills the lowest-numbered placeholder still open, and the two-argument call fills
    // %8 and %9; empty lists print as "(this host only, as root)" and "(scan)".
    return QStringLiteral("[Agent]\n"
                          "ListenAddress=%1\n"
                          "Port=%2\n"
                          "AllowedServers=%3\n"
                          "Interval=%4\n"
                          "SmartctlPath=%5\n"
                          "SmartctlTimeout=%6\n"
                          "Devices=%7\n"
                          "Standby=%8\n"
                          "StateFolder=%9\n")
               .arg(config.ListenAddress)
               .arg(config.Port)
               .arg(allowed.isEmpty() ? QStringLiteral("(this host only, as root)") : allowed.join(QStringLiteral(", ")))
               .arg(config.IntervalSeconds)
               .arg(config.SmartctlPath)
               .arg(config.SmartctlTimeoutSeconds)
               .arg(devices.isEmpty() ? QStringLiteral("(scan)") : devices.join(QStringLiteral("; ")))
               .arg(config.Standby, config.StateFolder)
           + QStringLiteral("LogFile=%1\nPushAddress=%2\nPushCAFile=%3\nMaxConnections=%4\nMaxConnectionsPerAddress=%5\nCodePage=%6\n")
                 .arg(config.LogFile, config.PushAddress, config.PushCAFile)
                 .arg(config.MaxConnections)
                 .arg(config.MaxConnectionsPerAddress)
                 .arg(config.CodePage)
           + QStringLiteral("[ClientThresholds]\nHealthWarning=%1\nHealthCritical=%2\nTempWarning=%3\nTempCritical=%4\n")
                 .arg(optional(config.HealthWarning), optional(config.HealthCritical), optional(config.TempWarning),
                      optional(config.TempCritical));
}

} // namespace kvl::agent
