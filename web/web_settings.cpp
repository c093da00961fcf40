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
    const auto problem = [&](const QString &key, const QString &value, const QString &why) {
        problems << QStringLiteral("[%1] %2=%3 %4: the web view stays closed").arg(section, key, value, why);
        usable = false;
    };
    if (file.ValueExists(section, QStringLiteral("Enable"))) {
        const QString text = file.ReadString(section, QStringLiteral("Enable")).trimmed();
        if (text == QLatin1String("0"))
            settings.Enable = false;
        else if (text != QLatin1String("1"))
            problem(QStringLiteral("Enable"), text, QStringLiteral("is neither 0 nor 1"));
    }
    if (file.ValueExists(section, QStringLiteral("Address"))) {
        const QString text = file.ReadString(section, QStringLiteral("Address")).trimmed();
        QHostAddress address;
        if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol)
            problem(QStringLiteral("Address"), text, QStringLiteral("is no IPv4 address"));
        else
            settings.Address = address.toString();
    }
    if (file.ValueExists(section, QStringLiteral("Port"))) {
        const QString text = file.ReadString(section, QStringLiteral("Port"));
        const int port = PortFromSettingText(text);
        if (port == 0)
            problem(QStringLiteral("Port"), text, QStringLiteral("is no port from 1 to 65535"));
        else
            settings.Port = port;
    }
    return settings;
}

namespace {

bool IsTokenText(const QByteArray &text)
{
    if (text.size() < 32)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace

Result<QString> LoadOrMakeWebToken(const QString &dataFolder)
{
    const QString path = dataFolder + QLatin1String(kWebTokenFileName);
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
        const QByteArray text = existing.read(256).trimmed();
        existing.close();
        if (IsTokenText(text)) {
            // A token file left readable by others is closed at once.
            existing.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return Result<QString>::Ok(QString::fromLatin1(text));
        }
    }
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray token = QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
    QSaveFile file(path);
    if (!OpenOwnerOnly(file))
        return Result<QString>::Fail(QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString()));
    if (const Status saved = WriteAndCommitWhole(file, token + '\n'); !saved)
        return Result<QString>::Fail(saved.Error());
    return Result<QString>::Ok(QString::fromLatin1(token));
}

bool SameToken(const QByteArray &given, const QByteArray &token)
{
    if (token.isEmpty())
        return false;
    unsigned difference = unsigned(given.size() ^ token.size());
    for (qsizetype i = 0; i < token.size(); ++i)
        difference |= unsigned(uchar(token[i]) ^ uchar(i < given.size() ? given[i] : 0));
    return difference == 0;
}

} // namespace kvl
