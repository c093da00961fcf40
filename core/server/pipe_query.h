#pragma once
// The queries a console program asks the service over its pipe, answered from the data
// model. The handler runs in the pipe server's thread: it reads records only while it
// holds HostDataLock, and a sort of the drive list it hands to the main thread.
#include "core/server/pipe_message.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <memory>

namespace kvl {

struct TDataModel;

inline constexpr char kPipeOkPrefix[] = "**SOK***";
inline constexpr char kPipeErrorText[] = "**SERR**";
inline constexpr char kShutdownPipeText[] = "shutdown pipe ";
inline constexpr char kShutdownConfirmation[] = "OK";
inline constexpr char kQueryDriveRecord[] = "**PDID";
inline constexpr char kQueryDriveCount[] = "**PDCNT";
inline constexpr char kQueryHostCount[] = "**PHCNT";
inline constexpr char kQuerySort[] = "**PDSORT";
inline constexpr char kQueryHostText[] = "**PHL";
inline constexpr char kHostTextReport[] = "XML";
inline constexpr char kHostTextEventLog[] = "PRL";
inline constexpr char kHostTextProjects[] = "PRP";
inline constexpr quint32 kDriveRecordMarker = 0x12345678;

// The main thread's sort of the drive list by a column, asked for from the pipe thread.
class IPipeSorter {
public:
    virtual ~IPipeSorter() = default;
    // Called holding no lock; true once the main thread has sorted, false when it did
    // not within timeoutMs.
    virtual bool SortDriveList(int column, int timeoutMs) = 0;
};

// Reply builders: each overwrites Data and DataLength, zero bytes after the text.
void PipeReplyError(TPipeMessage &reply);
void PipeReplyText(TPipeMessage &reply, const QByteArray &text);
// Command := flag (1: a chunk with text, 2: past the end).
void PipeReplyChunk(TPipeMessage &reply, const QByteArray &text, qint32 flag);

// "shutdown pipe " and the pipe's full name (the socket path).
QByteArray ShutdownPipeText(const QString &pipeName);

// The code page of texts on the pipe: the agent code page when it has one byte per
// character, else Windows-1252, so that a chunk of characters always fits its record.
QByteArray PipeTextCodePage(const QByteArray &agentCodePage);

enum class TPipeQueryResult { Answered, Shutdown };

class TPipeQueryHandler {
public:
    static constexpr int QueryChars = 32;
    static constexpr int ChunkChars = 32000;
    static constexpr int SortWaitMs = 5000;

    explicit TPipeQueryHandler(TDataModel &model, IPipeSorter *sorter = nullptr);
    ~TPipeQueryHandler();

    // May be called from any thread; the next query uses it.
    void SetAgentCodePage(const QByteArray &agentCodePage);

    // Answers one request. Shutdown only for the shutdown message that names this pipe.
    TPipeQueryResult ProcessQuery(const QString &pipeName, const TPipeMessage &request, TPipeMessage &reply);

private:
    class TTextCodec;
    std::shared_ptr<const TTextCodec> Codec() const;
    void AnswerDriveRecord(const QString &query, TPipeMessage &reply, const TTextCodec &codec);
    void AnswerCount(TPipeMessage &reply, bool drives);
    void AnswerSort(const QString &query, TPipeMessage &reply);
    void AnswerHostText(const QString &query, TPipeMessage &reply, const TTextCodec &codec);

    TDataModel &m_model;
    IPipeSorter *m_sorter;
    mutable QMutex m_codecLock;
    std::shared_ptr<const TTextCodec> m_codec;
};

} // namespace kvl
