/*
 * Forwards port reads and writes to the system unless a replacement call is set. The two
 * replacements are shared by the whole process and guarded by one lock, since they may be set and
 * used on different threads.
 */
#include "platform/portio.h"

#include <unistd.h>
#include <mutex>
#include <utility>

namespace platform {
namespace {

std::mutex& CallsLock() {
    static std::mutex lock;
    return lock;
}

PortReadCall& ReadCall() {
    static PortReadCall call;
    return call;
}

PortWriteCall& WriteCall() {
    static PortWriteCall call;
    return call;
}

}  // namespace

ssize_t ReadPort(int fd, void* buffer, std::size_t size) {
    // The call is copied under the lock but made outside it, so a blocked read holds up neither a
    // write nor a setter. A copy taken before a swap may still be running after the setter
    // returns.
    PortReadCall call;
    {
        std::lock_guard<std::mutex> lock(CallsLock());
        call = ReadCall();
    }
    return call ? call(fd, buffer, size) : ::read(fd, buffer, size);
}

ssize_t WritePort(int fd, const void* buffer, std::size_t size) {
    PortWriteCall call;
    {
        std::lock_guard<std::mutex> lock(CallsLock());
        call = WriteCall();
    }
    return call ? call(fd, buffer, size) : ::write(fd, buffer, size);
}

PortReadCall SetPortReadCall(PortReadCall call) {
    std::lock_guard<std::mutex> lock(CallsLock());
    return std::exchange(ReadCall(), std::move(call));
}

PortWriteCall SetPortWriteCall(PortWriteCall call) {
    std::lock_guard<std::mutex> lock(CallsLock());
    return std::exchange(WriteCall(), std::move(call));
}

}  // namespace platform
