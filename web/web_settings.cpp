/*
 * Reads section [Web] into settings with defaults, checks a token text, loads or makes the token
 * file, and compares a given token with the loaded one. ReadWebSettings keeps the default for each
 * absent key; each bad value adds a line to problems and clears usable, while the other keys are
 * still read. LoadOrMakeWebToken checks the file's text with WebTokenProblem and writes a fresh
 * random token over it when the file is missing, unreadable or holds no valid token.
 */
#include "web/web_settings.h"

#include "core/server/settings.h"

#include "foundation/save_file.h"

#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSaveFile>

namespace kvl {

TWebSettings ReadWebSettings(const IniFile &file, QStringList &problems, bool &usable)
{
    TWebSettings settings;
    usable = true;
    const QString section = QString::fromLatin1(kWebSection);
    // Captures usable by reference, so any failing key clears it, and settings keeps that key's
    // default. Example: Enable=yes adds "[Web] Enable=yes is neither 0 nor 1: the web view stays
    // closed".
    const auto problem = [&](const QString &key, const QString &value, const QString &why) {
        problems << QStringLiteral("[%1] %2=%3 %4: the web view stays closed").arg(section, key, value, why);
        usable = false;
    };
    if (file.ValueExists(section, QStringLiteral("Enable"))) {
        const QString text = file.ReadString(section, QStringLiteral("Enable")).trimmed();
        // Only "0" and "1" pass; "1" leaves the default true.
        if (text == QLatin1String("0"))
            settings.Enable = false;
        else if (text != QLatin1String("1"))
            problem(QStringLiteral("Enable"), text, QStringLiteral("is neither 0 nor 1"));
    }
    if (file.ValueExists(section, QStringLiteral("Address"))) {
        const QString text = file.ReadString(section, QStringLiteral("Address")).trimmed();
        QHostAddress address;
        // An IPv6 text such as "::1" parses but fails the protocol check; what is stored is the
        // address's text as toString gives it back.
        if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol)
            problem(QStringLiteral("Address"), text, QStringLiteral("is no IPv4 address"));
        else
            settings.Address = address.toString();
    }
    if (file.ValueExists(section, QStringLiteral("Port"))) {
        const QString text = file.ReadString(section, QStringLiteral("Port"));
        // A result of 0 counts as a rejected text, so port 0 cannot be set here.
        const int port = PortFromSettingText(text);
        if (port == 0)
            problem(QStringLiteral("Port"), text, QStringLiteral("is no port from 1 to 65535"));
        else
            settings.Port = port;
    }
    return settings;
}

QString WebTokenProblem(const QByteArray &text)
{
    if (text.isEmpty())
        return QStringLiteral("it is empty");
    // Checked before the character loop, so a text with several lines gets this message rather
    // than the cookie one.
    if (text.contains('\n') || text.contains('\r'))
        return QStringLiteral("it holds more than one line");
    // Bytes up to 0x20 (controls and the space) and from 0x7F up fail, as do the four listed; the
    // length checks come after, so a short text with a blank reports the blank.
    for (const char c : text)
        if (uchar(c) <= 0x20 || uchar(c) >= 0x7F || c == '"' || c == ',' || c == ';' || c == '\\')
            return QStringLiteral("it holds a blank, a character beyond ASCII or one of \" , ; \\, "
                                  "which a cookie cannot carry");
    if (text.size() < kMinWebTokenLength)
        return QStringLiteral("it is shorter than %1 characters").arg(kMinWebTokenLength);
    if (text.size() > kMaxWebTokenLength)
        return QStringLiteral("it is longer than %1 characters").arg(kMaxWebTokenLength);
    return {};
}

Result<QString> LoadOrMakeWebToken(const QString &dataFolder, QString *note)
{
    const QString path = dataFolder + QLatin1String(kWebTokenFileName);
    QFile existing(path);
    QString problem;
    if (existing.open(QIODevice::ReadOnly)) {
        // At most 64 bytes beyond the longest token are read, leaving room for blanks that trimmed
        // drops; atEnd then tells whether more followed, which counts as too long without reading
        // the rest.
        const QByteArray text = existing.read(kMaxWebTokenLength + 64).trimmed();
        const bool whole = existing.atEnd();
        existing.close();
        problem = whole ? WebTokenProblem(text)
                        : QStringLiteral("it is longer than %1 characters").arg(kMaxWebTokenLength);
        if (problem.isEmpty()) {
            // A token file left readable by others is closed at once.
            existing.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return Result<QString>::Ok(QString::fromLatin1(text));
        }
    } else if (existing.exists()) {
        problem = QStringLiteral("it cannot be read (%1)").arg(existing.errorString());
    }
    // Eight 32-bit words are 32 random bytes, which toHex turns into 64 lowercase hex characters:
    // within 32 to 256 and free of anything WebTokenProblem rejects.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray token = QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
    // QSaveFile replaces the path only on commit, so a failed write leaves the earlier file in
    // place.
    QSaveFile file(path);
    if (!OpenOwnerOnly(file))
        return Result<QString>::Fail(QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString()));
    if (const Status saved = WriteAndCommitWhole(file, token + '\n'); !saved)
        return Result<QString>::Fail(saved.Error());
    // Set only when an existing file was replaced for a bad token or a read failure; a missing
    // file is created without a note.
    if (note && !problem.isEmpty())
        *note = QStringLiteral("the token in %1 was replaced with a new one: %2").arg(path, problem);
    return Result<QString>::Ok(QString::fromLatin1(token));
}

bool SameToken(const QByteArray &given, const QByteArray &token)
{
    // An empty token never matches, not even an empty given text.
    if (token.isEmpty())
        return false;
    // Different lengths make difference nonzero from the start; the loop always runs over the
    // token's whole length, reading 0 past the end of given. Example: given "abc", token "abcd"
    // gives 3 ^ 4 = 7, so false.
    unsigned difference = unsigned(given.size() ^ token.size());
    for (qsizetype i = 0; i < token.size(); ++i)
        difference |= unsigned(uchar(token[i]) ^ uchar(i < given.size() ? given[i] : 0));
    return difference == 0;
}

} // namespace kvl
