#pragma once
// The settings of the channels that take whole events: the webhook targets of section
// [Webhook] and the alert program of section [AlertProgram] of the settings file.
//
//   [Webhook]
//   URL1=https://ntfy.example.org/disks
//   Form1=ntfy                          json, ntfy, gotify or slack
//   Events1=FailPred,RedHealth,RedTemp,HostOffline
//   Authorization1=<scrambled as MailSMTPPass>
//   Headers1=X-Team: storage|X-Other: value
//   CAFile1=/etc/ssl/private-ca.pem     trusted instead of the system's store
//
//   [AlertProgram]
//   Command=/usr/local/bin/disk-alert --page "storage team"
//   Events=FailPred,RedHealth,RedTemp
//   TimeoutSeconds=60
#include "foundation/ini_file.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kvl {

inline constexpr QLatin1String SectionWebhook("Webhook");
inline constexpr QLatin1String SectionAlertProgram("AlertProgram");

enum class TWebhookForm { Json, Ntfy, Gotify, Slack };

// "json", "ntfy", "gotify", "slack".
QString WebhookFormName(TWebhookForm form);
// False for a name that is no form (letter case ignored).
bool WebhookFormFromName(const QString &name, TWebhookForm &form);

// A set of event kinds: bit n for event code n (1 to 9).
using TEventKinds = quint32;
inline constexpr TEventKinds AllEventKinds = 0x3FE;
inline bool HasEventKind(TEventKinds kinds, int code) { return code >= 1 && code <= 9 && (kinds >> code) & 1; }
// "HostOffline,RedTemp" and the like, in code order.
QString EventKindsText(TEventKinds kinds);
// The kinds a comma-separated list names; names it does not know go to `unknown`.
TEventKinds EventKindsFromText(const QString &text, QStringList *unknown = nullptr);

struct TWebhookTarget {
    // The number of its keys in the file (URL3 and so on); saving numbers the targets
    // from 1 in their order.
    int Number = 0;
    QString URL;
    TWebhookForm Form = TWebhookForm::Json;
    TEventKinds Events = AllEventKinds;
    // The Authorization header's value, in the clear here and scrambled in the file.
    QString Authorization;
    // The stored value failed its check sum: it is sent nowhere, and kept in the file as
    // it was stored (StoredAuthorization) until a new one is typed.
    bool AuthorizationDamaged = false;
    QString StoredAuthorization;
    QList<QPair<QString, QString>> Headers;
    QString CAFile;

    // "webhook 2 (https://chat.example.org/hooks/...)" without the URL's query and
    // user part, which may carry a token.
    QString Label() const;
    // Why this target cannot be sent to; empty when it can.
    QString Refusal() const;
    // What identifies the target's queued events across a restart.
    QString QueueKey() const;
};

struct TAlertProgramSettings {
    // The program and its arguments, split as a shell would split words but never
    // run through one: no variables, no redirection, no globbing.
    QString Command;
    TEventKinds Events = AllEventKinds;
    int TimeoutSeconds = 60;

    bool IsSet() const { return !Command.trimmed().isEmpty(); }
    // The program and its arguments; empty when the command has none or leaves a quote open.
    QStringList Argv() const;
    QString Refusal() const;
};

struct TAlertHookSettings {
    static constexpr int MaxWebhooks = 32;
    static constexpr int MinTimeoutSeconds = 1;
    static constexpr int MaxTimeoutSeconds = 3600;

    QList<TWebhookTarget> Webhooks;
    TAlertProgramSettings Program;

    // Whether any webhook or the program takes events of this code.
    bool Wants(int code) const;

    // Reads both sections; every value that cannot be used is named in `problems`, one
    // line each, and the target or the setting goes on without it.
    void Load(const IniFile &ini, const QByteArray &codePage, QStringList *problems = nullptr);
    // Writes both sections whole, leaving every other section as it is.
    void Save(IniFile &ini, const QByteArray &codePage) const;
};

// The header name and value of a "Name: value" text, or an error text.
bool ParseWebhookHeader(const QString &text, QPair<QString, QString> &header, QString *error = nullptr);

} // namespace kvl
