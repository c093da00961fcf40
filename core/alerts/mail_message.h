#pragma once
// An alert e-mail as the program builds it, and its wire form (RFC 5322 with MIME).
#include "foundation/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace kvl {

// The numbered text that names the program in mails (mail agent, body signature, subject).
inline constexpr int MailAgentTextId = 200020;

// Numbered as the X-Priority header carries them.
enum class TMailPriority { Highest = 1, High = 2, Normal = 3, Low = 4, Lowest = 5 };

// One part of a multipart mail: a text (Text set) or a file read when the mail is composed.
struct TMailPart {
    QString ContentType;
    QString Text;
    QString FilePath;
    QString FileName;
    QString Disposition;
    QString ContentId;
};

struct TMailMessage {
    QString SenderName;
    QString SenderAddress;
    QStringList Recipients;
    QStringList CCList;
    QStringList BCCList;
    QString Subject;
    QString Body;
    TMailPriority Priority = TMailPriority::Normal;
    // Empty for a plain-text mail (multipart/mixed when it has parts); set by PrepareMHTMail.
    QString ContentType;
    QList<TMailPart> Parts;

    // Every envelope recipient: the recipients, then the copy and blind-copy ones.
    QStringList AllRecipients() const;
};

// The pictures an HTML mail refers to by content id.
inline constexpr const char *MailPictureNames[] = {"korvanel.png", "green.png", "yellow.png", "red.png"};

// The addresses of a comma-separated list: each entry trimmed, entries without "@" left out.
QStringList SplitMailAddresses(const QString &list);

// Builds a message; `lang` is the language setting (1 turns "é" in the subject into "e").
// A body that does not begin as HTML ends with a blank line and the mail agent name.
TMailMessage BuildMailMessage(QString senderName, const QString &senderAddress, const QString &recipients,
                              const QString &cc, const QString &bcc, const QString &subject, const QString &body,
                              const QString &attachmentFile, TMailPriority priority, int lang,
                              const QString &mailAgent);

// Whether a body counts as HTML: "HTML" within its first 10 characters; exact case is
// what CreateMessage asks, any case what SendMessage asks.
bool BodyLooksLikeHTML(const QString &body, Qt::CaseSensitivity sensitivity);

// Turns the message into an HTML mail whose body refers to the pictures in pictureFolder
// as inline parts.
void PrepareMHTMail(TMailMessage &message, const QString &pictureFolder);

// The whole mail as it goes over the wire, CR LF lines. Bcc recipients are left out of
// the headers. Fails when a file part cannot be read.
Result<QByteArray> ComposeMail(const TMailMessage &message, const QDateTime &date, const QString &mailAgent,
                               const QString &localName);

} // namespace kvl
