#include "core/transport/lha_decoder.h"

#include <QtEndian>

#include <array>
#include <cstdint>
#include <vector>

namespace kvl {

namespace {

constexpr int kDictionaryBits = 13;
constexpr int kMaxMatch = 256;
constexpr int kThreshold = 3; // shortest match
constexpr int kNC = 255 + kMaxMatch + 2 - kThreshold; // literals and match lengths: 510
constexpr int kNT = 16 + 3; // code-length codes
constexpr int kNP = kDictionaryBits + 1; // position codes
constexpr int kCountBitsC = 9;
constexpr int kCountBitsT = 5;
constexpr int kCountBitsP = 4;
constexpr int kLengthSpecialIndex = 3; // after the third code length a 2-bit run of zeros
constexpr int kMaxCodeLength = 16;
constexpr int kCodeTableBits = 12;
constexpr int kSmallTableBits = 8;
constexpr std::uint16_t kNoSymbol = 0xFFFF;

// MSB-first bit reader over a byte array, with 16 bits of look-ahead.
class TBitReader {
public:
    explicit TBitReader(QByteArrayView data)
        : m_data(reinterpret_cast<const uchar *>(data.data())), m_size(data.size()),
          m_totalBits(quint64(data.size()) * 8)
    {
    }

    unsigned Peek16()
    {
        while (m_count < 16) {
            m_buffer = (m_buffer << 8) | (m_next < m_size ? m_data[m_next] : 0u);
            ++m_next;
            m_count += 8;
        }
        return (m_buffer >> (m_count - 16)) & 0xFFFFu;
    }
    void Skip(int n) // n <= 16, after Peek16
    {
        m_count -= n;
        m_consumed += unsigned(n);
    }
    unsigned Get(int n) // n <= 16
    {
        const unsigned v = n == 0 ? 0u : Peek16() >> (16 - n);
        if (n)
            Skip(n);
        return v;
    }
    bool RanPastEnd() const { return m_consumed > m_totalBits; }

private:
    const uchar *m_data;
    qsizetype m_size;
    qsizetype m_next = 0;
    quint32 m_buffer = 0;
    int m_count = 0;
    quint64 m_consumed = 0;
    quint64 m_totalBits;
};

// A canonical Huffman code: codes of one length are given in symbol order, shorter lengths
// first. Codes up to tableBits long are looked up directly; longer ones continue in a
// binary tree whose nodes are numbered from the symbol count upwards.
class THuffmanCode {
public:
    explicit THuffmanCode(int symbols, int tableBits)
        : m_symbols(symbols), m_tableBits(tableBits), m_lengths(symbols, 0),
          m_table(std::size_t(1) << tableBits, kNoSymbol)
    {
        m_left.reserve(std::size_t(symbols) * 2);
        m_right.reserve(std::size_t(symbols) * 2);
    }

    // Every code reads as one symbol, taking no bits.
    bool SetSingle(unsigned symbol)
    {
        if (symbol >= unsigned(m_symbols))
            return false;
        std::fill(m_lengths.begin(), m_lengths.end(), 0);
        std::fill(m_table.begin(), m_table.end(), std::uint16_t(symbol));
        return true;
    }

    bool Build(const std::uint8_t *lengths)
    {
        std::array<quint32, kMaxCodeLength + 1> count{};
        for (int s = 0; s < m_symbols; ++s) {
            if (lengths[s] > kMaxCodeLength)
                return false;
            ++count[lengths[s]];
        }
        std::array<quint32, kMaxCodeLength + 1> next{};
        quint32 total = 0;
        for (int len = 1; len <= kMaxCodeLength; ++len) {
            next[len] = total;
            total += count[len] << (kMaxCodeLength - len);
        }
        std::copy_n(lengths, m_symbols, m_lengths.begin());
        std::fill(m_table.begin(), m_table.end(), kNoSymbol);
        m_left.clear();
        m_right.clear();
        // No codes at all is a table that is never used (a block without matches); any
        // lookup in it fails. Anything else must fill the code space exactly.
        if (total == 0)
            return true;
        if (total != (1u << kMaxCodeLength))
            return false;
        for (int s = 0; s < m_symbols; ++s) {
            const int len = lengths[s];
            if (len == 0)
                continue;
            const quint32 code = next[len];
            next[len] += 1u << (kMaxCodeLength - len);
            const quint32 first = code >> (kMaxCodeLength - m_tableBits);
            if (len <= m_tableBits) {
                std::fill_n(m_table.begin() + first, std::size_t(1) << (m_tableBits - len),
                            std::uint16_t(s));
                continue;
            }
            std::uint16_t *slot = &m_table[first];
            for (int bit = kMaxCodeLength - 1 - m_tableBits; bit > kMaxCodeLength - 1 - len; --bit) {
                if (*slot == kNoSymbol) {
                    if (m_left.size() == m_left.capacity()) // a complete code never gets here
                        return false;
                    *slot = std::uint16_t(m_symbols + m_left.size());
                    m_left.push_back(kNoSymbol);
                    m_right.push_back(kNoSymbol);
                }
                if (*slot < m_symbols)
                    return false;
                const std::size_t node = *slot - m_symbols;
                slot = (code >> bit) & 1u ? &m_right[node] : &m_left[node];
            }
            if (*slot != kNoSymbol)
                return false;
            *slot = std::uint16_t(s);
        }
        return true;
    }

    // The next symbol, or -1 where the bits are no code.
    int Decode(TBitReader &in) const
    {
        const unsigned bits = in.Peek16();
        unsigned symbol = m_table[bits >> (kMaxCodeLength - m_tableBits)];
        unsigned mask = 1u << (kMaxCodeLength - 1 - m_tableBits);
        while (symbol != kNoSymbol && symbol >= unsigned(m_symbols)) {
            const std::size_t node = symbol - m_symbols;
            symbol = bits & mask ? m_right[node] : m_left[node];
            mask >>= 1;
        }
        if (symbol == kNoSymbol)
            return -1;
        in.Skip(m_lengths[symbol]);
        return int(symbol);
    }

private:
    int m_symbols;
    int m_tableBits;
    std::vector<std::uint8_t> m_lengths;
    std::vector<std::uint16_t> m_table;
    std::vector<std::uint16_t> m_left;
    std::vector<std::uint16_t> m_right;
};

class TLh5Decoder {
public:
    explicit TLh5Decoder(QByteArrayView stream) : m_in(stream) {}

    bool Decode(char *out, qint64 size)
    {
        qint64 at = 0;
        while (at < size) {
            if (m_blockLeft == 0 && !ReadBlockHeader())
                return false;
            --m_blockLeft;
            const int c = m_codes.Decode(m_in);
            if (c < 0)
                return false;
            if (c < 256) {
                out[at++] = char(c);
            } else {
                const qint64 length = c - 256 + kThreshold;
                const int position = DecodePosition();
                // An encoder only refers back into data already written.
                if (position < 0 || position + 1 > at)
                    return false;
                const qint64 from = at - position - 1;
                const qint64 end = std::min(size, at + length);
                for (qint64 k = 0; at < end; ++k) // byte by byte: a copy may overlap itself
                    out[at++] = out[from + k];
            }
            if (m_in.RanPastEnd())
                return false;
        }
        return true;
    }

private:
    bool ReadBlockHeader()
    {
        m_blockLeft = m_in.Get(16);
        return m_blockLeft != 0
            && ReadLengthTable(m_lengthCodes, kNT, kCountBitsT, kLengthSpecialIndex)
            && ReadCodeTable()
            && ReadLengthTable(m_positions, kNP, kCountBitsP, -1);
    }

    // A table starts with its count of code lengths; a count of 0 is followed instead by
    // the one symbol that every code reads as. readLengths reads from index i on and moves
    // i past what it read (runs of zeros included); false for damage.
    template <typename ReadLengths>
    bool ReadTable(THuffmanCode &code, int symbols, int countBits, ReadLengths readLengths)
    {
        const unsigned n = m_in.Get(countBits);
        if (n == 0)
            return code.SetSingle(m_in.Get(countBits));
        if (n > unsigned(symbols))
            return false;
        std::array<std::uint8_t, kNC> lengths{}; // the largest of the three tables
        for (int i = 0; i < int(n);)
            if (!readLengths(lengths.data(), i))
                return false;
        return code.Build(lengths.data());
    }

    static bool SkipZeros(int &i, int zeros, int symbols)
    {
        i += zeros;
        return i <= symbols;
    }

    // Code lengths sent directly: 3 bits, where 7 continues in unary (7 + number of further
    // one bits, ended by a zero).
    bool ReadLengthTable(THuffmanCode &code, int symbols, int countBits, int specialIndex)
    {
        return ReadTable(code, symbols, countBits, [&](std::uint8_t *lengths, int &i) {
            const unsigned bits = m_in.Peek16();
            int len = int(bits >> 13);
            if (len == 7) {
                for (unsigned mask = 1u << 12; bits & mask; mask >>= 1)
                    if (++len > kMaxCodeLength)
                        return false;
            }
            m_in.Skip(len < 7 ? 3 : len - 3);
            lengths[i++] = std::uint8_t(len);
            return i != specialIndex || SkipZeros(i, int(m_in.Get(2)), symbols);
        });
    }

    // Literal and length code lengths, themselves coded with the code-length code; the
    // first three of its symbols are runs of zero lengths.
    bool ReadCodeTable()
    {
        return ReadTable(m_codes, kNC, kCountBitsC, [&](std::uint8_t *lengths, int &i) {
            const int c = m_lengthCodes.Decode(m_in);
            if (c < 0)
                return false;
            if (c > 2) {
                lengths[i++] = std::uint8_t(c - 2);
                return true;
            }
            const int zeros = c == 0 ? 1 : c == 1 ? int(m_in.Get(4)) + 3 : int(m_in.Get(kCountBitsC)) + 20;
            return SkipZeros(i, zeros, kNC);
        });
    }

    // Distance back minus one: code j gives j - 1 further bits below a leading one.
    int DecodePosition()
    {
        const int j = m_positions.Decode(m_in);
        if (j <= 0)
            return j;
        return int((1u << (j - 1)) + m_in.Get(j - 1));
    }

    TBitReader m_in;
    THuffmanCode m_lengthCodes{kNT, kSmallTableBits};
    THuffmanCode m_codes{kNC, kCodeTableBits};
    THuffmanCode m_positions{kNP, kSmallTableBits};
    unsigned m_blockLeft = 0;
};

} // namespace

Result<QByteArray> DecodeLh5(QByteArrayView stream, qint64 originalSize)
{
    QByteArray out;
    if (originalSize <= 0)
        return Result<QByteArray>::Ok(out);
    out.resize(qsizetype(originalSize));
    TLh5Decoder decoder(stream);
    if (!decoder.Decode(out.data(), originalSize))
        return Result<QByteArray>::Fail(QString::fromLatin1(kLzhCorruptText));
    return Result<QByteArray>::Ok(out);
}

Result<QByteArray> LZHDecompress(QByteArrayView body, qint64 maxSize)
{
    if (body.size() < 4)
        return Result<QByteArray>::Fail(QString::fromLatin1(kLzhCorruptText));
    const qint32 size = qFromLittleEndian<qint32>(body.data());
    if (size > maxSize)
        return Result<QByteArray>::Fail(QString::fromLatin1(kUnpackedTooLargeText));
    return DecodeLh5(body.sliced(4), size);
}

} // namespace kvl
