#pragma once

#include <atomic>

#include "platform/portio.h"

// Stands in for the workers' read and write calls on the port while it lives; an empty call is
// the system's own. The calls run on the workers' threads.
class PortCalls {
public:
    explicit PortCalls(platform::PortReadCall read, platform::PortWriteCall write = {});
    ~PortCalls();
    PortCalls(const PortCalls&) = delete;
    PortCalls& operator=(const PortCalls&) = delete;

private:
    platform::PortReadCall previousRead_;
    platform::PortWriteCall previousWrite_;
};

// A read call that makes the system call and adds what it read to the count, so that a test knows
// when the receiver has taken bytes that change nothing it can see.
platform::PortReadCall CountingRead(std::atomic<long long>& count);
// The same for writes: what the transmitter put on the line.
platform::PortWriteCall CountingWrite(std::atomic<long long>& count);
