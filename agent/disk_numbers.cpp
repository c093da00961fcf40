#include "agent/report_input.h"

namespace kvl::agent {

bool TAgentState::Load(const QString &, QString *) { return true; }
bool TAgentState::Save(const QString &, QString *) const { return true; }
int TAgentState::NumberFor(const QString &, const QString &) { return 0; }
TDiskMemory *TAgentState::Memory(const QString &) { return nullptr; }
void TAgentState::AddEvent(const QDateTime &whenUtc, const QString &text) { EventList.append({whenUtc, text}); }

} // namespace kvl::agent
