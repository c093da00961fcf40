#pragma once
// Copying one file with progress and a cancel: the deployment's copies of the agent
// package, and the COPY of command lines. The copy is written under a temporary name beside the target and renamed at
// the end, so that a host never keeps half a file under the real name.
#include <QString>

#include <functional>

namespace kvl {

enum TCopyCode : int {
    kCopyDone = 0,
    kCopySourceMissing = -1,
    kCopySourceUnreadable = -2,  // cannot be opened, or not a plain file
    kCopyTargetUncreatable = -3,
    kCopyReadError = -4,
    kCopyWriteError = -5,        // or a short write, or the final rename failed
    kCopyCancelled = -6,         // the partial target is removed
};

inline constexpr int kCopyBlockSize = 32768;
// Appended to the target's name while the copy is written.
inline constexpr char kCopyPartSuffix[] = ".kvlpart";

// After each block: the target, a flag that stops the copy, bytes copied so far, the
// source's size.
using TCopyCallback = std::function<void(const QString &target, bool &cancel, qint64 copied, qint64 total)>;

// Copies until the end of the source (however many bytes that turns out to be), then
// gives the target the source's permissions and modification time and replaces an
// existing target. Returns one of TCopyCode.
int CopyFileWithProgress(const QString &source, const QString &target, const TCopyCallback &callback);

} // namespace kvl
