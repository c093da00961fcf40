#pragma once
// Deciphering of a report package body: Blowfish, 16 rounds, ECB over 8-byte blocks whose
// two 32-bit halves are little-endian (the published cipher reads them big-endian), and a
// trailing padding count.
#include "foundation/result.h"

#include <QByteArray>

namespace kvl {

// Deciphers body in place and drops the padding: the last plain byte n says that the last
// n + 1 bytes are not data. An empty body stays empty. Fails for an empty key, a key whose
// schedule gives two equal entries in an S-box (such keys are refused by the format), a
// body that is not whole blocks, and a padding count larger than the data. Keeps all cipher state local: callers on several threads may run at once.
Status BlowfishDecryptStream(QByteArray &body, const QByteArray &key);

} // namespace kvl
