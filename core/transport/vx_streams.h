#pragma once
// Reader of the report package an agent sends in test mode: two flag bytes, then a body
// that may be enciphered ("*") and compressed ("&"), around a container of named entries.
#include "foundation/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class QIODevice;

namespace kvl {

// Default of the package key setting: the key agents are built with.
inline constexpr char kBuiltInPackageKey[] = "*QRW*";
inline constexpr char kReportEntryName[] = "Report";
inline constexpr char kCorruptFileText[] = "File is corrupt.";
inline constexpr char kPackageTooLargeText[] = "Package is over the size cap.";
// A package, and the content it unpacks to, are refused past this size.
inline constexpr qint64 kMaxPackageSize = 64 * 1024 * 1024;

class TVxStreams {
public:
    // May replace the key (which it receives) before the body is deciphered.
    using TOnAskForKey = std::function<void(TVxStreams &sender, QByteArray &key)>;
    using TNotifyEvent = std::function<void(TVxStreams &sender)>;

    explicit TVxStreams(QByteArray key = QByteArray(kBuiltInPackageKey));

    // Reads a whole package from the start of source and replaces the entries. A failure
    // (kCorruptFileText for a damaged package, after OnCorrupt; kPackageTooLargeText past
    // the size cap) leaves the entries, Key, Compressed and Encrypted as they were.
    Status LoadFromStream(QIODevice &source);
    Status LoadFromBytes(const QByteArray &package);

    // Writes the data of the entry of that name (letter case ignored) at dest's position,
    // then sets dest's position to 0 in any case. False when there is no such entry.
    bool GetStream(const QString &name, QIODevice &dest) const;
    QByteArray GetStream(const QString &name) const;
    void ClearStreams();

    // Entry names, sorted without regard to case; Text() has one per line.
    QStringList Names() const;
    QString Text() const;

    bool Compressed() const { return m_compressed; }
    bool Encrypted() const { return m_encrypted; }
    const QByteArray &Key() const { return m_key; }
    void SetKey(QByteArray key) { m_key = std::move(key); }
    void SetOnAskForKey(TOnAskForKey handler) { m_onAskForKey = std::move(handler); }
    void SetOnCorrupt(TNotifyEvent handler) { m_onCorrupt = std::move(handler); }

private:
    using TEntries = std::vector<std::pair<QString, QByteArray>>;

    static bool CheckHeader(const QByteArray &container);
    static bool ParseStreams(const QByteArray &container, TEntries &entries);
    Status Corrupt();
    const QByteArray *Find(const QString &name) const;

    bool m_compressed = true;
    bool m_encrypted = false;
    QByteArray m_key;
    TOnAskForKey m_onAskForKey;
    TNotifyEvent m_onCorrupt;
    TEntries m_entries;
};

} // namespace kvl
