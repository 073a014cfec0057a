// <asm/termbits.h>, for the rate's termios2, cannot be included with <termios.h>: this file reads
// the flags through TCGETS2 alone.
#include "linedriver.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <algorithm>
#include <cerrno>

namespace {

// The serial core's limit on either RS-485 delay; it cuts a longer one to it.
constexpr unsigned kMaxRs485Delay = 100;

}  // namespace

// The empty case goes through the other constructor, so the calls are put in place at one spot
// only.
LineDriver::LineDriver() : LineDriver(Options()) {}

unsigned long LineDriver::RateRequest() {
    return TCSETS2;
}

// Both calls capture this object's address, which is why the class forbids copying. The calls they
// displace are kept for the destructor to put back.
LineDriver::LineDriver(Options options) : options_(std::move(options)) {
    previousIoctl_ =
        platform::SetLineIoctlCall([this](int fd, unsigned long request, void* argument) {
            return Ioctl(fd, request, argument);
        });
    previousWait_ = platform::SetLineWaitCall(
        [this](int fd, int lines, std::stop_token stop) { return Wait(fd, lines, stop); });
}

// Puts back what the constructor found, so drivers that overlap must end in the reverse order of
// their start. No thread may still be inside a call by then, since such a call works on the
// members.
LineDriver::~LineDriver() {
    platform::SetLineIoctlCall(previousIoctl_);
    platform::SetLineWaitCall(previousWait_);
}

// The caller holds lock_. The flags come straight from the system's ioctl, so this reading neither
// locks again nor adds an entry of its own. On a descriptor that is no terminal, flags and rate
// stay 0.
void LineDriver::Record(int fd, unsigned long request, int lines) {
    Call call;
    call.request = request;
    call.lines = lines;
    call.time = std::chrono::steady_clock::now();
    struct termios2 attributes {};
    if (::ioctl(fd, TCGETS2, &attributes) == 0) {
        call.cflag = attributes.c_cflag;
        call.lflag = attributes.c_lflag;
        call.rate = attributes.c_ospeed;
    }
    calls_.push_back(call);
}

// Records before it decides, so refused requests appear in the list too. The lock is held to the
// end, which keeps the recorded order the order of the effects.
int LineDriver::Ioctl(int fd, unsigned long request, void* argument) {
    std::unique_lock<std::mutex> lock(lock_);
    const bool lineRequest =
        request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
    // TIOCMGET only writes to its argument, so there is nothing in it to record.
    Record(fd, request, lineRequest && request != TIOCMGET ? *static_cast<int*>(argument) : 0);
    // A driver without modem lines answers ENOTTY even when linesFailWith is set as well. The
    // break requests are not covered by this check.
    if (lineRequest && (!options_.modemLines || options_.linesFailWith != 0)) {
        errno = options_.modemLines ? options_.linesFailWith : ENOTTY;
        return -1;
    }
    switch (request) {
        case TIOCMGET:
            *static_cast<int*>(argument) = outputs_ | inputs_;
            return 0;
        case TIOCMSET:
            // Bits of input lines are dropped here, so outputs_ holds output bits alone. TIOCMBIC
            // therefore needs no mask.
            outputs_ = *static_cast<int*>(argument) & platform::kOutputLines;
            return 0;
        case TIOCMBIS:
            outputs_ |= *static_cast<int*>(argument) & platform::kOutputLines;
            return 0;
        case TIOCMBIC:
            outputs_ &= ~*static_cast<int*>(argument);
            return 0;
        case TIOCSBRK:
            inBreak_ = true;
            return 0;
        case TIOCCBRK:
            inBreak_ = false;
            return 0;
        case TIOCGRS485:
        case TIOCSRS485: {
            if (!options_.rs485) {
                errno = ENOTTY;
                return -1;
            }
            auto* rs485 = static_cast<serial_rs485*>(argument);
            if (request == TIOCSRS485 && options_.rs485SetFailsWith != 0) {
                errno = options_.rs485SetFailsWith;
                return -1;
            }
            // A set stores the values and then shares the answer of a get: the caller's structure
            // comes back with what was kept. A delay of 250 is stored and returned as 100.
            if (request == TIOCSRS485) {
                rs485Flags_ = rs485->flags;
                rs485Before_ = std::min(rs485->delay_rts_before_send, kMaxRs485Delay);
                rs485After_ = std::min(rs485->delay_rts_after_send, kMaxRs485Delay);
            }
            *rs485 = serial_rs485{};
            rs485->flags = rs485Flags_;
            rs485->delay_rts_before_send = rs485Before_;
            rs485->delay_rts_after_send = rs485After_;
            return 0;
        }
        case TCSETS2:
            // The rounding is done in the caller's structure before the pty gets it, so a later
            // TCGETS2 reads the rounded rate. A 0 for the output speed refuses the request and
            // leaves the pty as it was.
            if (options_.rateTaken) {
                auto* attributes = static_cast<struct termios2*>(argument);
                attributes->c_ospeed = options_.rateTaken(attributes->c_ospeed);
                attributes->c_ispeed = options_.rateTaken(attributes->c_ispeed);
                if (attributes->c_ospeed == 0) {
                    errno = EINVAL;
                    return -1;
                }
            }
            return ::ioctl(fd, request, argument);
        case TCGETS2:
            return ::ioctl(fd, request, argument);
        default:
            errno = ENOTTY;
            return -1;
    }
}

// Compares change counts and not levels: a line that rises and falls before the thread wakes has
// gone up by two and still ends the wait. Changes from before the call are in the snapshot and do
// not count.
int LineDriver::Wait(int fd, int lines, std::stop_token stop) {
    std::unique_lock<std::mutex> lock(lock_);
    Record(fd, TIOCMIWAIT, lines);
    if (!options_.modemLines || !options_.waits) {
        errno = ENOTTY;
        return -1;
    }
    const std::map<int, unsigned> before = changes_;
    ++waiting_;
    changed_.notify_all();
    const bool changed = changed_.wait(lock, stop, [&] {
        for (int line :
             {platform::kLineCts, platform::kLineDsr, platform::kLineDcd, platform::kLineRi}) {
            const auto now = changes_.find(line);
            const auto then = before.find(line);
            const unsigned countNow = now == changes_.end() ? 0 : now->second;
            const unsigned countThen = then == before.end() ? 0 : then->second;
            if ((lines & line) && countNow != countThen)
                return true;
        }
        return false;
    });
    --waiting_;
    changed_.notify_all();
    // The wait comes back false only when a stop was requested with no watched line changed.
    if (!changed) {
        errno = EINTR;
        return -1;
    }
    return 0;
}

std::vector<LineDriver::Call> LineDriver::Calls() const {
    std::lock_guard<std::mutex> lock(lock_);
    return calls_;
}

// Works on the copy from Calls(), which takes the lock itself; taking it here around that call
// would deadlock, as the mutex is not recursive.
std::vector<LineDriver::Call> LineDriver::CallsOf(unsigned long request) const {
    std::vector<Call> calls;
    for (const Call& call : Calls())
        if (call.request == request)
            calls.push_back(call);
    return calls;
}

int LineDriver::Lines() const {
    std::lock_guard<std::mutex> lock(lock_);
    return outputs_ | inputs_;
}

// The set is the whole new state, so an input missing from it goes low. With CTS up, driving CTS
// and DSR counts one change for DSR and none for CTS.
void LineDriver::DriveInputs(int lines) {
    std::lock_guard<std::mutex> lock(lock_);
    lines &= platform::kInputLines;
    for (int line : {platform::kLineCts, platform::kLineDsr, platform::kLineDcd, platform::kLineRi})
        if ((lines ^ inputs_) & line)
            ++changes_[line];
    inputs_ = lines;
    changed_.notify_all();
}

bool LineDriver::InBreak() const {
    std::lock_guard<std::mutex> lock(lock_);
    return inBreak_;
}

unsigned LineDriver::Rs485Flags() const {
    std::lock_guard<std::mutex> lock(lock_);
    return rs485Flags_;
}

unsigned LineDriver::Rs485DelayBefore() const {
    std::lock_guard<std::mutex> lock(lock_);
    return rs485Before_;
}

unsigned LineDriver::Rs485DelayAfter() const {
    std::lock_guard<std::mutex> lock(lock_);
    return rs485After_;
}

// Changes the kept flags without a request: nothing is recorded, and the next TIOCGRS485 reports
// them.
void LineDriver::SetRs485Flags(unsigned flags) {
    std::lock_guard<std::mutex> lock(lock_);
    rs485Flags_ = flags;
}

int LineDriver::Waiting() const {
    std::lock_guard<std::mutex> lock(lock_);
    return waiting_;
}
