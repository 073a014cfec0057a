#include "session/portsession.h"

PortSession::PortSession(PortLink::Fields fields, PortLink::Host& host)
    : Link(fields, Status, host) {
    // A list ends with the link, before its box.
    QObject::connect(&Link, &PortLink::Failing, &Link, [this] {
        if (ListRunner)
            ListRunner->Stop();
    });
}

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

void PortSession::ClosePort() {
    Link.StopConnecting();
    // Nothing of a list is handed on once the port is going.
    if (ListRunner)
        ListRunner->Stop();
    Link.Close();
}
