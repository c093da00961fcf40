#pragma once
// Section [Web] of the settings file and the access token of the web view.
#include "foundation/ini_file.h"
#include "foundation/result.h"

#include <QString>
#include <QStringList>

namespace kvl {

inline constexpr char kWebSection[] = "Web";
inline constexpr int kDefaultWebPort = 61290;
inline constexpr char kWebTokenFileName[] = "web-token.txt";

struct TWebSettings {
    bool Enable = true;
    QString Address = QStringLiteral("127.0.0.1");
    int Port = kDefaultWebPort;
};

// A value that does not read leaves the view closed, with a line saying why in problems:
// a listener on another address or port than the one written would surprise more than
// none at all.
TWebSettings ReadWebSettings(const IniFile &file, QStringList &problems, bool &usable);

// The shortest and longest token taken from the token file.
inline constexpr int kMinWebTokenLength = 32;
inline constexpr int kMaxWebTokenLength = 256;

// Why a text is no token (empty when it is one): a token is one line of 32 to 256
// characters of ASCII that a cookie can carry as it is (no blank, '"', ',', ';' or '\').
QString WebTokenProblem(const QByteArray &text);

// The token in the data folder's token file, whatever its letters' case; made (random,
// 32 bytes as hex) and stored owner-only when the file is missing or holds none. A file
// whose text was replaced leaves a line in `note` saying why.
Result<QString> LoadOrMakeWebToken(const QString &dataFolder, QString *note = nullptr);

// Compares in a time that does not depend on where the texts first differ.
bool SameToken(const QByteArray &given, const QByteArray &token);

} // namespace kvl
