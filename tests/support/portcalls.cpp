/*
 * Swaps the port's read and write calls for a test's own and puts the former ones back at the end.
 * Objects that overlap must be destroyed in reverse order, or an outdated call is restored.
 */
#include "portcalls.h"

#include <unistd.h>
#include <utility>

PortCalls::PortCalls(platform::PortReadCall read, platform::PortWriteCall write)
    : previousRead_(platform::SetPortReadCall(std::move(read))),
      previousWrite_(platform::SetPortWriteCall(std::move(write))) {}

PortCalls::~PortCalls() {
    platform::SetPortReadCall(std::move(previousRead_));
    platform::SetPortWriteCall(std::move(previousWrite_));
}

// The returned call holds the count by reference, so the count must outlive it.
platform::PortReadCall CountingRead(std::atomic<long long>& count) {
    return [&count](int fd, void* buffer, std::size_t size) {
        const ssize_t got = ::read(fd, buffer, size);
        // An end of file (0) or an error (-1) leaves the count alone.
        if (got > 0)
            count += got;
        return got;
    };
}

platform::PortWriteCall CountingWrite(std::atomic<long long>& count) {
    return [&count](int fd, const void* buffer, std::size_t size) {
        const ssize_t put = ::write(fd, buffer, size);
        if (put > 0)
            count += put;
        return put;
    };
}
