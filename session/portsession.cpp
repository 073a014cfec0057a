#include "session/portsession.h"

PortSession::PortSession() = default;

PortSession::~PortSession() = default;

void PortSession::Received(const QByteArray& batch, const std::vector<ReadTime>& reads) {
    if (Recording)
        Recording->Received(batch, reads);
}

void PortSession::CommandWritten(const QByteArray& command, std::int64_t at) {
    Sent.Add(at);
    if (Recording)
        Recording->Sent(command, at);
}
