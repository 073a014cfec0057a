#pragma once

namespace platform {

// An auto-reset event a worker waits on in poll() together with its port: Set() signals it, and
// Consume() takes the signal back after a wait saw it.
class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    int Descriptor() const { return fd_; }
    void Set();
    void Consume();

private:
    int fd_;
};

}  // namespace platform
