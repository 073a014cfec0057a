#pragma once

namespace platform {

// The terminal settings a device had when this program opened it, given back when it closes it:
// raw mode, the line settings, the rate and exclusive use are this program's business only while
// it holds the device (a terminal a shell runs on stays usable after it). Kept per descriptor.
void KeepTerminalState(int fd);
// Gives them back and forgets them; nothing for a descriptor without any.
void RestoreTerminalState(int fd);

}  // namespace platform
