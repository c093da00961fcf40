#pragma once
// Decoder of the LHA -lh5- method (LZSS over an 8 KB window with Huffman-coded blocks), as
// the compressed layer of a report package uses it.
#include "foundation/result.h"

#include <QByteArray>
#include <QByteArrayView>

namespace kvl {

inline constexpr char kLzhCorruptText[] = "Compressed file is corrupt";
inline constexpr char kUnpackedTooLargeText[] = "Unpacked content is over the size cap.";

// Decodes an -lh5- bit stream into exactly originalSize bytes (none for 0 or less). Bits
// past the end of the stream read as zero while the decoder looks ahead, but a stream whose
// codes run past its end is cut off, and fails. Fails with kLzhCorruptText for any code
// table or reference that no encoder writes. All state is local to the call.
Result<QByteArray> DecodeLh5(QByteArrayView stream, qint64 originalSize);

// The compressed layer: a 4-byte signed little-endian uncompressed size (0 or less means
// empty), then the -lh5- stream. A size over maxSize fails with kUnpackedTooLargeText before
// anything is decoded.
Result<QByteArray> LZHDecompress(QByteArrayView body, qint64 maxSize);

} // namespace kvl
