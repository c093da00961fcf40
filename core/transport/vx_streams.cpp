#include "core/transport/vx_streams.h"

#include "core/transport/blowfish_cipher.h"
#include "core/transport/lha_decoder.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>

namespace kvl {

namespace {

constexpr char kCompressedFlag = '&';
constexpr char kEncryptedFlag = '*';
constexpr char kMagic[] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr qsizetype kMagicSize = sizeof(kMagic);

bool NameLess(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

// First entry whose name is not before name, in a list sorted by NameLess.
template <typename Entries>
auto LowerBound(Entries &entries, const QString &name)
{
    return std::lower_bound(entries.begin(), entries.end(), name,
                            [](const auto &entry, const QString &n) { return NameLess(entry.first, n); });
}

// Reads the fields of the plain container, never past its end.
class TContainerReader {
public:
    explicit TContainerReader(const QByteArray &data) : m_data(data) {}

    bool Has(qint64 n) const { return n >= 0 && n <= m_data.size() - m_at; }
    template <typename Int>
    bool ReadInt(Int &v)
    {
        if (!Has(sizeof(Int)))
            return false;
        v = qFromLittleEndian<Int>(m_data.constData() + m_at);
        m_at += qsizetype(sizeof(Int));
        return true;
    }
    bool ReadBytes(qint64 n, QByteArray &v)
    {
        if (!Has(n))
            return false;
        v = m_data.mid(m_at, qsizetype(n));
        m_at += qsizetype(n);
        return true;
    }
    void Skip(qsizetype n) { m_at += n; }

private:
    const QByteArray &m_data;
    qsizetype m_at = 0;
};

} // namespace

TVxStreams::TVxStreams(QByteArray key) : m_key(std::move(key)) {}

Status TVxStreams::LoadFromStream(QIODevice &source)
{
    if (!source.isSequential())
        source.seek(0);
    // One byte more than the cap tells an over-size package from one exactly at it.
    const QByteArray package = source.read(kMaxPackageSize + 1);
    return LoadFromBytes(package);
}

Status TVxStreams::LoadFromBytes(const QByteArray &package)
{
    if (package.size() > kMaxPackageSize)
        return Status::Fail(QString::fromLatin1(kPackageTooLargeText));
    if (package.size() < 2)
        return Corrupt();
    const bool compressed = package.at(0) == kCompressedFlag;
    const bool encrypted = package.at(1) == kEncryptedFlag;
    QByteArray body = package.sliced(2);

    QByteArray key = m_key;
    if (encrypted) {
        if (m_onAskForKey)
            m_onAskForKey(*this, key);
        if (!BlowfishDecryptStream(body, key))
            return Corrupt();
    }
    if (compressed) {
        Result<QByteArray> unpacked = LZHDecompress(body, kMaxPackageSize);
        if (!unpacked) {
            if (unpacked.Error() == QLatin1String(kUnpackedTooLargeText))
                return Status::Fail(unpacked.Error());
            return Corrupt();
        }
        body = std::move(unpacked.Value());
    }
    TEntries entries;
    if (!ParseStreams(body, entries))
        return Corrupt();

    m_entries = std::move(entries);
    m_key = key;
    m_compressed = compressed;
    m_encrypted = encrypted;
    return Status::Ok();
}

bool TVxStreams::CheckHeader(const QByteArray &container)
{
    return container.size() >= kMagicSize && std::equal(kMagic, kMagic + kMagicSize, container.constData());
}

// Entries go into a fresh list, so a container that turns out damaged half-way leaves the
// entries of the last good load in place. They are sorted once at the end: a package of
// many small entries must not cost the square of their number.
bool TVxStreams::ParseStreams(const QByteArray &container, TEntries &entries)
{
    if (!CheckHeader(container))
        return false;
    TContainerReader in(container);
    in.Skip(kMagicSize);
    qint32 count = 0;
    if (!in.ReadInt(count))
        return false;
    TEntries read;
    for (qint32 i = 0; i < count; ++i) {
        quint16 nameLength = 0;
        QByteArray rawName;
        qint32 size = 0;
        QByteArray data;
        if (!in.ReadInt(nameLength) || !in.ReadBytes(nameLength, rawName) || !in.ReadInt(size)
            || !in.ReadBytes(size, data))
            return false;
        read.emplace_back(QString::fromLatin1(rawName), std::move(data));
    }
    // Stable, so that of the entries of one name the first stays and later ones are dropped.
    std::stable_sort(read.begin(), read.end(), [](const auto &a, const auto &b) { return NameLess(a.first, b.first); });
    const auto last = std::unique(read.begin(), read.end(), [](const auto &a, const auto &b) {
        return !NameLess(a.first, b.first) && !NameLess(b.first, a.first);
    });
    read.erase(last, read.end());
    entries = std::move(read);
    return true;
}

Status TVxStreams::Corrupt()
{
    if (m_onCorrupt)
        m_onCorrupt(*this);
    return Status::Fail(QString::fromLatin1(kCorruptFileText));
}

const QByteArray *TVxStreams::Find(const QString &name) const
{
    if (name.isEmpty())
        return nullptr;
    auto at = LowerBound(m_entries, name);
    if (at == m_entries.end() || NameLess(name, at->first))
        return nullptr;
    return &at->second;
}

QByteArray TVxStreams::GetStream(const QString &name) const
{
    const QByteArray *data = Find(name);
    return data ? *data : QByteArray();
}

bool TVxStreams::GetStream(const QString &name, QIODevice &dest) const
{
    const QByteArray *data = Find(name);
    if (data)
        dest.write(*data);
    dest.seek(0);
    return data != nullptr;
}

void TVxStreams::ClearStreams()
{
    m_entries.clear();
}

QStringList TVxStreams::Names() const
{
    QStringList names;
    names.reserve(qsizetype(m_entries.size()));
    for (const auto &entry : m_entries)
        names << entry.first;
    return names;
}

QString TVxStreams::Text() const
{
    QString text;
    for (const auto &entry : m_entries)
        text += entry.first + QLatin1Char('\n');
    return text;
}

} // namespace kvl
