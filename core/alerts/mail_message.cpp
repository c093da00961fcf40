/*
 * Builds alert e-mails and writes them in their RFC 5322 wire form with MIME parts.
 * BuildMailMessage fills a TMailMessage from list strings, and PrepareMHTMail can turn it into an
 * HTML mail with inline pictures. ComposeMail writes the headers and then either a single base64
 * text body or a multipart body whose parts ComposePart encodes. Header text that is not plain
 * ASCII becomes RFC 2047 encoded words. Bodies are base64 in 76-character lines, and file parts
 * are read only when the mail is composed.
 */
#include "core/alerts/mail_message.h"

#include "foundation/fields.h"

#include <QFile>
#include <QRandomGenerator>

namespace kvl {

namespace {

constexpr qsizetype kBase64LineLength = 76;
// Bytes of text per encoded word, so that a header word stays within 75 characters.
constexpr qsizetype kEncodedWordBytes = 45;

bool IsPlainHeaderText(const QString &text)
{
    // Only printable ASCII from 0x20 to 0x7E counts as plain; a tab or any other control character
    // forces encoding.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    return true;
}

// RFC 2047 words for a text that is not plain ASCII; characters are never split.
QByteArray EncodeHeaderText(const QString &text)
{
    if (IsPlainHeaderText(text))
        return text.toLatin1();
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A high surrogate followed by another unit is taken as a pair, so the UTF-8 bytes of one
        // character never straddle two words.
        qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text.mid(i, length).toUtf8();
        i += length - 1;
        // Worked numbers: 45 bytes encode to 60 base64 characters, plus 12 for the "=?UTF-8?B?"
        // and "?=" wrapper, giving 72; a character that would pass 45 bytes starts a new word.
        if (chunk.size() + bytes.size() > kEncodedWordBytes) {
            words.append(chunk);
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty())
        words.append(chunk);
    QList<QByteArray> encoded;
    for (const QByteArray &word : words)
        encoded.append("=?UTF-8?B?" + word.toBase64() + "?=");
    // Words are folded onto continuation lines, CR LF and a blank, so a long subject spans several
    // header lines.
    return encoded.join("\r\n ");
}

QByteArray EncodeDisplayName(const QString &name)
{
    if (!IsPlainHeaderText(name))
        return EncodeHeaderText(name);
    // A plain name is put in double quotes, with a backslash added before each backslash and
    // double quote it holds.
    QString quoted = name;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return '"' + quoted.toLatin1() + '"';
}

QByteArray Base64Lines(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    // Empty data yields an empty result; otherwise each slice of up to 76 characters ends in CR
    // LF.
    for (qsizetype i = 0; i < encoded.size(); i += kBase64LineLength)
        out += encoded.mid(i, kBase64LineLength) + "\r\n";
    return out;
}

// Text parts travel with CR LF line ends whatever the caller used.
QByteArray CanonicalText(const QString &text)
{
    QString t = text;
    // CR LF first becomes LF, then each lone CR does, so that no CR LF is doubled; e.g. "a CR LF b
    // CR c" ends as "a CR LF b CR LF c".
    t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return t.toUtf8();
}

QByteArray RandomToken()
{
    QByteArray bytes(12, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(QRandomGenerator::global()->bounded(256));
    // Twelve random bytes give a 24-character hex token for the Message-ID and the multipart
    // boundary.
    return bytes.toHex();
}

QByteArray TextPartHeaders(const QString &contentType)
{
    return "Content-Type: " + contentType.toLatin1() + "; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n";
}

Result<QByteArray> ComposePart(const TMailPart &part)
{
    // Without a file path the part is made from Text; otherwise the file is opened now, and a
    // failure to open it ends the whole mail.
    if (part.FilePath.isEmpty())
        return Result<QByteArray>::Ok(TextPartHeaders(part.ContentType) + "\r\n" + Base64Lines(CanonicalText(part.Text)));
    QFile file(part.FilePath);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QByteArray>::Fail(QStringLiteral("Cannot read the mail attachment %1: %2")
                                            .arg(part.FilePath, file.errorString()));
    const QByteArray fileName = EncodeHeaderText(part.FileName);
    QByteArray out = "Content-Type: " + part.ContentType.toLatin1() + "; name=\"" + fileName + "\"\r\n"
                     "Content-Transfer-Encoding: base64\r\n"
                     "Content-Disposition: " + part.Disposition.toLatin1() + "; filename=\"" + fileName + "\"\r\n";
    if (!part.ContentId.isEmpty())
        out += "Content-ID: <" + part.ContentId.toLatin1() + ">\r\n";
    return Result<QByteArray>::Ok(out + "\r\n" + Base64Lines(file.readAll()));
}

QByteArray PriorityHeader(TMailPriority priority)
{
    switch (priority) {
    case TMailPriority::Highest: return "X-Priority: 1 (Highest)\r\n";
    case TMailPriority::High: return "X-Priority: 2 (High)\r\n";
    // Normal priority writes no header, and so does any value outside the enum through the final
    // return.
    case TMailPriority::Normal: return {};
    case TMailPriority::Low: return "X-Priority: 4 (Low)\r\n";
    case TMailPriority::Lowest: return "X-Priority: 5 (Lowest)\r\n";
    }
    return {};
}

} // namespace

QStringList TMailMessage::AllRecipients() const
{
    return Recipients + CCList + BCCList;
}

QStringList SplitMailAddresses(const QString &list)
{
    QStringList addresses;
    const int count = CountFields(list);
    // Fields are numbered from 1; e.g. a list of three entries, one without "@", yields two
    // addresses.
    for (int i = 1; i <= count; ++i) {
        const QString entry = GetField(list, i).trimmed();
        if (entry.contains(QLatin1Char('@')))
            addresses.append(entry);
    }
    return addresses;
}

bool BodyLooksLikeHTML(const QString &body, Qt::CaseSensitivity sensitivity)
{
    return body.left(10).contains(QLatin1String("HTML"), sensitivity);
}

TMailMessage BuildMailMessage(QString senderName, const QString &senderAddress, const QString &recipients,
                              const QString &cc, const QString &bcc, const QString &subject, const QString &body,
                              const QString &attachmentFile, TMailPriority priority, int lang,
                              const QString &mailAgent)
{
    // A blank sender name falls back to the sender address as given, before trimming.
    if (senderName.trimmed().isEmpty())
        senderName = senderAddress;
    TMailMessage message;
    message.Priority = priority;
    message.SenderName = senderName;
    message.SenderAddress = senderAddress.trimmed();
    message.Recipients = SplitMailAddresses(recipients);
    message.CCList = SplitMailAddresses(cc);
    message.BCCList = SplitMailAddresses(bcc);
    message.Subject = subject;
    if (lang == 1)
        message.Subject.replace(QChar(0x00E9), QLatin1Char('e'));
    message.Body = body;
    if (!BodyLooksLikeHTML(body, Qt::CaseSensitive)) {
        // A last character above CR means the body does not end in a line break, so one is added
        // first; e.g. "Hi" becomes "Hi", CR LF, CR LF, agent name, while a body already ending in
        // CR LF gets only the second CR LF and the name.
        if (!body.isEmpty() && body.back() > QLatin1Char('\r'))
            message.Body += QLatin1String("\r\n");
        message.Body += QLatin1String("\r\n") + mailAgent;
    }
    if (!attachmentFile.isEmpty()) {
        TMailPart part;
        part.ContentType = QStringLiteral("application/octet-stream");
        part.FilePath = attachmentFile;
        part.FileName = attachmentFile.section(QLatin1Char('/'), -1);
        part.Disposition = QStringLiteral("attachment");
        message.Parts.append(part);
    }
    return message;
}

void PrepareMHTMail(TMailMessage &message, const QString &pictureFolder)
{
    message.ContentType = QStringLiteral("multipart/related; type=\"text/html\"");
    TMailPart html;
    html.ContentType = QStringLiteral("text/html");
    html.Text = message.Body;
    message.Parts.append(html);
    // A missing trailing slash is added so the picture paths join; an empty folder leaves bare
    // file names.
    QString folder = pictureFolder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    for (const char *name : MailPictureNames) {
        TMailPart picture;
        picture.ContentType = QStringLiteral("image/png");
        picture.FilePath = folder + QLatin1String(name);
        picture.FileName = QLatin1String(name);
        picture.Disposition = QStringLiteral("inline");
        // The content id is the file name without its dots, e.g. "green.png" becomes "greenpng".
        picture.ContentId = QString(QLatin1String(name)).remove(QLatin1Char('.'));
        message.Parts.append(picture);
    }
}

Result<QByteArray> ComposeMail(const TMailMessage &message, const QDateTime &date, const QString &mailAgent,
                               const QString &localName)
{
    QByteArray head;
    head += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    head += "From: " + EncodeDisplayName(message.SenderName) + " <" + message.SenderAddress.toUtf8() + ">\r\n";
    if (!message.Recipients.isEmpty())
        head += "To: " + message.Recipients.join(QLatin1String(", ")).toUtf8() + "\r\n";
    if (!message.CCList.isEmpty())
        head += "Cc: " + message.CCList.join(QLatin1String(", ")).toUtf8() + "\r\n";
    head += "Subject: " + EncodeHeaderText(message.Subject) + "\r\n";
    head += "Message-ID: <" + RandomToken() + "@" + (localName.isEmpty() ? QByteArray("localhost") : localName.toUtf8())
            + ">\r\n";
    head += PriorityHeader(message.Priority);
    if (!mailAgent.isEmpty())
        head += "X-Mailer: " + EncodeHeaderText(mailAgent) + "\r\n";
    head += "MIME-Version: 1.0\r\n";

    // No parts and no content type give a single-part text/plain mail without a boundary.
    if (message.Parts.isEmpty() && message.ContentType.isEmpty())
        return Result<QByteArray>::Ok(head + TextPartHeaders(QStringLiteral("text/plain")) + "\r\n"
                                      + Base64Lines(CanonicalText(message.Body)));

    const QByteArray boundary = "=_kvl_" + RandomToken();
    const QByteArray type = message.ContentType.isEmpty() ? QByteArray("multipart/mixed") : message.ContentType.toLatin1();
    QByteArray body = head + "Content-Type: " + type + "; boundary=\"" + boundary + "\"\r\n\r\n";
    QList<TMailPart> parts = message.Parts;
    // For multipart/mixed the body text becomes the first part; a ContentType that is already set,
    // as PrepareMHTMail sets it, leaves the body to its own parts.
    if (message.ContentType.isEmpty()) {
        TMailPart text;
        text.ContentType = QStringLiteral("text/plain");
        text.Text = message.Body;
        parts.prepend(text);
    }
    for (const TMailPart &part : parts) {
        const Result<QByteArray> composed = ComposePart(part);
        // The first part that fails returns its failure, and everything composed so far is
        // discarded.
        if (!composed)
            return composed;
        body += "--" + boundary + "\r\n" + composed.Value();
    }
    // The boundary with two trailing dashes closes the multipart body.
    body += "--" + boundary + "--\r\n";
    return Result<QByteArray>::Ok(body);
}

} // namespace kvl
