#include "core/transport/push_decision.h"

#include "core/model/host_keys.h"
#include "core/transport/tcp_download.h"
#include "foundation/fields.h"

namespace kvl {
namespace {

QStringList UpperFields(const QString &list)
{
    QStringList fields;
    const int count = CountFields(list);
    for (int n = 1; n <= count; ++n) {
        const QString field = GetField(list, n).toUpper();
        if (!field.isEmpty())
            fields.append(field);
    }
    return fields;
}

bool ContainsAny(const QString &upperText, const QStringList &values)
{
    for (const QString &value : values)
        if (upperText.contains(value))
            return true;
    return false;
}

TPushDecision TextReply(const char *text)
{
    TPushDecision decision;
    decision.Body = text;
    return decision;
}

QByteArray HtmlEscaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

TPushDecision NotFound(const TPushRequest &request)
{
    TPushDecision decision;
    decision.StatusCode = 404;
    decision.ContentType = "text/html; charset=utf-8";
    QString lines;
    for (const auto &[name, value] : request.Parameters)
        lines += name + QLatin1Char('=') + value + QLatin1String("\r\n");
    decision.Body = "<html><head><title>Error</title></head><body><h1>Not Found</h1>" + HtmlEscaped(request.Path)
        + "<br><br>" + HtmlEscaped(lines) + "</body></html>";
    return decision;
}

} // namespace

PPushFilterSnapshot MakePushFilterSnapshot(const QString &guids, bool filterOut, const QString &filterOutValues,
                                           bool filterOnly, const QString &filterOnlyValues)
{
    auto snapshot = std::make_shared<TPushFilterSnapshot>();
    for (const QString &key : UpperFields(guids))
        snapshot->ExcludedKeys.insert(key.trimmed());
    snapshot->FilterOut = filterOut;
    snapshot->FilterOutValues = UpperFields(filterOutValues);
    snapshot->FilterOnly = filterOnly;
    snapshot->FilterOnlyValues = UpperFields(filterOnlyValues);
    return snapshot;
}

QString TPushRequest::Value(const char *name) const
{
    const QLatin1String wanted(name);
    for (const auto &[key, value] : Parameters)
        if (key == wanted)
            return value;
    return QString();
}

bool IsValidPushClientId(const QString &client)
{
    // Blanks around the id would make a folder name that differs from the host key.
    if (client.isEmpty() || client != client.trimmed() || client.contains(QLatin1Char(','))
        || client.contains(QLatin1Char('"')))
        return false;
    return MakeHostFolderName(QLatin1String(kPushGUIDPrefix) + client.toUpper(), QStringLiteral("0")).IsOk();
}

TPushDecision DecidePushRequest(const TPushRequest &request, const TPushFilterSnapshot &filters)
{
    const QString path = request.Path.toUpper();
    if (path.contains(QLatin1String(kTestFormPath))) {
        TPushDecision decision;
        decision.ContentType = "text/html; charset=utf-8";
        decision.Body = PushTestFormPage();
        return decision;
    }
    const bool connect = path.contains(QLatin1String(kConnectPath));
    if (!connect && !path.contains(QLatin1String(kSendDataPath)))
        return NotFound(request);

    const QString client = request.Value(kPushClientParameter);
    const QString hostKey = QLatin1String(kPushGUIDPrefix) + client.toUpper();
    bool accepted = IsValidPushClientId(client) && !filters.ExcludedKeys.contains(hostKey);
    if (connect)
        return TextReply(accepted ? kPushReplyOK : kPushReplyIgnored);

    const QString data = request.Value(kPushDataParameter);
    if (accepted && (filters.FilterOut || filters.FilterOnly)) {
        const QString upper = data.toUpper();
        if (filters.FilterOut && ContainsAny(upper, filters.FilterOutValues))
            accepted = false;
        if (accepted && filters.FilterOnly)
            accepted = ContainsAny(upper, filters.FilterOnlyValues);
    }
    if (!accepted)
        return TextReply(kPushReplyOKIgnored);
    TPushDecision decision = TextReply(kPushReplyOK);
    // One character is no report, and the silence notice is the server's own: neither
    // is stored, nor does either create the host's folder.
    decision.Store = data.size() > 1 && data != QLatin1String(kDisconnectData);
    decision.HostKey = hostKey;
    return decision;
}

QByteArray PushTestFormPage()
{
    // The form posts to "report" relative to the page, so opened below a path holding
    // "-SENDDATA" it posts to the push address.
    return QByteArrayLiteral(
        "<html><head><title>Korvanel push test</title></head><body>\r\n"
        "<form name=\"korvanel\" method=\"POST\" action=\"report\" "
        "onsubmit=\"var d=document.korvanel.data; d.value=d.value.substring(0,1000000); return true;\">\r\n"
        "client <span style=\"color:red\">*</span><br>"
        "<input type=\"text\" name=\"client\" size=\"40\" required><br>\r\n"
        "data <span style=\"color:red\">*</span><br>"
        "<textarea name=\"data\" cols=\"45\" rows=\"20\" required></textarea><br>\r\n"
        "<input type=\"submit\" value=\"Submit\">\r\n"
        "</form></body></html>\r\n");
}

} // namespace kvl
