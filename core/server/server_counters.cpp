/*
 * Gives the process's one counter block, built on its first use.
 */
#include "core/server/server_counters.h"

namespace kvl {

TServerCounters &ServerCounters()
{
    static TServerCounters counters;
    return counters;
}

} // namespace kvl
