#pragma once
// What a route answers; the listener adds the framing and the common headers.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

namespace kvl {

struct TWebResponse {
    int Status = 200;
    QByteArray ContentType = "text/plain; charset=utf-8";
    QByteArray Body;
    QList<QPair<QByteArray, QByteArray>> Headers;

    static TWebResponse Text(int status, const QByteArray &text)
    {
        TWebResponse r;
        r.Status = status;
        r.Body = text + '\n';
        return r;
    }

    // Every refusal reads the same way to a script: {"error": text}, with more fields
    // when a caller has more to say.
    static TWebResponse Error(int status, const QString &text, QJsonObject more = {})
    {
        TWebResponse r;
        r.Status = status;
        r.ContentType = "application/json";
        more.insert(QStringLiteral("error"), text);
        r.Body = QJsonDocument(more).toJson(QJsonDocument::Compact);
        return r;
    }
};

} // namespace kvl
