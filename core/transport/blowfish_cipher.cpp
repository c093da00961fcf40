/*
 * Deciphers a package body in place. The key is first expanded into a Blowfish schedule that lives
 * on the heap and is wiped on every return, and that schedule is checked for repeated S-box
 * entries. Each 8-byte block is then read as two little-endian words, run through BF_decrypt and
 * written back. Last, the trailing padding count is stripped.
 */
#include "core/transport/blowfish_cipher.h"

// The low-level interface gives the key schedule itself, which the weak-key rule has to
// inspect; the high-level one hides it and would need the legacy provider besides.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <memory>

namespace kvl {

namespace {

constexpr int kBlockSize = 8;

quint32 ReadLe32(const uchar *p)
{
    // Byte 0 is the low byte: bytes 01 02 03 04 give 0x04030201.
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

void WriteLe32(uchar *p, quint32 v)
{
    p[0] = uchar(v);
    p[1] = uchar(v >> 8);
    p[2] = uchar(v >> 16);
    p[3] = uchar(v >> 24);
}

bool HasEqualSBoxEntries(const BF_KEY &schedule)
{
    // Each of the four 256-entry S-boxes is copied and sorted, so a repeated value lands beside
    // its twin where adjacent_find sees it; the schedule itself stays unsorted.
    for (int box = 0; box < 4; ++box) {
        std::array<BF_LONG, 256> entries;
        std::copy_n(schedule.S + box * 256, 256, entries.begin());
        std::sort(entries.begin(), entries.end());
        if (std::adjacent_find(entries.begin(), entries.end()) != entries.end())
            return true;
    }
    return false;
}

struct TScheduleWiper {
    void operator()(BF_KEY *k) const
    {
        // The schedule is derived from the key, so it is overwritten before its memory is freed,
        // on the failure returns as on success.
        OPENSSL_cleanse(k, sizeof(*k));
        delete k;
    }
};

} // namespace

Status BlowfishDecryptStream(QByteArray &body, const QByteArray &key)
{
    if (body.isEmpty())
        return Status::Ok();
    if (key.isEmpty())
        return Status::Fail(QStringLiteral("empty key"));
    if (body.size() % kBlockSize != 0)
        return Status::Fail(QStringLiteral("enciphered body is not whole blocks"));

    // Keys longer than the 72 bytes of the P-array are cut there, as the schedule does.
    std::unique_ptr<BF_KEY, TScheduleWiper> schedule(new BF_KEY);
    // With BF_ROUNDS at 16 the limit is 18 * 4 = 72, so a 100-byte key passes 72 bytes.
    BF_set_key(schedule.get(), int(std::min<qsizetype>(key.size(), (BF_ROUNDS + 2) * 4)),
               reinterpret_cast<const uchar *>(key.constData()));
    if (HasEqualSBoxEntries(*schedule))
        return Status::Fail(QStringLiteral("weak key refused"));

    uchar *p = reinterpret_cast<uchar *>(body.data());
    for (qsizetype at = 0; at < body.size(); at += kBlockSize) {
        BF_LONG halves[2] = {ReadLe32(p + at), ReadLe32(p + at + 4)};
        BF_decrypt(halves, schedule.get());
        WriteLe32(p + at, halves[0]);
        WriteLe32(p + at + 4, halves[1]);
    }
    // The last deciphered byte n drops n + 1 bytes. For a 16-byte body ending in 7, eight bytes
    // remain; 15 leaves it empty, and 16 or more fails.
    const qsizetype dropped = qsizetype(p[body.size() - 1]) + 1;
    if (dropped > body.size())
        return Status::Fail(QStringLiteral("padding larger than the data"));
    body.truncate(body.size() - dropped);
    return Status::Ok();
}

} // namespace kvl
