#pragma once
// The logic of the program configuration dialog: a working copy of the settings that the
// dialog's controls edit, the texts and ranges the controls show, the e-mail check, and
// applying the copy to the running program with its consequences. The questions and the
// effects on the program are handed in, so that all of it runs without a window.
#include "core/server/settings.h"
#include "foundation/result.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

namespace kvl {

// The pages of the dialog, in the order of its page list.
enum TConfigurationPage {
    PagePreferences = 0,
    PageThresholds = 1,
    PageTrayIcon = 2,
    PageEvents = 3,
    PageAlerts = 4,
    PageEmail = 5,
    PageDatabase = 6,
};

inline constexpr int kDefaultConnectionPort = 61280;
inline constexpr int kDefaultSmtpPort = 25;
inline constexpr int kAlertKindCount = 5;

struct TSpinRange {
    int Min = 0;
    int Max = 0;
    bool operator==(const TSpinRange &) const = default;
};

// The ranges of the four threshold spin boxes, each pair coupled so that the warning
// limit stays beyond the critical one.
struct TLimitRanges {
    TSpinRange HICond, LOCond, YelTemp, RedTemp;
};

// Health: critical at most warning - 1, warning at least critical + 1, within 0 to 100.
void CoupleHealthLimits(int hiCond, int loCond, TLimitRanges &ranges);
// Temperature in the shown unit: warning at most critical - 1, critical at least warning
// + 1. Fahrenheit within 0 (warning) or 1 (critical) to 199; Celsius within 1 to 93, the
// values that come back unchanged from a switch to Fahrenheit and back.
void CoupleTempLimits(int yelTemp, int redTemp, int shownUnit, TLimitRanges &ranges);

// The poll interval text of a frequency position 0 to 14.
QString FrequencyLabel(int position);
// The caption of an event type 1 to 9 in the event list.
QString EventTypeCaption(int type);
// The alert kinds of a mask, in bit order, joined by ", "; the "none" text without any.
QString ConfiguredAlertsText(int mask);
bool IsNoAlertText(const QString &text);
// The five alert kinds (bits 1 to 16) as the alert kinds list shows them.
QStringList AlertKindCaptions();
int MaskFromChecks(const std::array<bool, kAlertKindCount> &checks);
std::array<bool, kAlertKindCount> ChecksFromMask(int mask);

// A port typed in an edit: read as the settings file's ports are (a plain number from 1
// to 65535), blanks around it aside; nothing for any other text.
std::optional<int> PortFromText(const QString &text);
QString PortShown(int port, const QString &refused);
// The port field's text into the setting; a refused value of the file left as shown stays
// refused. False, with the setting untouched, for a text that is no port.
bool TakePortText(const QString &text, int &port, QString &refused);

// The port fields of the dialog.
enum class TPortField { None, Connection, MailSMTP };

// The temperature limits converted to another unit (0 Celsius, 1 Fahrenheit).
void ConvertLimitsToUnit(int &yelTemp, int &redTemp, int newUnit);

// Where a window of the size opens when asked for at `at`: moved left or up so that it
// stays inside the screen.
QPoint PlaceInsideScreen(QPoint at, QSize size, const QRect &screen);

// The mail accounts of the system, one comma line each: account name, display name,
// address, SMTP server, user name, port.
QStringList MailAccountNames(const QStringList &accounts, int defaultIndex);

// The effects of applying on the running program; every one may be left empty.
struct TConfigurationHooks {
    // The question whether to complete the e-mail settings first: true for Yes.
    std::function<bool(const QString &title, const QString &question)> AskCompleteMail;
    std::function<void(int page)> SelectPage;
    // A port field holds no port: nothing was applied, the field is to be corrected.
    std::function<void(TPortField field)> RefusePort;
    // The tray icon of the hottest temperature is drawn anew (the unit changed).
    std::function<void()> ResetTrayTemperature;
    std::function<void()> ClearAlertHistory;
    std::function<Status(bool enable)> SetAutorun;
    std::function<Status(const TServerSettings &settings)> SaveSettings;
    std::function<void(const QString &error)> ReportSaveError;
    // The language of the settings becomes the program's (its code, then the texts).
    std::function<void(int lang)> ApplyLanguage;
    // The running program takes the unit suffix and the poll interval of the settings.
    std::function<void(const TServerSettings &settings)> ApplyRunTime;
    std::function<void()> PublishPushFilters;
};

class TConfigurationModel {
public:
    // The controls' values: the settings' fields as the dialog shows them (temperatures
    // in the shown unit, the two ports as typed).
    TServerSettings Edited;
    QString ConnectionPortText;
    QString MailSMTPPortText;
    // Set when an alert mask changed through the alert kinds list; stays set until the
    // dialog is shown again.
    bool AlertsChanged = false;
    // The unit the temperature fields are in (the suffix the unit labels show).
    QString ShownUnitSuffix;
    bool DatabasePresent = false;

    // Fills the copy from the applied settings.
    void Init(const TServerSettings &applied, bool databasePresent);
    // A new showing of the dialog.
    void Shown() { AlertsChanged = false; }

    TLimitRanges LimitRanges() const;
    int ShownUnit() const;
    // "Warning: between ..." of the two bands between the limits.
    QString HealthBetweenText() const;
    QString TempBetweenText() const;

    QString ConfiguredAlertsFor(int type) const;
    const QString &EventAlertText(int type) const { return m_alertTexts[size_t(type)]; }
    QString EventToolTip(int type) const;
    // Recomputes the texts of the alert kinds column; true when any changed.
    bool UpdateEventAlertTexts();
    // The alert kinds list of one event type closed with these check marks.
    void SetAlertMask(int type, int mask);

    // The first port field whose text is no port, or None.
    TPortField RefusedPortField() const;

    // The name of a required e-mail field that is missing (the last one found), or empty.
    QString VerifyEmailConfiguration() const;
    bool AnyMailAlert() const;

    // The fields of the chosen mail account; the password is emptied.
    void ChooseMailAccount(const QString &accountLine);

    // Copies the working copy into the applied settings with its consequences and saves
    // them. False, with nothing applied, when a port field holds no port or the user chose
    // to complete the e-mail settings first.
    bool ApplyChanges(TServerSettings &applied, const TConfigurationHooks &hooks);

private:
    std::array<QString, TServerSettings::EventTypeCount + 1> m_alertTexts;
};

// Copies the fields the dialog edits from one settings block to another.
void CopyDialogFields(const TServerSettings &from, TServerSettings &to);

} // namespace kvl
