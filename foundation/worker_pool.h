#pragma once
// The threads of workers that wait on peers for up to minutes (report downloads, host
// jobs): the pool never makes one wait for a thread, it only spares starting one per
// worker. It is never destroyed: at exit a worker still waiting on a silent peer must not
// hold the program up.
#include <QThreadPool>

namespace kvl {

QThreadPool &PeerWorkerPool();

// Closes a descriptor on a worker rather than on the caller's thread: the last close of a
// file that has been replaced frees its blocks, which can wait for the disk. The next
// report download to start closes it; a few waiting at most get a worker of their own.
void CloseOnWorker(int fd);
// Closes the descriptors handed over so far; a report download calls it as it starts.
void CloseHandedOverFiles();

} // namespace kvl
