#include "agent/report_input.h"

namespace kvl::agent {

TSystemFacts ReadSystemFacts(const QString &)
{
    return {};
}

} // namespace kvl::agent
