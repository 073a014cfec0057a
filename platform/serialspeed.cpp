// The arbitrary baud rate interface. <asm/termbits.h> and <termios.h> cannot be included in one
// file, so this file includes only the former. The requests go through LineIoctl, where a test
// can stand in for a driver that rounds the rate.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "platform/modemlines.h"
#include "platform/serialport.h"

namespace platform {

bool SetBaudRate(int fd, int baudRate) {
    struct termios2 attributes {};
    if (LineIoctl(fd, TCGETS2, &attributes) != 0)
        return false;
    attributes.c_cflag &= ~CBAUD;
    attributes.c_cflag |= BOTHER;
    attributes.c_cflag &= ~(CBAUD << IBSHIFT);
    attributes.c_cflag |= BOTHER << IBSHIFT;
    attributes.c_ispeed = static_cast<speed_t>(baudRate);
    attributes.c_ospeed = static_cast<speed_t>(baudRate);
    return LineIoctl(fd, TCSETS2, &attributes) == 0;
}

int BaudRateOf(int fd) {
    struct termios2 attributes {};
    if (LineIoctl(fd, TCGETS2, &attributes) != 0)
        return -1;
    return static_cast<int>(attributes.c_ospeed);
}

}  // namespace platform
