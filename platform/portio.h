#pragma once

#include <sys/types.h>
#include <cstddef>
#include <functional>

namespace platform {

// Reads from and writes to an open port, as read(2) and write(2) do. The workers make every
// request on the port through these two, so that a test can stand in for the system at this one
// edge: a write that fails once, a read that finds a hang-up a pty never shows.
ssize_t ReadPort(int fd, void* buffer, std::size_t size);
ssize_t WritePort(int fd, const void* buffer, std::size_t size);

// For tests: a call that replaces the system call (it may make the system call itself). It runs
// on the worker's thread. An empty one restores the system call; each setter returns the one
// that was in place.
using PortReadCall = std::function<ssize_t(int fd, void* buffer, std::size_t size)>;
using PortWriteCall = std::function<ssize_t(int fd, const void* buffer, std::size_t size)>;
PortReadCall SetPortReadCall(PortReadCall call);
PortWriteCall SetPortWriteCall(PortWriteCall call);

}  // namespace platform
