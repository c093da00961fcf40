/*
 * Turns one push request into a reply: RoutePushPath picks the route, the client id is checked
 * against the host-folder rules and the exclusion list, and for sent data the content filters and
 * the storable test decide whether the report is kept. MakePushFilterSnapshot parses and
 * upper-cases the filter settings once, so every later comparison is an upper-case substring test.
 * A report text can be judged whole by PushDataFactsOf, or piece by piece with TPushContentMatcher
 * and IsStorablePushText, whose facts then go to the three-argument DecidePushRequest. The second
 * half parses and prints the IPv4 allow list.
 */
#include "core/transport/push_decision.h"

#include <algorithm>

#include "core/model/host_keys.h"
#include "core/transport/agent_protocol.h"
#include "core/transport/tcp_download.h"
#include "foundation/fields.h"

namespace kvl {
namespace {

// Fields are numbered from 1. Empty fields are dropped because QString::contains of an empty
// string is true for any text, so one stray comma would make every report hit the filter.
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

// The values are upper-cased, so the caller must upper-case the text as well; an empty list never
// hits.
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

// The path and each parameter, one "name=value" line apiece, are HTML-escaped before they go into
// the page.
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
    // Keys are trimmed after upper-casing so that they compare equal to the ".GUID-" key
    // DecidePushRequest builds from the client id.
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
    // The folder-name rules are tried on the same upper-cased key the request would store under,
    // with "0" as the second argument.
    return MakeHostFolderName(QLatin1String(kPushGUIDPrefix) + client.toUpper(), QStringLiteral("0")).IsOk();
}

// The order of the tests decides mixed paths: "/TESTFORM-SENDDATA" upper-cases to a path holding
// both and is routed to the test form.
TPushRoute RoutePushPath(const QString &path)
{
    const QString upper = path.toUpper();
    if (upper.contains(QLatin1String(kTestFormPath)))
        return TPushRoute::TestForm;
    if (upper.contains(QLatin1String(kConnectPath)))
        return TPushRoute::Connect;
    if (upper.contains(QLatin1String(kSendDataPath)))
        return TPushRoute::SendData;
    return TPushRoute::NotFound;
}

TPushDataFacts PushDataFactsOf(const QString &data, const TPushFilterSnapshot &filters)
{
    TPushDataFacts facts;
    // One character is no report, and the silence notice is the server's own.
    facts.Storable = data.size() > 1 && data != QLatin1String(kDisconnectData);
    if (filters.FilterOut || filters.FilterOnly) {
        const QString upper = data.toUpper();
        facts.FilterOutHit = ContainsAny(upper, filters.FilterOutValues);
        facts.FilterOnlyHit = ContainsAny(upper, filters.FilterOnlyValues);
    }
    return facts;
}

bool IsStorablePushText(const QByteArray &firstBytes, qint64 textBytes, const QByteArray &codePage)
{
    // No code page takes more than four bytes for a character, and the notice is shorter.
    if (textBytes > firstBytes.size())
        return textBytes > 4;
    // Otherwise the whole text is at hand; empty filters are passed because only Storable is read
    // here.
    return PushDataFactsOf(DecodeAgentText(firstBytes, codePage), TPushFilterSnapshot()).Storable;
}

TPushContentMatcher::TPushContentMatcher(const TPushFilterSnapshot &filters, const QByteArray &codePage)
    : m_decoder(codePage.constData())
{
    if (filters.FilterOut)
        m_out = filters.FilterOutValues;
    if (filters.FilterOnly)
        m_only = filters.FilterOnlyValues;
    m_active = !m_out.isEmpty() || !m_only.isEmpty();
    // A match split across two pieces has at most the longest value's length minus one characters
    // in the earlier piece. For "ABCD", 3 characters are kept, so "…ABC" followed by "D…" still
    // matches.
    for (const QStringList *values : {&m_out, &m_only})
        for (const QString &value : *values)
            m_keep = std::max(m_keep, value.size() - 1);
    // For a single-byte code page, each byte is mapped through a table. Otherwise QStringDecoder
    // keeps state between calls, so a character split across two pieces is finished on the next
    // Feed.
    if (const std::optional<TSingleByteText> text = SingleByteText(codePage)) {
        m_map.emplace();
        std::copy_n(text->Char, 256, m_map->begin());
    }
}

void TPushContentMatcher::Feed(const char *data, qsizetype size)
{
    // Once FilterOut has hit and FilterOnly has hit or has no values, further text cannot change
    // the facts, so decoding stops.
    if (!m_active || (m_outHit && (m_onlyHit || m_only.isEmpty())))
        return;
    QString text;
    if (m_map) {
        text.resize(size);
        char16_t *out = reinterpret_cast<char16_t *>(text.data());
        for (qsizetype i = 0; i < size; ++i)
            out[i] = (*m_map)[uchar(data[i])];
    } else if (m_decoder.isValid()) {
        text = m_decoder.decode(QByteArrayView(data, size));
    } else {
        text = DecodeAgentText(QByteArrayView(data, size), QByteArray());
    }
    Match(m_tail + text.toUpper());
}

void TPushContentMatcher::Match(const QString &upperText)
{
    if (!m_outHit)
        m_outHit = ContainsAny(upperText, m_out);
    if (!m_onlyHit)
        m_onlyHit = ContainsAny(upperText, m_only);
    // With m_keep at 0, nothing is carried into the next piece.
    m_tail = upperText.right(m_keep);
}

TPushDecision DecidePushRequest(const TPushRequest &request, const TPushFilterSnapshot &filters)
{
    const bool sendData = RoutePushPath(request.Path) == TPushRoute::SendData;
    return DecidePushRequest(request, filters,
                             sendData ? PushDataFactsOf(request.Value(kPushDataParameter), filters) : TPushDataFacts());
}

// The test form and not-found replies never look at the client. Connect depends only on the id and
// the exclusion list. For sent data, FilterOut is applied before FilterOnly: with FilterOnly on
// and no hit, an accepted client still gets "OK - Ignored".
TPushDecision DecidePushRequest(const TPushRequest &request, const TPushFilterSnapshot &filters,
                                const TPushDataFacts &data)
{
    const TPushRoute route = RoutePushPath(request.Path);
    if (route == TPushRoute::TestForm) {
        TPushDecision decision;
        decision.ContentType = "text/html; charset=utf-8";
        decision.Body = PushTestFormPage();
        return decision;
    }
    if (route == TPushRoute::NotFound)
        return NotFound(request);

    const QString client = request.Value(kPushClientParameter);
    const QString hostKey = QLatin1String(kPushGUIDPrefix) + client.toUpper();
    bool accepted = IsValidPushClientId(client) && !filters.ExcludedKeys.contains(hostKey);
    if (route == TPushRoute::Connect)
        return TextReply(accepted ? kPushReplyOK : kPushReplyIgnored);

    // FilterOut only counts when it is switched on, since the facts may have been gathered for
    // either filter.
    if (accepted && filters.FilterOut && data.FilterOutHit)
        accepted = false;
    if (accepted && filters.FilterOnly)
        accepted = data.FilterOnlyHit;
    if (!accepted)
        return TextReply(kPushReplyOKIgnored);
    // A rejected report and an unstorable one are told apart only by the reply text, not by Store.
    TPushDecision decision = TextReply(kPushReplyOK);
    // Neither a text too short nor the notice is stored, nor creates the host's folder.
    decision.Store = data.Storable;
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

namespace {

// "a.b.c.d" with four decimal parts of 0 to 255, nothing else.
bool ReadIPv4(const QString &text, quint32 &address)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    address = 0;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        int value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 255)
            return false;
        address = (address << 8) | quint32(value);
    }
    return true;
}

QString IPv4Text(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

// Counts the leading one bits. Masks built by ParsePushAllowList are contiguous, so the count is
// the prefix length, e.g. 0xFFFF0000 gives 16.
int MaskBits(quint32 mask)
{
    int bits = 0;
    for (; mask & 0x80000000u; mask <<= 1)
        ++bits;
    return bits;
}

} // namespace

bool TPushAllowList::Allows(quint32 address) const
{
    if (Everyone)
        return true;
    for (const TNetwork &network : Networks)
        if ((address & network.Mask) == network.Address)
            return true;
    return false;
}

QString TPushAllowList::Text() const
{
    if (Everyone)
        return QStringLiteral("every address");
    QStringList texts;
    for (const TNetwork &network : Networks) {
        const int bits = MaskBits(network.Mask);
        // A network of 32 bits is a single address and is shown without "/32".
        texts << (bits == 32 ? IPv4Text(network.Address) : QStringLiteral("%1/%2").arg(IPv4Text(network.Address)).arg(bits));
    }
    return texts.join(QLatin1Char(','));
}

TPushAllowList ParsePushAllowList(const QString &text)
{
    TPushAllowList list;
    // A blank value leaves Everyone set.
    if (text.trimmed().isEmpty())
        return list;
    list.Everyone = false;
    for (const QString &field : text.split(QLatin1Char(','))) {
        const QString entry = field.trimmed();
        if (entry.isEmpty())
            continue;
        const qsizetype slash = entry.indexOf(QLatin1Char('/'));
        quint32 address = 0;
        int bits = 32;
        bool read = ReadIPv4(slash < 0 ? entry : entry.left(slash), address);
        if (read && slash >= 0) {
            const QString count = entry.mid(slash + 1);
            // At most two ASCII digits, so toInt cannot overflow. "/33" reads as digits and is
            // then rejected by the bits test.
            read = !count.isEmpty() && count.size() <= 2
                && std::all_of(count.begin(), count.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
            bits = read ? count.toInt() : 0;
            read = read && bits <= 32;
        }
        if (!read) {
            list.Unreadable << entry;
            continue;
        }
        const quint32 mask = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
        list.Networks.append({address & mask, mask});
    }
    if (list.Networks.isEmpty())
        list.Networks.append({0x7F000000u, 0xFF000000u});
    return list;
}

} // namespace kvl
