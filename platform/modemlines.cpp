#include "platform/modemlines.h"

#include <linux/serial.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

static_assert(kLineDtr == TIOCM_DTR && kLineRts == TIOCM_RTS && kLineCts == TIOCM_CTS &&
              kLineDcd == TIOCM_CAR && kLineRi == TIOCM_RNG && kLineDsr == TIOCM_DSR);

namespace {

std::mutex& LineCallsLock() {
    static std::mutex lock;
    return lock;
}

LineIoctlCall& IoctlCall() {
    static LineIoctlCall call;
    return call;
}

LineWaitCall& WaitCall() {
    static LineWaitCall call;
    return call;
}

// A driver without the request answers ENOTTY (the kernel's "no such ioctl"); a few older ones
// answer EINVAL or EOPNOTSUPP.
bool MeansNotSupported(int error) {
    return error == ENOTTY || error == EINVAL || error == EOPNOTSUPP;
}

LineResult ResultOf(int rc, int error) {
    if (rc == 0)
        return {};
    return {MeansNotSupported(error) ? LineStatus::NotSupported : LineStatus::Failed, error};
}

LineResult Request(int fd, unsigned long request, void* argument) {
    const int rc = LineIoctl(fd, request, argument);
    return ResultOf(rc, rc == 0 ? 0 : errno);
}

int WakeSignal() {
    return SIGRTMIN + 3;
}

void WakeHandler(int) {}

// Without SA_RESTART, so that the signal ends the system call with EINTR rather than restarting
// it.
void InstallWakeHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = WakeHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(WakeSignal(), &action, nullptr);
    });
}

Rs485Settings SettingsOf(const serial_rs485& rs485) {
    Rs485Settings settings;
    settings.enabled = rs485.flags & SER_RS485_ENABLED;
    settings.rtsHighOnSend = rs485.flags & SER_RS485_RTS_ON_SEND;
    settings.delayBeforeSendMs = static_cast<int>(rs485.delay_rts_before_send);
    settings.delayAfterSendMs = static_cast<int>(rs485.delay_rts_after_send);
    return settings;
}

}  // namespace

int LineIoctl(int fd, unsigned long request, void* argument) {
    LineIoctlCall call;
    {
        std::lock_guard<std::mutex> lock(LineCallsLock());
        call = IoctlCall();
    }
    return call ? call(fd, request, argument) : ::ioctl(fd, request, argument);
}

LineIoctlCall SetLineIoctlCall(LineIoctlCall call) {
    std::lock_guard<std::mutex> lock(LineCallsLock());
    return std::exchange(IoctlCall(), std::move(call));
}

LineWaitCall SetLineWaitCall(LineWaitCall call) {
    std::lock_guard<std::mutex> lock(LineCallsLock());
    return std::exchange(WaitCall(), std::move(call));
}

LineResult GetModemLines(int fd, int& lines) {
    int bits = 0;
    const LineResult result = Request(fd, TIOCMGET, &bits);
    if (result.done())
        lines = bits & (kOutputLines | kInputLines);
    return result;
}

LineResult SetModemLines(int fd, int lines) {
    int bits = lines & kOutputLines;
    return Request(fd, TIOCMSET, &bits);
}

LineResult RaiseModemLines(int fd, int lines) {
    int bits = lines & kOutputLines;
    return Request(fd, TIOCMBIS, &bits);
}

LineResult LowerModemLines(int fd, int lines) {
    int bits = lines & kOutputLines;
    return Request(fd, TIOCMBIC, &bits);
}

LineResult WaitForModemLines(int fd, int lines, std::stop_token stop) {
    LineWaitCall call;
    {
        std::lock_guard<std::mutex> lock(LineCallsLock());
        call = WaitCall();
    }
    const int wanted = lines & kInputLines;
    InstallWakeHandler();
    const pthread_t self = ::pthread_self();
    std::atomic<bool> inCall{true};
    std::thread waker;
    int rc = 0;
    int error = 0;
    {
        // A signal that comes just before the call blocks is lost, so a thread of its own sends
        // it again until the call has returned; the thread asking for the stop is not held up.
        // The callback may run at once on this thread when the stop was asked for already: the
        // loop below sees that before it calls.
        std::stop_callback wake(stop, [&] {
            if (::pthread_equal(::pthread_self(), self))
                return;
            waker = std::thread([&inCall, self] {
                while (inCall.load()) {
                    ::pthread_kill(self, WakeSignal());
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        });
        do {
            if (stop.stop_requested()) {
                rc = -1;
                error = EINTR;
                break;
            }
            rc = call ? call(fd, wanted, stop) : ::ioctl(fd, TIOCMIWAIT, wanted);
            error = rc == 0 ? 0 : errno;
        } while (rc != 0 && error == EINTR);
        inCall = false;
        // Leaving the scope waits for a callback under way, so the waker is known after it.
    }
    if (waker.joinable())
        waker.join();
    if (rc != 0 && error == EINTR)
        return {LineStatus::Stopped, 0};
    return ResultOf(rc, error);
}

LineResult StartBreak(int fd) {
    return Request(fd, TIOCSBRK, nullptr);
}

LineResult StopBreak(int fd) {
    return Request(fd, TIOCCBRK, nullptr);
}

LineResult SendBreak(int fd, std::chrono::milliseconds length) {
    const LineResult started = StartBreak(fd);
    if (!started.done())
        return started;
    std::this_thread::sleep_for(length);
    return StopBreak(fd);
}

LineResult GetRs485(int fd, Rs485Settings& settings) {
    serial_rs485 rs485{};
    const LineResult result = Request(fd, TIOCGRS485, &rs485);
    if (result.done())
        settings = SettingsOf(rs485);
    return result;
}

LineResult SetRs485(int fd, const Rs485Settings& settings, Rs485Settings* taken) {
    serial_rs485 rs485{};
    const LineResult read = Request(fd, TIOCGRS485, &rs485);
    if (!read.done())
        return read;
    rs485.flags &= ~(SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND | SER_RS485_RTS_AFTER_SEND);
    if (settings.enabled)
        rs485.flags |= SER_RS485_ENABLED;
    rs485.flags |= settings.rtsHighOnSend ? SER_RS485_RTS_ON_SEND : SER_RS485_RTS_AFTER_SEND;
    rs485.delay_rts_before_send = static_cast<__u32>(std::max(settings.delayBeforeSendMs, 0));
    rs485.delay_rts_after_send = static_cast<__u32>(std::max(settings.delayAfterSendMs, 0));
    // A driver that has the mode and refuses these settings has not said "no RS-485": whatever
    // it answers now is a failure.
    if (LineIoctl(fd, TIOCSRS485, &rs485) != 0)
        return {LineStatus::Failed, errno};
    // The driver writes back what it took.
    if (taken)
        *taken = SettingsOf(rs485);
    return {};
}

}  // namespace platform
