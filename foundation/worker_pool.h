#pragma once
// The threads of workers that wait on peers for up to minutes (report downloads, host
// jobs): the pool never makes one wait for a thread, it only spares starting one per
// worker. It is never destroyed: at exit a worker still waiting on a silent peer must not
// hold the program up.
#include <QThreadPool>

namespace kvl {

QThreadPool &PeerWorkerPool();

} // namespace kvl
