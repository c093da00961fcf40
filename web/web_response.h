#pragma once
// What a route answers; the listener adds the framing and the common headers.
#include <QByteArray>
#include <QList>
#include <QPair>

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
};

} // namespace kvl
