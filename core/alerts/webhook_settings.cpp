/*
 * Reads and writes the [Webhook] and [AlertProgram] settings of an ini file and checks what they
 * hold. Load walks the numbered keys from 1 to MaxWebhooks, skips numbers without a URL, and
 * parses form, event kinds, a scrambled authorization, headers and CA file, reporting each problem
 * through Say. Save deletes the numbered keys and writes the list back numbered from 1. The
 * Refusal methods tell whether a target or the program can be used, and QueueKey names the queue a
 * target's events wait in.
 */
#include "core/alerts/webhook_settings.h"

#include "core/alerts/alert_event.h"
#include "foundation/scramble.h"
#include "foundation/text_routines.h"

#include <QProcess>
#include <algorithm>
#include <QUrl>

namespace kvl {

namespace {

const QString kURL = QStringLiteral("URL");
const QString kForm = QStringLiteral("Form");
const QString kEvents = QStringLiteral("Events");
const QString kAuthorization = QStringLiteral("Authorization");
const QString kHeaders = QStringLiteral("Headers");
const QString kCAFile = QStringLiteral("CAFile");
const QString kCommand = QStringLiteral("Command");
const QString kTimeoutSeconds = QStringLiteral("TimeoutSeconds");
// Between two headers of one HeadersN value: a header value rarely holds it, and the
// file keeps one line per key.
const QLatin1Char kHeaderSeparator('|');

// Example: ("URL", 3) gives "URL3".
QString Numbered(const QString &key, int number)
{
    return key + QString::number(number);
}

// A key of a numbered target ("URL3", "Form3"), which a save writes anew: targets are
// numbered again from 1 as they stand in the list.
bool IsTargetKey(const QString &key)
{
    // Example: "url12" matches, since case is ignored; "URL" alone and "URLx" do not. Command and
    // TimeoutSeconds are not in the list, so such keys are never deleted from the Webhook section.
    for (const QString &name : {kURL, kForm, kEvents, kAuthorization, kHeaders, kCAFile}) {
        if (key.size() > name.size() && key.startsWith(name, Qt::CaseInsensitive)
            && std::all_of(key.begin() + name.size(), key.end(), [](QChar c) { return c.isDigit(); }))
            return true;
    }
    return false;
}

void Say(QStringList *problems, const QString &line)
{
    // A null list means the caller wants no report; each line passes through TextForLogLine first.
    if (problems)
        problems->append(TextForLogLine(line));
}

bool IsTokenChar(QChar c)
{
    // RFC 9110's token characters: what a header name may hold.
    static const QString extra = QStringLiteral("!#$%&'*+-.^_`|~");
    // The check below 128 keeps out non-ASCII letters and digits, which isLetterOrNumber alone
    // would let in.
    return c.unicode() < 128 && (c.isLetterOrNumber() || extra.contains(c));
}

} // namespace

QString WebhookFormName(TWebhookForm form)
{
    // Json, and any value outside the switch, falls through to "json".
    switch (form) {
    case TWebhookForm::Ntfy: return QStringLiteral("ntfy");
    case TWebhookForm::Gotify: return QStringLiteral("gotify");
    case TWebhookForm::Slack: return QStringLiteral("slack");
    case TWebhookForm::Json: break;
    }
    return QStringLiteral("json");
}

bool WebhookFormFromName(const QString &name, TWebhookForm &form)
{
    // The name is trimmed and compared without case; when nothing matches, form is left unchanged.
    for (TWebhookForm candidate : {TWebhookForm::Json, TWebhookForm::Ntfy, TWebhookForm::Gotify, TWebhookForm::Slack})
        if (name.trimmed().compare(WebhookFormName(candidate), Qt::CaseInsensitive) == 0) {
            form = candidate;
            return true;
        }
    return false;
}

QString EventKindsText(TEventKinds kinds)
{
    QStringList names;
    for (int code = 1; code <= 9; ++code)
        if (HasEventKind(kinds, code))
            names.append(AlertKindName(code));
    return names.join(QLatin1Char(','));
}

TEventKinds EventKindsFromText(const QString &text, QStringList *unknown)
{
    TEventKinds kinds = 0;
    // Empty parts, and parts blank after trimming, are skipped; a name whose AlertKindFromName
    // code is 0 counts as unknown.
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            continue;
        if (const int code = AlertKindFromName(name))
            kinds |= TEventKinds(1) << code;
        else if (unknown)
            unknown->append(name);
    }
    return kinds;
}

bool ParseWebhookHeader(const QString &text, QPair<QString, QString> &header, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // The first colon splits name from value, so a value may hold colons: "X-Token: a:b" gives
    // value "a:b". No colon, or one at position 0, fails.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return fail(QStringLiteral("'%1' is not a header (Name: value)").arg(text.trimmed()));
    const QString name = text.left(colon).trimmed();
    const QString value = text.mid(colon + 1).trimmed();
    if (name.isEmpty() || !std::all_of(name.cbegin(), name.cend(), IsTokenChar))
        return fail(QStringLiteral("'%1' is not a header name").arg(name));
    // A line break would start a header of its own, or the body.
    for (const QChar c : value)
        if (c.unicode() < 0x20 && c != QLatin1Char('\t'))
            return fail(QStringLiteral("the value of header %1 holds a control character").arg(name));
    // Turned away so that the authorization is never kept in plain text in the Headers key.
    if (name.compare(kAuthorization, Qt::CaseInsensitive) == 0)
        return fail(QStringLiteral("the Authorization header belongs in its own key, which is stored scrambled"));
    header = {name, value};
    return true;
}

QString TWebhookTarget::Label() const
{
    QUrl url(URL.trimmed());
    // The query and the user part may carry a token (Gotify's ?token=, a topic password).
    url.setQuery(QString());
    url.setUserInfo(QString());
    // A URL that does not parse is shown as typed.
    const QString shown = url.isValid() ? url.toString() : URL.trimmed();
    return QStringLiteral("webhook %1 (%2)").arg(Number).arg(shown);
}

QString TWebhookTarget::Refusal() const
{
    // StrictMode turns away URLs that tolerant parsing would have fixed up.
    const QUrl url(URL.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return QStringLiteral("URL%1=%2 is not an http:// or https:// address").arg(Number).arg(URL.trimmed());
    // Damage counts only while nobody has entered a new value; a retyped Authorization clears this
    // refusal.
    if (AuthorizationDamaged && Authorization.isEmpty())
        return QStringLiteral("the stored Authorization%1 is damaged (its check sum failed); enter it again").arg(Number);
    return QString();
}

QString TWebhookTarget::QueueKey() const
{
    // Two targets with the same form and trimmed URL get the same key, so their events share one
    // queue.
    return WebhookFormName(Form) + QLatin1Char(' ') + URL.trimmed();
}

QStringList TAlertProgramSettings::Argv() const
{
    // splitCommand reads quotes as a shell does and nothing else; an open quote gives
    // the rest as one word, which is no command anyone meant.
    if (Command.count(QLatin1Char('"')) % 2 != 0)
        return {};
    return QProcess::splitCommand(Command);
}

QString TAlertProgramSettings::Refusal() const
{
    // A program that is not set is never refused.
    if (!IsSet())
        return QString();
    if (Argv().isEmpty())
        return QStringLiteral("Command=%1 leaves a quote open").arg(Command);
    return QString();
}

bool TAlertHookSettings::Wants(int code) const
{
    // True when any webhook, or a set program, takes the code.
    for (const TWebhookTarget &target : Webhooks)
        if (HasEventKind(target.Events, code))
            return true;
    return Program.IsSet() && HasEventKind(Program.Events, code);
}

void TAlertHookSettings::Load(const IniFile &ini, const QByteArray &codePage, QStringList *problems)
{
    const QString W = SectionWebhook;
    Webhooks.clear();
    for (int number = 1; number <= MaxWebhooks; ++number) {
        const QString url = ini.ReadString(W, Numbered(kURL, number)).trimmed();
        // A number without a URL is skipped, so gaps in the numbering are allowed and Number keeps
        // the ini's own number.
        if (url.isEmpty())
            continue;
        TWebhookTarget target;
        target.Number = number;
        target.URL = url;
        const QString form = ini.ReadString(W, Numbered(kForm, number), QStringLiteral("json"));
        if (!WebhookFormFromName(form, target.Form))
            Say(problems, QStringLiteral("[Webhook] Form%1=%2 is not json, ntfy, gotify or slack: json is used")
                              .arg(number).arg(form));
        // When the key is absent, Events keeps its default; a present but empty key gives no
        // kinds.
        if (ini.ValueExists(W, Numbered(kEvents, number))) {
            QStringList unknown;
            target.Events = EventKindsFromText(ini.ReadString(W, Numbered(kEvents, number)), &unknown);
            for (const QString &name : unknown)
                Say(problems, QStringLiteral("[Webhook] Events%1 names no event kind '%2'").arg(number).arg(name));
        }
        const QString stored = ini.ReadString(W, Numbered(kAuthorization, number));
        // On a failed check the stored text is kept, so that Save can write it back unchanged.
        const Result<QString> plain = UnscrambleTextChecked(stored, codePage);
        target.AuthorizationDamaged = !plain;
        target.Authorization = plain.ValueOr(QString());
        if (!plain)
            target.StoredAuthorization = stored;
        if (!plain)
            Say(problems, QStringLiteral("[Webhook] Authorization%1 is damaged (its check sum failed): nothing is "
                                         "sent to that webhook until it is entered again")
                              .arg(number));
        // Headers are split on the separator; a header that fails to parse is reported and left
        // out, and the rest are kept.
        for (const QString &text : ini.ReadString(W, Numbered(kHeaders, number)).split(kHeaderSeparator, Qt::SkipEmptyParts)) {
            if (text.trimmed().isEmpty())
                continue;
            QPair<QString, QString> header;
            QString error;
            if (ParseWebhookHeader(text, header, &error))
                target.Headers.append(header);
            else
                Say(problems, QStringLiteral("[Webhook] Headers%1: %2; left out").arg(number).arg(error));
        }
        target.CAFile = ini.ReadString(W, Numbered(kCAFile, number)).trimmed();
        // A refused target is still added, so Save writes it again and the queue keeps its events,
        // since Tick starts no delivery for it.
        if (const QString refusal = target.Refusal(); !refusal.isEmpty())
            Say(problems, QStringLiteral("[Webhook] %1: nothing is sent to it").arg(refusal));
        Webhooks.append(target);
    }

    const QString P = SectionAlertProgram;
    Program = TAlertProgramSettings();
    Program.Command = ini.ReadString(P, kCommand).trimmed();
    if (ini.ValueExists(P, kEvents)) {
        QStringList unknown;
        Program.Events = EventKindsFromText(ini.ReadString(P, kEvents), &unknown);
        for (const QString &name : unknown)
            Say(problems, QStringLiteral("[AlertProgram] Events names no event kind '%1'").arg(name));
    }
    const QString timeout = ini.ReadString(P, kTimeoutSeconds).trimmed();
    // An empty value keeps the program's default; a number outside MinTimeoutSeconds to
    // MaxTimeoutSeconds is reported, and the value already in Program is kept.
    if (!timeout.isEmpty()) {
        bool ok = false;
        const int seconds = timeout.toInt(&ok);
        if (ok && seconds >= MinTimeoutSeconds && seconds <= MaxTimeoutSeconds)
            Program.TimeoutSeconds = seconds;
        else
            Say(problems, QStringLiteral("[AlertProgram] TimeoutSeconds=%1 is not a number of seconds from %2 to %3: "
                                         "%4 is used")
                              .arg(timeout).arg(MinTimeoutSeconds).arg(MaxTimeoutSeconds).arg(Program.TimeoutSeconds));
    }
    if (const QString refusal = Program.Refusal(); !refusal.isEmpty())
        Say(problems, QStringLiteral("[AlertProgram] %1: the program is not run").arg(refusal));
}

void TAlertHookSettings::Save(IniFile &ini, const QByteArray &codePage) const
{
    // Only the keys this section is written with are replaced: a key someone added by hand
    // stays as it was.
    const QString W = SectionWebhook;
    // Deleting every numbered key first also removes the keys of targets no longer in the list,
    // such as URL5 after five targets became four.
    for (const QString &key : ini.Keys(W)) {
        if (IsTargetKey(key))
            ini.DeleteKey(W, key);
    }
    int number = 0;
    for (const TWebhookTarget &target : Webhooks) {
        // Numbers come from the list position, not from target.Number, so after a save the section
        // is numbered 1, 2, 3 without gaps.
        ++number;
        ini.WriteString(W, Numbered(kURL, number), target.URL.trimmed());
        ini.WriteString(W, Numbered(kForm, number), WebhookFormName(target.Form));
        ini.WriteString(W, Numbered(kEvents, number), EventKindsText(target.Events));
        // A damaged authorization nobody retyped stays as it was stored: it may be mended
        // by hand, and no empty value replaces what someone chose.
        if (target.AuthorizationDamaged && target.Authorization.isEmpty())
            ini.WriteString(W, Numbered(kAuthorization, number), target.StoredAuthorization);
        else if (!target.Authorization.isEmpty())
            ini.WriteString(W, Numbered(kAuthorization, number), ScrambleText(target.Authorization, codePage));
        QStringList headers;
        for (const auto &header : target.Headers)
            headers.append(header.first + QStringLiteral(": ") + header.second);
        if (!headers.isEmpty())
            ini.WriteString(W, Numbered(kHeaders, number), headers.join(kHeaderSeparator));
        if (!target.CAFile.isEmpty())
            ini.WriteString(W, Numbered(kCAFile, number), target.CAFile);
    }

    const QString P = SectionAlertProgram;
    // The three program keys are deleted every time and written again only when there is something
    // to keep.
    for (const QString &key : {kCommand, kEvents, kTimeoutSeconds})
        ini.DeleteKey(P, key);
    // A program with no command but a narrowed event list is still written, so that the list is
    // not lost.
    if (Program.IsSet() || Program.Events != AllEventKinds) {
        ini.WriteString(P, kCommand, Program.Command.trimmed());
        ini.WriteString(P, kEvents, EventKindsText(Program.Events));
        ini.WriteInteger(P, kTimeoutSeconds, Program.TimeoutSeconds);
    }
}

} // namespace kvl
