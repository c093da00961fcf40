#pragma once
// Finishing a file written through QSaveFile. Qt buffers writes and flushes the last of
// them inside commit(), whose result ignores a failure of that flush: a disk that fills up
// at the end would leave a cut-off file renamed over the old one. Flushing first and
// checking makes such a failure keep the old file.
#include "foundation/result.h"

class QSaveFile;

namespace kvl {

// Flushes and renames the file over its target; on any failure the temporary file is
// dropped, the target left as it was, and the reason given with the target's name.
Status CommitWhole(QSaveFile &file);

} // namespace kvl
