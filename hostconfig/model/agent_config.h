#pragma once
// The agent configuration file as the host configuration editor holds it: one value per
// key the editor shows, the raw stored text of every key, and the rules that turn the
// file's values into editor states (LoadINI) and back (SaveINI). Everything the editor
// does not own goes back to the agent exactly as it came.
#include "foundation/ini_file.h"
#include "foundation/result.h"
#include "foundation/scramble.h"
#include "hostconfig/model/alert_rules.h"
#include "hostconfig/model/config_host.h"
#include "hostconfig/model/hdd_lists.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <array>

namespace kvl {

inline constexpr char AgentConfigFileName[] = "Korvanel.ini";
inline constexpr char DefaultAlertSoundName[] = "ZEzizodi.wav";

// How a key's value is written and read.
enum class TValueForm {
    Switch,    // "Yes"/"No"; off when the upper-cased value holds an "N"
    Number,    // the leading number of the text
    Integer,   // the whole text as an integer, else the default
    Flag,      // "1"/"0"; true for an integer other than 0, else the default
    Text,
    Scrambled, // a stored password
    Choice,    // a number selecting an entry of a fixed list: -1 when outside it
};

struct TConfigKey {
    const char *Section;
    const char *Key;
    TValueForm Form;
    const char *Default;  // the text assumed when the key is absent
    int Choices = 0;      // TValueForm::Choice: the entries of the list
};

// The keys read and written through the plain value forms (the others have their own
// fields below). The editor pages bind their controls to these by section and key.
const std::vector<TConfigKey> &AgentConfigKeys();

struct TReportComponents {
    static constexpr int Count = 15;
    std::array<bool, Count> On{};
};

class TAgentConfig {
public:
    TAgentConfig(TConfigHost host, TConfigEnvironment environment, QByteArray codePage = DefaultScrambleCodePage);

    // Reads the file into the values; a missing file reads as an empty one. A file that
    // exists but cannot be read is an error and the values stay as they were.
    Status LoadINI(const QString &path);
    // Reads the file at the path again, replaces the keys the editor owns and writes it
    // whole. Nothing is written when the file cannot be read or a value holds a character
    // that the agent code page cannot hold (the error names the key).
    Status SaveINI(const QString &path) const;
    const QString &ConfigFileName() const { return m_configFileName; }
    const TConfigHost &Host() const { return m_host; }
    const TConfigEnvironment &Environment() const { return m_environment; }

    // --- the plain keys (AgentConfigKeys) ---
    bool Switch(const QString &section, const QString &key) const;
    void SetSwitch(const QString &section, const QString &key, bool on);
    bool Flag(const QString &section, const QString &key) const { return Switch(section, key); }
    void SetFlag(const QString &section, const QString &key, bool on) { SetSwitch(section, key, on); }
    // Numbers, integers and choices (-1: no entry selected).
    qint64 Number(const QString &section, const QString &key) const;
    void SetNumber(const QString &section, const QString &key, qint64 value);
    // Texts, and passwords in clear ("< ERROR >" for one whose check sum fails).
    QString Text(const QString &section, const QString &key) const;
    void SetText(const QString &section, const QString &key, const QString &value);

    // The raw text stored for a key in the file as loaded; whether the key was there.
    QString StoredValue(const QString &section, const QString &key) const;
    bool StoredPresent(const QString &section, const QString &key) const;

    // --- values with rules of their own ---
    int LanguagePosition = -1;               // KVL Lang; -1 none selected
    int RedThreshold = 50;                   // in the file's unit
    int BelowTemp = 40;
    std::array<bool, 5> InformationRows{};   // Layout HDDDisplayOptions
    std::array<bool, 3> GadgetRows{};        // Layout SidebarOptions
    int StatusColorR = -1, StatusColorG = -1, StatusColorB = -1;
    QString FontName;
    int FontSize = 8;
    bool FontBold = true, FontItalic = false, FontUnderline = false;
    qint64 FontColor = 0;
    TReportComponents ReportComponents;      // Email ReportDetail
    QString AlertSoundFile;                  // Sound AlertFile
    QString XmlFileName;                     // Adv XMLFile
    QStringList Thresholds;                  // LowSpace Thresholds
    std::array<int, 7> HotKeyModifiers{};    // HotKey Mod1..Mod7
    std::array<int, 7> HotKeyKeys{};         // HotKey Key1..Key7
    std::array<int, 5> ColumnWidths{};       // Width Conf1W0..4; -1 the designed width
    std::vector<TDiskRow> DiskRows;          // HDD lists, one row per drive of the host

    bool Fahrenheit() const { return Number(QStringLiteral("KVL"), QStringLiteral("Unit")) == 1; }
    int ConvertTemp(int celsius) const;
    int ConvertTempFtoC(int value) const;
    QString TemperatureUnit() const;

    // The colours of a tray-icon temperature band: background and foreground.
    struct TBandColours { qint64 Back = 0; qint64 Front = 0; };
    TBandColours TrayBandColours(TTrayBand band) const;

private:
    struct TValue {
        bool On = false;
        qint64 Number = 0;
        QString Text;
        bool operator==(const TValue &) const = default;
    };
    static QString Id(const QString &section, const QString &key);
    void ReadPlainKeys(const IniFile &ini);
    void ReadSpecialKeys(const IniFile &ini);
    void WritePlainKeys(IniFile &ini) const;
    void WriteSpecialKeys(IniFile &ini) const;
    QString DefaultXmlFile() const;
    QString DefaultAlertSound() const;

    TConfigHost m_host;
    TConfigEnvironment m_environment;
    QByteArray m_codePage;
    QString m_configFileName;
    QHash<QString, TValue> m_values;
    // The file and the values as loaded: a value that the editor cannot show and the user
    // did not change goes back as it was stored.
    IniFile m_stored;
    QHash<QString, TValue> m_loadedValues;
    int m_loadedLanguage = -1;
    int m_loadedRed = 50;
    QString m_loadedAlertSound, m_loadedXml;
    QStringList m_loadedThresholds;
    std::array<int, 7> m_loadedModifiers{}, m_loadedKeys{};
};

} // namespace kvl
