#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

namespace platform {

// The modem lines, as bits of a set. The values are the kernel's TIOCM_ bits, so that a set goes
// to the driver as it is.
enum ModemLine : int {
    kLineDtr = 0x002,  // out
    kLineRts = 0x004,  // out
    kLineCts = 0x020,  // in
    kLineDcd = 0x040,  // in
    kLineRi = 0x080,   // in
    kLineDsr = 0x100,  // in
};
inline constexpr int kOutputLines = kLineDtr | kLineRts;
inline constexpr int kInputLines = kLineCts | kLineDsr | kLineDcd | kLineRi;

// What the driver made of a request. A driver without modem lines, break or RS-485 (a pty, an
// adapter that wires none) answers NotSupported: the port works, it only lacks that. Stopped is
// a wait ended by its stop token.
enum class LineStatus { Done, NotSupported, Failed, Stopped };
struct LineResult {
    LineStatus status = LineStatus::Done;
    int error = 0;  // the system's error code, for NotSupported and Failed
    bool done() const { return status == LineStatus::Done; }
};

// The lines now: the outputs as set, the inputs as the device drives them.
LineResult GetModemLines(int fd, int& lines);
// All output lines at once: those in the set high, the others low.
LineResult SetModemLines(int fd, int lines);
// Raises, or lowers, the lines in the set; the others stay as they are.
LineResult RaiseModemLines(int fd, int lines);
LineResult LowerModemLines(int fd, int lines);

// Blocks until one of the given input lines changes (TIOCMIWAIT), then Done: which one changed is
// for GetModemLines to say. A request to stop the token ends the wait with Stopped: it wakes the
// system call with a signal of its own (SIGRTMIN + 3, whose handler does nothing), sent until the
// call has returned. A driver that cannot wait answers NotSupported at once: the caller then
// reads the lines from time to time instead. A pulled USB adapter ends the wait with Failed (EIO).
LineResult WaitForModemLines(int fd, int lines, std::stop_token stop);

// A break: the transmit line held at space until stopped. The driver first waits until the
// output already written has gone out. A pty takes both requests and does nothing (Done).
LineResult StartBreak(int fd);
LineResult StopBreak(int fd);
// A break of the given length, on the calling thread.
LineResult SendBreak(int fd, std::chrono::milliseconds length);

// The driver's RS-485 mode: it drives RTS as the transmitter's enable around each transmission.
struct Rs485Settings {
    bool enabled = false;
    // RTS high while sending and low after; false: the other way round.
    bool rtsHighOnSend = true;
    int delayBeforeSendMs = 0;
    int delayAfterSendMs = 0;
    bool operator==(const Rs485Settings&) const = default;
};
LineResult GetRs485(int fd, Rs485Settings& settings);
// Sets the mode, keeping the driver's other RS-485 flags (bus termination, addressing). The driver
// may adjust what it is given (a delay beyond its limit): what it took is given back in taken.
LineResult SetRs485(int fd, const Rs485Settings& settings, Rs485Settings* taken = nullptr);

// For tests: a call that replaces ioctl(2) for every request above but the wait, and for the
// rate's TCGETS2 and TCSETS2, so that a test can stand in for a driver (it may make the system
// call itself). It returns as ioctl does, -1 with errno set for a failure. The wait has its own,
// given the stop token; it returns 0, or -1 with errno (EINTR once the stop was requested). An
// empty one restores the system call; each setter returns the one that was in place.
using LineIoctlCall = std::function<int(int fd, unsigned long request, void* argument)>;
using LineWaitCall = std::function<int(int fd, int lines, std::stop_token stop)>;
LineIoctlCall SetLineIoctlCall(LineIoctlCall call);
LineWaitCall SetLineWaitCall(LineWaitCall call);

// The request through the call above, or the system's ioctl(2).
int LineIoctl(int fd, unsigned long request, void* argument);

}  // namespace platform
