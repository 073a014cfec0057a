/*
 * Wraps a Linux eventfd, whose counter grows with each write and returns to zero on a read, so
 * several Set() calls before one Consume() merge into one signal.
 */
#include "platform/wakeevent.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <cstdint>

namespace platform {

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
    if (fd_ >= 0)
        ::close(fd_);
}

void WakeEvent::Set() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

void WakeEvent::Consume() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(fd_, &count, sizeof count);
}

}  // namespace platform
