#include "core/server/pipe_query.h"

#include "core/model/containers.h"
#include "core/model/record_codec.h"
#include "core/model/report_document.h"
#include "core/transport/agent_protocol.h"
#include "foundation/log.h"
#include "foundation/text_routines.h"

#include <QFile>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringConverter>
#include <QtEndian>
#include <array>
#include <exception>

namespace kvl {

namespace {

constexpr int kDriveHeadSize = 32;
constexpr int kDriveReplyLength = kDriveHeadSize + DriveRecordSize + HostDataSize; // 21,888
constexpr char kFallbackCodePage[] = "windows-1252";
constexpr char kIpcErrorTitle[] = "IPC Error";
// The head of the request quoted in an error report.
constexpr int kQuotedRequestChars = 16;

bool StartsWith(const QString &query, const char *prefix)
{
    return query.startsWith(QLatin1String(prefix));
}

// Exactly the hexadecimal digits, at least one.
std::optional<quint32> HexNumber(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,8}$"));
    if (!hex.match(text).hasMatch())
        return std::nullopt;
    return text.toUInt(nullptr, 16);
}

// The number of DigitsOnly, or the fallback when there are no digits or too many.
int QueryNumber(const QString &query, int fallback)
{
    bool ok = false;
    const int number = DigitsOnly(query).toInt(&ok);
    return ok ? number : fallback;
}

// The stored report's lines as the file holds them, joined with CR LF; empty when the
// file cannot be read. The bytes stay in the encoding the report declares, so its
// declaration holds for the text the console program receives.
QByteArray ReportFileLines(const QString &fileName)
{
    if (fileName.isEmpty())
        return QByteArray();
    const Result<QByteArray> read = ReadReportFile(fileName);
    if (!read)
        return QByteArray();
    const QByteArray &bytes = read.Value();
    // A wide encoding's line breaks are not single bytes: such a file goes as it is.
    if (const auto bom = QStringConverter::encodingForData(bytes); bom && *bom != QStringConverter::Utf8)
        return bytes;
    QByteArray joined;
    joined.reserve(bytes.size() + bytes.size() / 32);
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        if (start > 0)
            joined += "\r\n";
        joined += QByteArrayView(bytes).sliced(start, end - start);
        // CR LF, CR or LF ends a line; the break that ends the last line starts none.
        if (end < size && bytes[end] == '\r' && end + 1 < size && bytes[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return joined;
}

} // namespace

// One byte per UTF-16 unit: the pipe's texts are counted in characters.
class TPipeQueryHandler::TTextCodec {
public:
    explicit TTextCodec(const QByteArray &codePage) : CodePage(codePage)
    {
        Byte.fill('?');
        const std::optional<TSingleByteText> map = SingleByteText(codePage);
        for (int byte = 255; byte >= 0; --byte)
            Byte[map->Char[byte]] = char(byte);
        Byte[u'?'] = '?';
    }
    QByteArray Encode(QStringView text) const
    {
        QByteArray bytes(text.size(), Qt::Uninitialized);
        char *out = bytes.data();
        for (const QChar ch : text)
            *out++ = Byte[ch.unicode()];
        return bytes;
    }

    QByteArray CodePage;

private:
    std::array<char, 65536> Byte;
};

void PipeReplyError(TPipeMessage &reply)
{
    reply.SetData(QByteArray(kPipeErrorText), 9);
}

void PipeReplyText(TPipeMessage &reply, const QByteArray &text)
{
    reply.SetData(QByteArray(kPipeOkPrefix) + text, int(text.size()) + 9);
}

void PipeReplyChunk(TPipeMessage &reply, const QByteArray &text, qint32 flag)
{
    reply.Command = flag;
    reply.SetData(text, int(text.size()) + 9);
}

QByteArray ShutdownPipeText(const QString &pipeName)
{
    return QByteArray(kShutdownPipeText) + QFile::encodeName(pipeName);
}

QByteArray PipeTextCodePage(const QByteArray &agentCodePage)
{
    return SingleByteText(agentCodePage) ? agentCodePage : QByteArray(kFallbackCodePage);
}

TPipeQueryHandler::TPipeQueryHandler(TDataModel &model, IPipeSorter *sorter)
    : m_model(model), m_sorter(sorter), m_codec(std::make_shared<TTextCodec>(QByteArray(kFallbackCodePage)))
{
}

TPipeQueryHandler::~TPipeQueryHandler() = default;

void TPipeQueryHandler::SetAgentCodePage(const QByteArray &agentCodePage)
{
    auto codec = std::make_shared<const TTextCodec>(PipeTextCodePage(agentCodePage));
    QMutexLocker lock(&m_codecLock);
    m_codec = std::move(codec);
}

std::shared_ptr<const TPipeQueryHandler::TTextCodec> TPipeQueryHandler::Codec() const
{
    QMutexLocker lock(&m_codecLock);
    return m_codec;
}

TPipeQueryResult TPipeQueryHandler::ProcessQuery(const QString &pipeName, const TPipeMessage &request,
                                                 TPipeMessage &reply)
{
    if (request.Command == TPipeMessage::CommandShutdown && request.DataText() == ShutdownPipeText(pipeName)) {
        reply = request;
        reply.Command = TPipeMessage::CommandShutdown;
        reply.SetData(QByteArray(kShutdownConfirmation), 3);
        return TPipeQueryResult::Shutdown;
    }
    reply = request;
    PipeReplyError(reply);
    const std::shared_ptr<const TTextCodec> codec = Codec();
    const QString query = QString::fromLatin1(request.DataText(QueryChars));
    try {
        if (StartsWith(query, kQueryDriveRecord))
            AnswerDriveRecord(query, reply, *codec);
        if (StartsWith(query, kQueryDriveCount))
            AnswerCount(reply, true);
        if (StartsWith(query, kQueryHostCount))
            AnswerCount(reply, false);
        if (StartsWith(query, kQuerySort))
            AnswerSort(query, reply);
        if (StartsWith(query, kQueryHostText))
            AnswerHostText(query, reply, *codec);
    } catch (const std::exception &error) {
        // Logged, never shown: nobody may wait for a person in the pipe thread.
        WriteLog(QLatin1String(kIpcErrorTitle) + QStringLiteral(": ") + QString::fromLocal8Bit(error.what()) +
                 QStringLiteral("\n\n") + QString::fromLatin1(request.DataText(kQuotedRequestChars)));
    }
    return TPipeQueryResult::Answered;
}

void TPipeQueryHandler::AnswerDriveRecord(const QString &query, TPipeMessage &reply, const TTextCodec &codec)
{
    const int n = QueryNumber(query, -1);
    QMutexLocker lock(&m_model.HostDataLock);
    // Positions of an order built before drives came or went may name other drives.
    if (m_model.DriveIndexGeneration != m_model.DriveList.Generation())
        return;
    if (n < 0 || n >= m_model.DriveIndexList.size())
        return;
    const int position = m_model.DriveIndexList.at(n);
    const PDriveRecord drive = m_model.DriveList.At(position);
    if (!drive || !drive->Host)
        return;
    QByteArray data(kDriveHeadSize, '\0');
    data.reserve(kDriveReplyLength);
    uchar *head = reinterpret_cast<uchar *>(data.data());
    qToLittleEndian(kDriveRecordMarker, head);
    qToLittleEndian(m_model.DriveList.IdentityAt(position), head + 4);
    qToLittleEndian(m_model.HostList.IdentityOf(drive->Host), head + 8);
    data += EncodeDriveRecord(*drive, codec.CodePage);
    data += EncodeHostData(*drive->Host, codec.CodePage);
    reply.SetData(data, kDriveReplyLength);
}

void TPipeQueryHandler::AnswerCount(TPipeMessage &reply, bool drives)
{
    QMutexLocker lock(&m_model.HostDataLock);
    const int count = drives ? m_model.DriveList.Count() : m_model.HostList.Count();
    PipeReplyText(reply, QByteArray::number(count));
}

void TPipeQueryHandler::AnswerSort(const QString &query, TPipeMessage &reply)
{
    const int column = QueryNumber(query, 0);
    // The main thread takes HostDataLock for the sort: this thread holds none meanwhile.
    if (!m_sorter || !m_sorter->SortDriveList(column, SortWaitMs))
        return;
    AnswerCount(reply, true);
}

void TPipeQueryHandler::AnswerHostText(const QString &query, TPipeMessage &reply, const TTextCodec &codec)
{
    const std::optional<quint32> identity = HexNumber(query.mid(5, 8));
    const std::optional<quint32> chunk = HexNumber(query.mid(13, 4));
    if (!identity || *identity == 0 || !chunk || *chunk == 0xFFFF)
        return;
    const QString item = query.mid(17, 3);
    QString reportFile;
    QStringList lines;
    {
        // Only the look-up holds the lock: the lists are shared copies, and the report
        // file is read after it is released.
        QMutexLocker lock(&m_model.HostDataLock);
        const PHostData host = m_model.HostList.FindByIdentity(*identity);
        if (!host)
            return;
        if (item == QLatin1String(kHostTextReport))
            reportFile = host->ReportFile;
        else if (item == QLatin1String(kHostTextEventLog))
            lines = host->EventLog.Lines();
        else if (item == QLatin1String(kHostTextProjects))
            lines = host->Projects;
    }
    const qsizetype from = qsizetype(*chunk) * ChunkChars;
    QByteArray part;
    if (item == QLatin1String(kHostTextReport)) {
        const QByteArray report = ReportFileLines(reportFile);
        if (from < report.size())
            part = report.mid(from, ChunkChars);
    } else {
        const QString text = lines.join(QLatin1String("\r\n"));
        if (from < text.size())
            part = codec.Encode(QStringView(text).mid(from, ChunkChars));
    }
    PipeReplyChunk(reply, part, part.isEmpty() ? 2 : 1);
}

} // namespace kvl
