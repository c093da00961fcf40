/*
 * Reads and writes the agent's INI settings. Table-driven keys are held in a map of TValue keyed
 * by the lowercased "section/key", and keys with their own rules are held in named fields. The
 * constructor reads an empty INI so that every value starts at its default. LoadINI reads a file
 * and keeps both that INI and a copy of every loaded value as a baseline. SaveINI reloads the
 * target file and writes the plain keys, then the special keys. Comparing against the baseline
 * lets unedited values that the editor cannot represent stay in the file byte for byte.
 */
#include "hostconfig/model/agent_config.h"

#include "foundation/paths.h"
#include "hostconfig/model/alert_rules.h"
#include "hostconfig/model/config_routines.h"

#include <QFileInfo>

#include <algorithm>

namespace kvl {

namespace {

// The key tables hold Latin-1 C strings; this widens them for the INI and map calls.
QString L1(const char *text)
{
    return QString::fromLatin1(text);
}

const QString kKVL = QStringLiteral("KVL");
const QString kLayout = QStringLiteral("Layout");
const QString kEmail = QStringLiteral("Email");
const QString kTrayIcon = QStringLiteral("TrayIcon");
const QString kAdv = QStringLiteral("Adv");
const QString kHotKey = QStringLiteral("HotKey");
const QString kSound = QStringLiteral("Sound");
const QString kWidth = QStringLiteral("Width");
const QString kLowSpace = QStringLiteral("LowSpace");

// The default key for each of the seven hot-key slots, used when KeyN is absent or does not parse.
constexpr int kFunctionKeys[7] = {0x71, 0x72, 0x73, 0x74, 0x75, 0x78, 0x79};
// Used as the LowSpace Thresholds list when the file has no such key.
const char kDefaultThresholds[] = "GLOBAL=1,DEFAULT=10";

// The whole text as an integer: decimal, or hexadecimal after "$" or "0x".
bool ParseWholeInteger(const QString &text, qint64 &value)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    bool ok = false;
    // Text that starts with none of the three forms leaves ok false, and so does a failed
    // conversion such as "12abc", so callers fall back. For example, " -$1F" is trimmed, loses its
    // sign, parses as hexadecimal 1F = 31 and returns -31.
    if (t.startsWith(QLatin1Char('$')))
        value = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = t.mid(2).toLongLong(&ok, 16);
    else if (!t.isEmpty() && t.at(0).isDigit())
        value = t.toLongLong(&ok, 10);
    if (negative)
        value = -value;
    return ok;
}

// Empty or partly numeric text gives the fallback, so "" with fallback 5 gives 5.
qint64 IntegerOr(const QString &text, qint64 fallback)
{
    qint64 value = 0;
    return ParseWholeInteger(text, value) ? value : fallback;
}

// ReadPlainKeys clears these fields when the file has no Email section, and WritePlainKeys does
// not add Port.
bool IsAccountKey(const TConfigKey &key)
{
    static const QStringList account = {QStringLiteral("SenderName"), QStringLiteral("Sender"), QStringLiteral("Recipient"),
                                        QStringLiteral("CC"), QStringLiteral("BCC"), QStringLiteral("Server"),
                                        QStringLiteral("User"), QStringLiteral("Port"), QStringLiteral("Password")};
    return qstrcmp(key.Section, "Email") == 0 && account.contains(L1(key.Key));
}

QString YesNo(bool on)
{
    return on ? QStringLiteral("Yes") : QStringLiteral("No");
}

QString OneZero(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

TAgentConfig::TAgentConfig(TConfigHost host, TConfigEnvironment environment, QByteArray codePage)
    : m_host(std::move(host)), m_environment(std::move(environment)), m_codePage(std::move(codePage))
{
    DiskRows = MakeDiskRows(m_host);
    IniFile empty;
    ReadPlainKeys(empty);
    ReadSpecialKeys(empty);
}

// The map key ignores case: Id("KVL", "Lang") and Id("kvl", "LANG") both give "kvl/lang".
QString TAgentConfig::Id(const QString &section, const QString &key)
{
    return section.toLower() + QLatin1Char('/') + key.toLower();
}

// For an id not in the map, value() returns a default-constructed TValue.
bool TAgentConfig::Switch(const QString &section, const QString &key) const
{
    return m_values.value(Id(section, key)).On;
}

// operator[] inserts a default TValue for a new id, then changes only On and leaves Number and
// Text as they were.
void TAgentConfig::SetSwitch(const QString &section, const QString &key, bool on)
{
    m_values[Id(section, key)].On = on;
}

qint64 TAgentConfig::Number(const QString &section, const QString &key) const
{
    return m_values.value(Id(section, key)).Number;
}

void TAgentConfig::SetNumber(const QString &section, const QString &key, qint64 value)
{
    m_values[Id(section, key)].Number = value;
}

QString TAgentConfig::Text(const QString &section, const QString &key) const
{
    return m_values.value(Id(section, key)).Text;
}

void TAgentConfig::SetText(const QString &section, const QString &key, const QString &value)
{
    m_values[Id(section, key)].Text = value;
}

// Reads the text kept from the last LoadINI, not the edited value. The write methods use it to
// tell what the file held before editing.
QString TAgentConfig::StoredValue(const QString &section, const QString &key) const
{
    return m_stored.ReadString(section, key);
}

bool TAgentConfig::StoredPresent(const QString &section, const QString &key) const
{
    return m_stored.ValueExists(section, key);
}

int TAgentConfig::ConvertTemp(int celsius) const
{
    return kvl::ConvertTemp(celsius, Fahrenheit());
}

int TAgentConfig::ConvertTempFtoC(int value) const
{
    return kvl::ConvertTempFtoC(value, Fahrenheit());
}

QString TAgentConfig::TemperatureUnit() const
{
    return kvl::TemperatureUnit(Fahrenheit());
}

// The keys are the band's prefix followed by "Back" and "Front" in the TrayIcon section, read as
// map numbers.
TAgentConfig::TBandColours TAgentConfig::TrayBandColours(TTrayBand band) const
{
    const char *prefix = TrayBandKeyPrefix(band);
    return {Number(kTrayIcon, L1(prefix) + QStringLiteral("Back")), Number(kTrayIcon, L1(prefix) + QStringLiteral("Front"))};
}

QString TAgentConfig::DefaultAlertSound() const
{
    return IncludePath(QFileInfo(m_environment.ProgramPath).path(), L1(DefaultAlertSoundName));
}

// The name keeps all but the last suffix, so "Agent.v2.exe" gives "Agent.v2.xml" in the program's
// folder.
QString TAgentConfig::DefaultXmlFile() const
{
    const QFileInfo program(m_environment.ProgramPath);
    return IncludePath(program.path(), program.completeBaseName() + QStringLiteral(".xml"));
}

void TAgentConfig::ReadPlainKeys(const IniFile &ini)
{
    // Checked once, against the file being read, before any key is parsed.
    const bool hasEmail = ini.SectionExists(kEmail);
    for (const TConfigKey &key : AgentConfigKeys()) {
        const QString section = L1(key.Section);
        const QString name = L1(key.Key);
        const QString fallback = L1(key.Default);
        // A missing key takes the table default. For Integer and Flag keys, the parsed default is
        // also the fallback when the text does not parse.
        QString text = ini.ReadString(section, name, fallback);
        // Without an Email section the account fields stay empty, the port included.
        if (IsAccountKey(key) && !hasEmail)
            text.clear();
        TValue v;
        switch (key.Form) {
        case TValueForm::Switch:
            // Any 'N' in any case turns a switch off, so "no" and "None" are off, while "Yes", "1"
            // and empty text are on.
            v.On = !text.toUpper().contains(QLatin1Char('N'));
            break;
        case TValueForm::Number:
            v.Number = LeadingNumber(text);
            break;
        case TValueForm::Integer:
            // Unparsable text gives the parsed default, and 0 if that does not parse either.
            v.Number = IntegerOr(text, IntegerOr(fallback, 0));
            break;
        case TValueForm::Flag:
            v.On = IntegerOr(text, IntegerOr(fallback, 0)) != 0;
            break;
        case TValueForm::Text:
            v.Text = text;
            break;
        case TValueForm::Scrambled:
            v.Text = UnscrambleText(text, m_codePage);
            break;
        case TValueForm::Choice: {
            // A negative ReportType becomes 0 and an out-of-range Condition becomes 1. Any other
            // value outside 0..Choices-1 becomes -1, which WritePlainKeys never writes over a
            // stored key.
            qint64 n = LeadingNumber(text);
            if (name == QLatin1String("ReportType") && n < 0)
                n = 0;
            if (name == QLatin1String("Condition") && (n < 0 || n >= key.Choices))
                n = 1;
            v.Number = n >= 0 && n < key.Choices ? n : -1;
            break;
        }
        }
        m_values.insert(Id(section, name), v);
    }
    TValue &transparency = m_values[Id(kKVL, QStringLiteral("Transparency"))];
    // These clamps run after every key is read. For example, Transparency 300 becomes 255 and
    // UpdFreq -3 becomes 0.
    transparency.Number = std::clamp<qint64>(transparency.Number, 0, 255);
    TValue &frequency = m_values[Id(kKVL, QStringLiteral("UpdFreq"))];
    frequency.Number = std::clamp<qint64>(frequency.Number, 0, 14);
    TValue &iconSet = m_values[Id(kAdv, QStringLiteral("IconSet"))];
    // -1 becomes 1, while any other value is clamped, so 5 gives 1 and -2 gives 0.
    iconSet.Number = iconSet.Number == -1 ? 1 : std::clamp<qint64>(iconSet.Number, 0, 1);
}

void TAgentConfig::ReadSpecialKeys(const IniFile &ini)
{
    const QString &version = m_host.WindowsVersion;

    // "-1" lets the agent follow its computer's language; the editor shows the console's.
    const qint64 lang = ini.ReadNumber(kKVL, QStringLiteral("Lang"), QStringLiteral("-1"));
    // A stored value outside the language range, other than -1, gives -1. WriteSpecialKeys then
    // leaves the stored text alone unless the user picks a language.
    if (lang != -1)
        LanguagePosition = lang >= 0 && lang < AgentLanguageCount ? int(lang) : -1;
    else
        LanguagePosition = AgentLanguagePosition(m_environment.LanguageCode);

    // A four-character value gets a leading '0', and "11111" is appended so that short values turn
    // the missing rows on. For example, "101" becomes "10111111", which gives rows 1, 0, 1, 1, 1.
    QString info = ini.ReadString(kLayout, QStringLiteral("HDDDisplayOptions"), QStringLiteral("01010"));
    if (info.size() == 4)
        info.prepend(QLatin1Char('0'));
    info += QStringLiteral("11111");
    for (int i = 0; i < 5; ++i)
        InformationRows[i] = info.at(i) == QLatin1Char('1');
    QString gadget = ini.ReadString(kLayout, QStringLiteral("SidebarOptions"));
    if (gadget.isEmpty())
        gadget = VersionAtLeast(version, QStringLiteral("6.0")) ? QStringLiteral("111") : QStringLiteral("000");
    // Missing characters mean off, so "1" gives on, off, off.
    for (int i = 0; i < 3; ++i)
        GadgetRows[i] = i < gadget.size() && gadget.at(i) == QLatin1Char('1');

    StatusColorR = int(ini.ReadNumber(kLayout, QStringLiteral("ColorR"), QStringLiteral("-1")));
    StatusColorG = int(ini.ReadNumber(kLayout, QStringLiteral("ColorG"), QStringLiteral("-1")));
    StatusColorB = int(ini.ReadNumber(kLayout, QStringLiteral("ColorB"), QStringLiteral("-1")));
    // When ColorR is absent, the older preset index Color is used if it lies in 0..5. Any other
    // index leaves all three channels as they were read, with -1 for absent ones.
    if (StatusColorR == -1) {
        static const int presets[6][3] = {{190, 245, 255}, {255, 255, 0}, {255, 205, 205},
                                          {205, 255, 205}, {255, 255, 255}, {50, 50, 255}};
        const qint64 preset = ini.ReadNumber(kLayout, QStringLiteral("Color"), QStringLiteral("0"));
        if (preset >= 0 && preset < 6) {
            StatusColorR = presets[preset][0];
            StatusColorG = presets[preset][1];
            StatusColorB = presets[preset][2];
        }
    }

    // The leading comma lets ",i-0" match the first entry too. Component i is on unless ",i-0"
    // appears, so "3-0,5-1" turns off only 3, plus 14 when its state is unnamed.
    QString detail = QLatin1Char(',') + ini.ReadString(kEmail, QStringLiteral("ReportDetail"));
    if (!detail.contains(QLatin1String(",14-0")) && !detail.contains(QLatin1String(",14-1")))
        detail += QStringLiteral(",14-0");
    for (int i = 0; i < TReportComponents::Count; ++i)
        ReportComponents.On[i] = !detail.contains(QStringLiteral(",%1-0").arg(i));

    FontName = ini.ReadString(kLayout, QStringLiteral("FontName"));
    if (FontName.isEmpty())
        FontName = GlobalFontName(version);
    const QString size = ini.ReadString(kLayout, QStringLiteral("FontSize"));
    // Without a stored size, the font size is 7 above 100 DPI and 8 otherwise. A stored size is
    // clamped to 7..28, so "40" gives 28.
    FontSize = size.isEmpty() ? (m_environment.ScreenDpi > 100 ? 7 : 8) : int(std::clamp<qint64>(LeadingNumber(size), 7, 28));
    // A missing key means bold, but a present empty value means no style.
    const QString style = ini.ReadString(kLayout, QStringLiteral("FontStyle"), QStringLiteral("B"));
    FontBold = style.contains(QLatin1Char('B'));
    FontItalic = style.contains(QLatin1Char('I'));
    FontUnderline = style.contains(QLatin1Char('U'));
    FontColor = ini.ReadNumber(kLayout, QStringLiteral("FontColor"), QString());

    AlertSoundFile = ini.ReadString(kSound, QStringLiteral("AlertFile"));
    if (AlertSoundFile.isEmpty())
        AlertSoundFile = DefaultAlertSound();
    XmlFileName = ini.ReadString(kAdv, QStringLiteral("XMLFile"), DefaultXmlFile());
    Thresholds = ini.ReadCommaList(kLowSpace, QStringLiteral("Thresholds"), ParseCommaText(L1(kDefaultThresholds)));

    // This default modifier applies to every slot whose ModN is missing or does not parse.
    const int modifiers = VersionAtLeast(version, QStringLiteral("6.0")) ? 5 : 3;
    for (int i = 0; i < 7; ++i) {
        HotKeyModifiers[i] = int(IntegerOr(ini.ReadString(kHotKey, QStringLiteral("Mod%1").arg(i + 1)), modifiers));
        const qint64 key = IntegerOr(ini.ReadString(kHotKey, QStringLiteral("Key%1").arg(i + 1)), -1);
        // A KeyN that is missing or does not parse gives -1 and then that slot's fixed default
        // key.
        HotKeyKeys[i] = key == -1 ? kFunctionKeys[i] : int(key);
    }

    const QString below = ini.ReadString(kTrayIcon, QStringLiteral("BelowTemp"));
    // The defaults are 40 and 50 degrees Celsius, converted to the current unit. An Email Overtemp
    // value, when present, overrides RedThreshold.
    BelowTemp = below.isEmpty() ? ConvertTemp(40) : int(LeadingNumber(below));
    const QString red = ini.ReadString(kKVL, QStringLiteral("RedThreshold"));
    RedThreshold = red.isEmpty() ? ConvertTemp(50) : int(LeadingNumber(red));
    const QString overtemp = ini.ReadString(kEmail, QStringLiteral("Overtemp"));
    if (!overtemp.isEmpty())
        RedThreshold = int(LeadingNumber(overtemp));

    // An AboveBack still at -1 after reading gets version defaults. From version 5.1 only
    // AboveBack is set; earlier versions get all six classic colours.
    if (Number(kTrayIcon, QStringLiteral("AboveBack")) == -1) {
        if (VersionAtLeast(version, QStringLiteral("5.1"))) {
            SetNumber(kTrayIcon, QStringLiteral("AboveBack"), 0x8080FF);
        } else {
            // The classic colours of older systems.
            SetNumber(kTrayIcon, QStringLiteral("AboveBack"), 0x0000FF);
            SetNumber(kTrayIcon, QStringLiteral("AboveFront"), 0xFFFFFF);
            SetNumber(kTrayIcon, QStringLiteral("BetwBack"), 0x00FFFF);
            SetNumber(kTrayIcon, QStringLiteral("BetwFront"), 0);
            SetNumber(kTrayIcon, QStringLiteral("BelowBack"), 0x00FF00);
            SetNumber(kTrayIcon, QStringLiteral("BelowFront"), 0);
        }
    }

    // Absent widths stay -1 and are written back that way.
    for (int i = 0; i < 5; ++i)
        ColumnWidths[i] = int(ini.ReadNumber(kWidth, QStringLiteral("Conf1W%1").arg(i), QStringLiteral("-1")));

    LoadDiskLists(ini, version, DiskRows);
}

// An unreadable file leaves every field as it was, the file name included. Otherwise the values
// are cleared and the disk rows rebuilt before reading, so nothing from the previous file remains.
// The read INI and the loaded values then become the baseline that saving compares against.
Status TAgentConfig::LoadINI(const QString &path)
{
    IniFile ini = AgentIniFile(path, m_codePage);
    if (ini.LoadChecked() == IniFile::LoadOutcome::Unreadable)
        return Status::Fail(QStringLiteral("cannot read %1").arg(path));
    m_configFileName = path;
    m_values.clear();
    DiskRows = MakeDiskRows(m_host);
    ReadPlainKeys(ini);
    ReadSpecialKeys(ini);

    m_stored = ini;
    m_loadedValues = m_values;
    m_loadedLanguage = LanguagePosition;
    m_loadedRed = RedThreshold;
    m_loadedAlertSound = AlertSoundFile;
    m_loadedXml = XmlFileName;
    m_loadedThresholds = Thresholds;
    m_loadedModifiers = HotKeyModifiers;
    m_loadedKeys = HotKeyKeys;
    return Status::Ok();
}

void TAgentConfig::WritePlainKeys(IniFile &ini) const
{
    for (const TConfigKey &key : AgentConfigKeys()) {
        const QString section = L1(key.Section);
        const QString name = L1(key.Key);
        const QString id = Id(section, name);
        const TValue v = m_values.value(id);
        // The id must be in the baseline, so after the constructor alone nothing counts as
        // unchanged and every key is written.
        const bool unchanged = m_loadedValues.contains(id) && m_loadedValues.value(id) == v;
        const bool stored = StoredPresent(section, name);
        switch (key.Form) {
        case TValueForm::Switch:
            ini.WriteString(section, name, YesNo(v.On));
            break;
        case TValueForm::Number:
        case TValueForm::Integer:
            ini.WriteString(section, name, QString::number(v.Number));
            break;
        case TValueForm::Flag:
            ini.WriteString(section, name, OneZero(v.On));
            break;
        case TValueForm::Text:
            // An absent port is the agent's default (25): a file without an Email section
            // does not get an empty one, and one with the section keeps relying on it.
            if (IsAccountKey(key) && name == QLatin1String("Port") && unchanged && !stored)
                break;
            ini.WriteString(section, name, v.Text);
            break;
        case TValueForm::Scrambled:
            // Scrambled again only when the user typed a new password: one whose check
            // sum fails stays as it was stored, never "< ERROR >" scrambled.
            if (!(unchanged && stored))
                ini.WriteString(section, name, ScrambleText(v.Text, m_codePage));
            break;
        case TValueForm::Choice:
            // An out-of-range choice is written as -1 only when the file lacks the key, so a
            // stored value that did not parse stays as it was.
            if (v.Number >= 0 && v.Number < key.Choices)
                ini.WriteString(section, name, QString::number(v.Number));
            else if (!stored)
                ini.WriteString(section, name, QStringLiteral("-1"));
            break;
        }
    }
}

void TAgentConfig::WriteSpecialKeys(IniFile &ini) const
{
    // A language the editor cannot show, or "-1" (the agent's own choice), stays unless
    // the user picked one.
    const bool langUnchanged = LanguagePosition == m_loadedLanguage;
    const qint64 storedLang = LeadingNumber(StoredValue(kKVL, QStringLiteral("Lang")));
    const bool storedSpecial = StoredPresent(kKVL, QStringLiteral("Lang"))
                               && (storedLang < 0 || storedLang >= AgentLanguageCount);
    // For example, a stored "Lang=99" outside the range loads as -1 and stays 99 in the file
    // unless the user chooses a language.
    if (!(langUnchanged && storedSpecial))
        ini.WriteString(kKVL, QStringLiteral("Lang"),
                        QString::number(LanguagePosition >= 0 && LanguagePosition < AgentLanguageCount ? LanguagePosition : -1));
    ini.WriteString(kKVL, QStringLiteral("RedThreshold"), QString::number(RedThreshold));
    // The older key wins over RedThreshold on loading, so an edit goes into it too.
    if (RedThreshold != m_loadedRed && !ini.ReadString(kEmail, QStringLiteral("Overtemp")).isEmpty())
        ini.WriteString(kEmail, QStringLiteral("Overtemp"), QString::number(RedThreshold));
    ini.WriteString(kTrayIcon, QStringLiteral("BelowTemp"), QString::number(BelowTemp));

    QString info, gadget;
    // One '1' or '0' per row: five characters for the information rows and three for the gadget
    // rows.
    for (bool on : InformationRows)
        info += OneZero(on);
    for (bool on : GadgetRows)
        gadget += OneZero(on);
    ini.WriteString(kLayout, QStringLiteral("HDDDisplayOptions"), info);
    ini.WriteString(kLayout, QStringLiteral("SidebarOptions"), gadget);
    ini.WriteString(kLayout, QStringLiteral("ColorR"), QString::number(StatusColorR));
    ini.WriteString(kLayout, QStringLiteral("ColorG"), QString::number(StatusColorG));
    ini.WriteString(kLayout, QStringLiteral("ColorB"), QString::number(StatusColorB));
    ini.WriteString(kLayout, QStringLiteral("FontName"), FontName);
    ini.WriteString(kLayout, QStringLiteral("FontSize"), QString::number(FontSize));
    // With no style set, an empty value is written, which the loader reads as no style.
    QString style;
    if (FontBold)
        style += QLatin1Char('B');
    if (FontItalic)
        style += QLatin1Char('I');
    if (FontUnderline)
        style += QLatin1Char('U');
    ini.WriteString(kLayout, QStringLiteral("FontStyle"), style);
    ini.WriteString(kLayout, QStringLiteral("FontColor"), QString::number(FontColor));

    QStringList detail;
    // Every component is written as "i-0" or "i-1", for example "0-1,1-0,2-1", which the loader's
    // comma search reads back.
    for (int i = 0; i < TReportComponents::Count; ++i)
        detail << QStringLiteral("%1-%2").arg(i).arg(ReportComponents.On[i] ? 1 : 0);
    ini.WriteString(kEmail, QStringLiteral("ReportDetail"), detail.join(QLatin1Char(',')));

    // The defaults are paths on the server: they never go into an agent's file.
    if (AlertSoundFile != m_loadedAlertSound)
        ini.WriteString(kSound, QStringLiteral("AlertFile"), AlertSoundFile);
    if (XmlFileName != m_loadedXml)
        ini.WriteString(kAdv, QStringLiteral("XMLFile"), XmlFileName);
    // The thresholds are written when edited, or when the file has no such key, so the default
    // list gets stored.
    if (Thresholds != m_loadedThresholds || !StoredPresent(kLowSpace, QStringLiteral("Thresholds")))
        ini.WriteCommaList(kLowSpace, QStringLiteral("Thresholds"), Thresholds);

    // Hot keys are written as loaded; a stored value the tables cannot show (above 255,
    // not a number) stays as it was.
    for (int i = 0; i < 7; ++i) {
        const QString mod = QStringLiteral("Mod%1").arg(i + 1);
        const QString key = QStringLiteral("Key%1").arg(i + 1);
        if (!(HotKeyModifiers[i] == m_loadedModifiers[i] && StoredPresent(kHotKey, mod)))
            ini.WriteString(kHotKey, mod, QString::number(HotKeyModifiers[i]));
        if (!(HotKeyKeys[i] == m_loadedKeys[i] && StoredPresent(kHotKey, key)))
            ini.WriteString(kHotKey, key, QString::number(HotKeyKeys[i]));
    }
    for (int i = 0; i < 5; ++i)
        ini.WriteString(kWidth, QStringLiteral("Conf1W%1").arg(i), QString::number(ColumnWidths[i]));
    // The disk lists are written last, from the rows built for this host.
    SaveDiskLists(ini, DiskRows);
}

// Reloading the target file keeps the sections and keys the tables do not cover. The path need not
// be the one loaded. The special keys are written after the plain keys and read Overtemp from this
// same INI. A save error is returned and the method does not retry.
Status TAgentConfig::SaveINI(const QString &path) const
{
    IniFile ini = AgentIniFile(path, m_codePage);
    if (ini.LoadChecked() == IniFile::LoadOutcome::Unreadable)
        return Status::Fail(QStringLiteral("cannot read %1").arg(path));
    WritePlainKeys(ini);
    WriteSpecialKeys(ini);
    return ini.SaveChecked();
}

} // namespace kvl
