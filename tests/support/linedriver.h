#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/modemlines.h"

// Stands in for a serial driver's modem lines, break and RS-485 while it lives (a pty has none of
// them): every request of platform/modemlines goes to it, on any descriptor, and is recorded in
// order with the time it came and the descriptor's termios flags and rate at that moment (so that
// a test sees what the open had done before it). The rate's requests go to the pty itself, the
// rate set through the given rounding, as a driver whose divisor cannot make every rate.
class LineDriver {
public:
    struct Options {
        bool modemLines = true;
        bool rs485 = true;
        // A driver with lines that cannot wait for them (no TIOCMIWAIT): the wait answers ENOTTY.
        bool waits = true;
        // A driver that has them and fails: the modem line requests, or the RS-485 setting,
        // answer this error code.
        int linesFailWith = 0;
        int rs485SetFailsWith = 0;
        // The rate the driver takes for the one asked, 0 to refuse it (EINVAL); empty: every
        // rate as asked.
        std::function<unsigned(unsigned)> rateTaken;
    };
    // The rate's request (TCSETS2), which a file with <termios.h> cannot name.
    static unsigned long RateRequest();
    struct Call {
        unsigned long request = 0;  // TIOCMBIC, TCSETS2, ...; TIOCMIWAIT for a wait
        int lines = 0;              // the lines of a TIOCM request or a wait
        std::chrono::steady_clock::time_point time;
        unsigned cflag = 0;  // the descriptor's termios at the call
        unsigned lflag = 0;
        unsigned rate = 0;
    };

    LineDriver();
    explicit LineDriver(Options options);
    ~LineDriver();
    LineDriver(const LineDriver&) = delete;
    LineDriver& operator=(const LineDriver&) = delete;

    std::vector<Call> Calls() const;
    // The calls of one request, in order.
    std::vector<Call> CallsOf(unsigned long request) const;
    // The output lines as set and the input lines as the device drives them.
    int Lines() const;
    // The device drives its lines (the outputs in the set are ignored); a wait on a line that
    // changed ends.
    void DriveInputs(int lines);
    bool InBreak() const;
    // The driver's RS-485 mode as the kernel keeps it: flags SER_RS485_*, delays in ms.
    unsigned Rs485Flags() const;
    unsigned Rs485DelayBefore() const;
    unsigned Rs485DelayAfter() const;
    void SetRs485Flags(unsigned flags);
    // Waits begun and not yet ended.
    int Waiting() const;

private:
    int Ioctl(int fd, unsigned long request, void* argument);
    int Wait(int fd, int lines, std::stop_token stop);
    void Record(int fd, unsigned long request, int lines);

    Options options_;
    platform::LineIoctlCall previousIoctl_;
    platform::LineWaitCall previousWait_;
    mutable std::mutex lock_;
    std::condition_variable_any changed_;
    std::vector<Call> calls_;
    int outputs_ = platform::kOutputLines;
    int inputs_ = 0;
    std::map<int, unsigned> changes_;  // per input line, how often it changed
    bool inBreak_ = false;
    unsigned rs485Flags_ = 0;
    unsigned rs485Before_ = 0;
    unsigned rs485After_ = 0;
    int waiting_ = 0;
};
