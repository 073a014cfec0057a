// The whole terminal state goes through termios2, which also holds a rate set with BOTHER: the
// file includes only <asm/termbits.h>, which cannot stand beside <termios.h>.
#include "platform/terminalstate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <map>
#include <mutex>
#include <optional>

namespace platform {
namespace {

struct TerminalState {
    struct termios2 attributes;
    bool exclusive;
};

std::mutex& StatesLock() {
    static std::mutex lock;
    return lock;
}

std::map<int, TerminalState>& States() {
    static std::map<int, TerminalState> states;
    return states;
}

}  // namespace

void KeepTerminalState(int fd) {
    TerminalState state{};
    if (::ioctl(fd, TCGETS2, &state.attributes) != 0)
        return;
    int exclusive = 0;
    state.exclusive = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
    std::lock_guard<std::mutex> lock(StatesLock());
    States()[fd] = state;
}

void RestoreTerminalState(int fd) {
    std::optional<TerminalState> state;
    {
        std::lock_guard<std::mutex> lock(StatesLock());
        const auto found = States().find(fd);
        if (found == States().end())
            return;
        state = found->second;
        States().erase(found);
    }
    // A device that is gone refuses both; there is nothing left to give back then.
    ::ioctl(fd, TCSETS2, &state->attributes);
    if (!state->exclusive)
        ::ioctl(fd, TIOCNXCL);
}

}  // namespace platform
